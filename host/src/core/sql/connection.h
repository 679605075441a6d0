#pragma once
#include <string>

struct sqlite3;

namespace quillory {

// One open SQLite connection with the settings every statement relies on:
// foreign keys enforced and up to 5 s of waiting on a locked database.
// Used by one thread at a time.
class Connection {
 public:
  static constexpr int kBusyTimeoutMs = 5000;

  // Opens (creating when missing) the file at `path`; throws SqlError.
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs statements that return nothing of interest (a script, BEGIN, COMMIT).
  void run_script(const std::string& sql);
  bool in_transaction() const;
  // The connection's latest error text.
  std::string error_text() const;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace quillory
