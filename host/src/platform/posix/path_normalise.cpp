#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/capabilities.h"
#include "core/path_components.h"

namespace quillory {

namespace {

// As the kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

// Pushes the components of `path` so that the first one is popped first.
void push_components(std::vector<std::string>& pending, const std::string& path) {
  const std::vector<std::string> parts = path_components(path);
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::optional<std::string> read_link(const std::string& link, std::size_t size) {
  std::string target(size > 0 ? size + 1 : 4096, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A target that grew since lstat, or failed: treat as unresolvable.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace

// Walks the path one component at a time over the real file system, so a
// link is resolved wherever it is met, also after ".." has stepped back out of
// a component that does not exist (where weakly_canonical would stop looking).
std::optional<std::string> normalise_path(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;

  std::vector<std::string> pending;
  push_components(pending, path);
  std::string current;  // resolved so far; empty is the root
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      current.resize(current.empty() ? 0 : current.rfind('/'));
      continue;
    }
    current += '/';
    current += part;

    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Not there (yet): taken as written; a later ".." steps back out of it lexically.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (++links > kMaxLinks) return std::nullopt;
    auto target = read_link(current, static_cast<std::size_t>(info.st_size));
    if (!target) return std::nullopt;
    current.resize(current.rfind('/'));
    if (target->front() == '/') current.clear();
    push_components(pending, *target);
  }
  return current.empty() ? std::string("/") : current;
}

std::optional<std::string> normalise_entry(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string name = trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find('\0') != std::string::npos) return std::nullopt;
  auto folder = normalise_path(slash == 0 ? std::string("/") : trimmed.substr(0, slash));
  if (!folder) return std::nullopt;
  return (*folder == "/" ? std::string() : *folder) + "/" + name;
}

}  // namespace quillory
