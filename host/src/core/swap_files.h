#pragma once
// The few file operations of the start-up swap, behind an interface so tests
// can make any one of them fail.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

enum class LinkResult { Linked, Unsupported, Failed };

class SwapFiles {
 public:
  virtual ~SwapFiles() = default;
  // True unless the path is known to be absent.
  virtual bool exists(const std::string& path) = 0;
  // Replaces an existing `to`.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // A second name `to` (not there yet) for the file `from`; Unsupported
  // where the file system has no hard links.
  virtual LinkResult link(const std::string& from, const std::string& to) = 0;
  // Whether both paths name one file (two hard links of it).
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  // The names in `folder`; none when it cannot be read.
  virtual std::vector<std::string> names(const std::string& folder) = 0;
  virtual bool remove(const std::string& path) = 0;
  // Makes the renames done in `folder` durable.
  virtual bool sync_folder(const std::string& folder) = 0;
  // Whole seconds since 1970-01-01 UTC; 0 for a clock set earlier.
  virtual std::int64_t unix_seconds_now() = 0;
  // Why the database at `path` must not go live (damaged, or a schema the
  // migrations do not make), or nothing when it may.
  virtual std::optional<std::string> refusal_of_database(const std::string& path) = 0;
};

class SystemSwapFiles : public SwapFiles {
 public:
  bool exists(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  LinkResult link(const std::string& from, const std::string& to) override;
  bool same_file(const std::string& a, const std::string& b) override;
  std::vector<std::string> names(const std::string& folder) override;
  bool remove(const std::string& path) override;
  bool sync_folder(const std::string& folder) override;
  std::int64_t unix_seconds_now() override;
  std::optional<std::string> refusal_of_database(const std::string& path) override;
};

}  // namespace quillory
