/*
 * Hands out connections to one database file under a mutex. open() makes the first connection,
 * puts the file in write-ahead-journal mode and leaves it idle. acquire() takes an idle
 * connection, or opens a new one while opened_ is below size_, and each Lease hands its connection
 * back through give_back when it is destroyed. opened_ counts every existing connection, idle or
 * leased, and drops whenever one is closed, so a waiter can open a replacement. After close(),
 * returned connections are destroyed instead of kept.
 */
#include "core/sql/connection_pool.h"

#include <sqlite3.h>

#include "core/sql/sql_error.h"

namespace quillory {

ConnectionPool::Lease::Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

ConnectionPool::Lease::~Lease() {
  // A moved-from Lease holds no connection and gives nothing back; the pool_ it holds keeps the
  // pool alive until its connection is back.
  if (connection_) pool_->give_back(std::move(connection_));
}

ConnectionPool::ConnectionPool(const std::string& path, std::size_t size, StatementLimits limits)
    : path_(path), size_(size ? size : 1), limits_(std::move(limits)) {}

std::shared_ptr<ConnectionPool> ConnectionPool::open(const std::string& path, std::size_t size,
                                                     StatementLimits limits) {
  auto pool = std::make_shared<ConnectionPool>(path, size, limits);
  auto first = std::make_unique<Connection>(path, std::move(limits));
  Connection::Trusted trusted(*first);
  // journal_mode answers the mode in force; anything but "wal" means it did not take.
  sqlite3_stmt* stmt = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(first->handle(), "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  SqlError failure = first->failure();
  sqlite3_finalize(stmt);
  if (mode != "wal")
    throw SqlError("unable to put " + path + " in write-ahead-journal mode: " + (mode.empty() ? failure.what() : mode),
                   failure.code);
  pool->opened_ = 1;
  pool->idle_.push_back(std::move(first));
  return pool;
}

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  // Wakes when the pool is closed, a connection is idle, or one more may be opened.
  returned_.wait(lock, [&] { return closed_ || !idle_.empty() || opened_ < size_; });
  if (closed_) throw SqlError("the database " + path_ + " is closed");
  if (limits_.stop && limits_.stop->load()) throw SqlError("the statement was not run because the program is ending");
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(shared_from_this(), std::move(connection));
  }
  // Counted before the lock is released, so concurrent callers cannot open more than size_; the
  // catch undoes this and wakes a waiter if opening throws.
  ++opened_;
  lock.unlock();
  try {
    return Lease(shared_from_this(), std::make_unique<Connection>(path_, limits_));
  } catch (...) {
    lock.lock();
    --opened_;
    returned_.notify_one();
    throw;
  }
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
  // ROLLBACK runs before the lock is taken; a connection whose transaction cannot be ended is
  // dropped rather than pooled with it open.
  bool usable = !connection->in_transaction() || connection->roll_back();
  std::unique_lock lock(mutex_);
  if (closed_ || !usable) {
    --opened_;
    lock.unlock();
    connection.reset();
    returned_.notify_one();
    return;
  }
  idle_.push_back(std::move(connection));
  returned_.notify_one();
}

void ConnectionPool::close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Idle connections close when the local vector is destroyed after the lock is released; leased
    // ones stay counted until they come back.
    opened_ -= idle_.size();
    idle.swap(idle_);
  }
  returned_.notify_all();
}

}  // namespace quillory
