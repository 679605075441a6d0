#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "csv"
};

struct DialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only: pick folders instead of files
  std::optional<std::string> defaultPath;
};

// The platform's file chooser. Asynchronous because a native chooser runs on
// the GUI loop; each callback is called exactly once, with nullopt when the
// user cancels.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual void open(const DialogOptions& options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace quillory
