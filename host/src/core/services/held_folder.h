#pragma once
// A folder held open by descriptor, reached from "/" one component at a time
// without following any link, so that what a scope check saw is what the file
// operations then act on: a folder swapped for a link after the check makes
// the operation fail instead of leading it elsewhere.
#include <optional>
#include <string>
#include <variant>

namespace quillory {

using FileFailure = std::string;

// Closes the descriptor when it goes out of scope (error paths included).
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failing close (delayed write errors) is reported.
  std::optional<FileFailure> close();

 private:
  int fd_;
};

FileFailure system_message(int error);

// The parent folder of an absolute path, held, and the final name in it
// (never empty, "." or "..").
struct HeldEntry {
  Descriptor folder;
  std::string name;
};

enum class MissingFolders { Fail, Create };

struct HoldFailure {
  int error;  // errno of the step that failed
  FileFailure text;
};

// Holds the parent folder of `path` (absolute, without "." or ".."
// components). Every folder on the way must be a real folder; with
// MissingFolders::Create the missing ones are made (`folderMode` less the umask).
std::variant<HeldEntry, HoldFailure> hold_entry(const std::string& path, MissingFolders missing = MissingFolders::Fail,
                                                unsigned folderMode = 0777);

}  // namespace quillory
