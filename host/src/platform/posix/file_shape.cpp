#include "core/sql/file_shape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace quillory {
namespace {

constexpr std::size_t kHeaderBytes = 100;
constexpr char kMagic[] = "SQLite format 3";
// A log's own header; a log of no more is one with no frames.
constexpr off_t kLogHeaderBytes = 32;

std::uint32_t big_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

bool log_has_frames(const std::string& databasePath) {
  struct stat info {};
  const std::string log = databasePath + "-wal";
  return ::lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kLogHeaderBytes;
}

}  // namespace

std::optional<CutOff> cut_off_database(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::array<unsigned char, kHeaderBytes> header{};
  const bool stated = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = stated && info.st_size >= static_cast<off_t>(kHeaderBytes) ? ::pread(fd, header.data(), header.size(), 0) : 0;
  ::close(fd);
  if (!stated) return std::nullopt;
  if (info.st_size == 0) return CutOff{"the database file is empty: " + path};
  // Not SQLite's at all: opening it says so.
  if (got != static_cast<ssize_t>(kHeaderBytes) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t pageSize = big_endian(&header[16], 2);
  if (pageSize == 1) pageSize = 65536;
  // A header that is not one SQLite wrote (its fixed payload fractions, a page
  // size that is a power of two) tells no size to trust.
  const bool sqliteHeader = header[21] == 64 && header[22] == 32 && header[23] == 32 && pageSize >= 512 &&
                            (pageSize & (pageSize - 1)) == 0;
  if (!sqliteHeader) return std::nullopt;
  const std::uint32_t pages = big_endian(&header[28], 4);
  // The count is kept only where the change counter beside it matches the one it was written with.
  if (big_endian(&header[92], 4) != big_endian(&header[24], 4) || pages == 0) return std::nullopt;
  const auto expected = static_cast<std::uint64_t>(pages) * pageSize;
  if (static_cast<std::uint64_t>(info.st_size) >= expected) return std::nullopt;
  return CutOff{"the database file is cut off: it holds " + std::to_string(info.st_size) +
                    " bytes where its header counts " + std::to_string(expected) + ": " + path,
                log_has_frames(path)};
}

std::optional<std::string> log_leaves_damage(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string found;
  int kept = 0;
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &kept);
  sqlite3_stmt* stmt = nullptr;
  if (rc == SQLITE_OK && kept == 1) rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  if (rc == SQLITE_OK && stmt) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (found.size() < 1000) found += (found.empty() ? "" : "; ") + std::string(line ? line : "");
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) found = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (found == "ok") return std::nullopt;
  return found.empty() ? std::string("the integrity check gave no answer") : found;
}

}  // namespace quillory
