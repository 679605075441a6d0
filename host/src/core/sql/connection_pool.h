#pragma once
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sql/connection.h"

namespace quillory {

// Up to `size` connections to one database file, opened as they are needed.
// The first one puts the file in write-ahead-journal mode (a new file is
// created in it), so readers and the one writer do not block each other.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  static constexpr std::size_t kDefaultSize = 4;

  // A connection taken from the pool; goes back when the lease ends.
  class Lease {
   public:
    Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection);
    ~Lease();
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Opens the first connection at once, so a file that cannot be opened fails here.
  static std::shared_ptr<ConnectionPool> open(const std::string& path, std::size_t size = kDefaultSize,
                                              StatementLimits limits = {});

  // Waits for an idle connection, or opens another while fewer than `size`
  // exist; refuses once the program is ending.
  Lease acquire();
  // Closes the idle connections now and the leased ones when they come back.
  void close();

  ConnectionPool(const std::string& path, std::size_t size, StatementLimits limits);  // use open()

 private:
  // A connection comes back only outside a transaction; one that cannot be
  // rolled back is closed instead.
  void give_back(std::unique_ptr<Connection> connection);

  const std::string path_;
  const std::size_t size_;
  const StatementLimits limits_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t opened_ = 0;
  bool closed_ = false;
};

}  // namespace quillory
