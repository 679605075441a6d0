#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/sql/sql_error.h"

#include "core/sql/watchdog.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillory {

// Bounds on the statements of one database.
struct StatementLimits {
  // A statement running longer, compile included, is stopped; the longest
  // real work (an integrity check or copy of a large file) takes seconds.
  // The host's own statements (the migrations) are bound by it too.
  std::chrono::milliseconds runTime = std::chrono::seconds(60);
  // The largest answer of one select, as JSON text; no text or blob a
  // statement makes or binds may be longer, as no answer could carry it.
  std::size_t answerBytes = std::size_t(64) << 20;
  // Set when the program ends (and the watchdog woken): every statement stops.
  std::shared_ptr<std::atomic<bool>> stop;
};

// One open SQLite connection with the settings every statement relies on:
// foreign keys enforced, up to 5 s of waiting on a locked database, SQLite's
// defensive mode on. Used by one thread at a time.
//
// Statements are guarded: they may use only this database (no ATTACH or
// DETACH; VACUUM INTO only into a plain file name directly in the database's
// folder), never control transactions (each one commits on its own), make
// no temporary schema objects and run only pragmas that read: nothing a
// statement does stays with the pooled connection it ran on. Nor does it
// outlive the run: no CREATE, DROP or ALTER, no write to the migration
// history. Only the SQL functions the interface calls run, and no virtual
// table module is left. The host's own work (migrations) runs under Trusted.
class Connection {
 public:
  static constexpr int kBusyTimeoutMs = 5000;

  // Opens (creating when missing) the file at `path`; throws SqlError.
  explicit Connection(const std::string& path, StatementLimits limits = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  const StatementLimits& limits() const { return limits_; }
  // Whether the running statement was stopped (its time is up or the program
  // is ending): work inside one SQL function call looks at it.
  bool stopped() const { return watch_ && watch_->reason() != StatementWatchdog::Reason::None; }

  // One statement from its compile to its end, within the time limit: made
  // before it is compiled, ended after it is finalised. Throws SqlError when
  // the program is ending already.
  class Running {
   public:
    explicit Running(Connection& connection);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    Connection& connection_;
  };

  // Compiles the first statement of [sql, end), while Running.
  // Answers SQLite's result code; error_text() tells why it failed.
  int prepare(const char* sql, const char* end, sqlite3_stmt** stmt, const char** tail);
  int step(sqlite3_stmt* stmt);
  // Runs statements that return nothing of interest (a script, BEGIN, COMMIT).
  void run_script(const std::string& sql);
  bool in_transaction() const;
  // Ends a transaction a statement left open; false when that failed.
  bool roll_back();
  // The connection's latest error text, or why the guard refused a statement.
  std::string error_text() const;
  // The last failure as thrown: error_text() with the code of SQLite's result.
  SqlError failure() const;

  // Lifts the guard while it lives, for the host's own statements; the time limit stays.
  class Trusted {
   public:
    explicit Trusted(Connection& connection) : connection_(connection), before_(connection.trusted_) {
      connection_.trusted_ = true;
    }
    ~Trusted() { connection_.trusted_ = before_; }
    Trusted(const Trusted&) = delete;
    Trusted& operator=(const Trusted&) = delete;

   private:
    Connection& connection_;
    bool before_;
  };

 private:
  static int authorize(void* self, int action, const char* first, const char* second, const char* database,
                       const char* trigger);
  bool is_copy_target(const char* path) const;
  int refuse(std::string text);

  sqlite3* db_ = nullptr;
  // Stepped after a stopped statement: SQLite keeps an interrupt that came
  // as a statement ended for the next one, and drops it only when one starts.
  sqlite3_stmt* clearInterrupt_ = nullptr;
  const StatementLimits limits_;
  const std::string folder_;    // the database's folder, lexically normal
  const std::string fileName_;  // the database's own name in it
  bool trusted_ = false;
  bool stepping_ = false;
  std::optional<StatementWatchdog::Watch> watch_;  // while Running
  std::string refusal_;
};

}  // namespace quillory
