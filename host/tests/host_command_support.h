#pragma once
// Shared helpers of the host command and start-up swap tests: a throw-away
// folder with whole-file helpers, and the keys a restore swaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/sql/connection.h"
#include "core/sql/migration.h"
#include "core/sql/migration_runner.h"

namespace quillory::hosttest {

// The master key in use before a restore, and the one the restore brings.
inline const std::string kOldKey(64, 'a');
inline const std::string kRestoredKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const { return root_.string(); }
  std::string file(const std::string& name) const { return (root_ / name).string(); }

  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  // The file's content, or nothing when it does not exist.
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::filesystem::path root_;
};

// A database of several pages as Quillory makes it at `path`, after `extra`
// ran in it as the host's own work (a file changed by another program);
// answers its bytes.
inline std::string quillory_database(const std::string& path, const std::string& extra = "") {
  {
    Connection connection(path);
    run_migrations(connection, quillory_migrations());
    Connection::Trusted trusted(connection);
    connection.run_script(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
        " INSERT INTO contacts (name) SELECT 'holder ' || i FROM n;" +
        extra);
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quillory::hosttest
