#pragma once
#include <optional>
#include <string>

namespace quillory {

// Why an existing database file cannot be the database it once was, told
// from its size and header alone: empty, or shorter than the pages its header
// counts (cut off). None for a file that may be whole, or none at all. Its
// content is SQLite's to judge when it is opened.
struct CutOff {
  std::string text;
  // A cut-off file beside a write-ahead log holding frames: a checkpoint cut
  // short leaves the pages missing from the file in the log, and SQLite reads
  // the two as one. An empty file never is (SQLite drops the log of one).
  bool logMayComplete = false;
};
std::optional<CutOff> cut_off_database(const std::string& path);

// Whether SQLite reads the file at `path` with its write-ahead log as a whole
// database: none when its integrity check passes, else what it found. The
// look leaves the log as it was (no checkpoint on closing).
std::optional<std::string> log_leaves_damage(const std::string& path);

}  // namespace quillory
