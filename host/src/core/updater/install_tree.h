#pragma once
// Replaces the install tree by an unpacked one with two renames, so that at
// every moment either the old tree or the new one is whole at its place.
#include <optional>
#include <string>

namespace quillory {

// The renames and the removal of the swap, behind an interface so tests can
// make any one of them fail.
class TreeOps {
 public:
  virtual ~TreeOps() = default;
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  virtual bool remove_tree(const std::string& path) = 0;
};

class SystemTreeOps : public TreeOps {
 public:
  bool rename(const std::string& from, const std::string& to) override;
  bool remove_tree(const std::string& path) override;
};

// The text refusing an update when the user cannot replace `installFolder`
// (a system package), or nothing when the swap can be done.
std::optional<std::string> install_folder_refusal(const std::string& installFolder);

// Moves `installFolder` to `aside`, `staged` into its place, then removes the
// old tree (a failure there is left for nobody to notice: the new tree is in).
// On a failure the old tree is put back and the failure's text answered.
std::optional<std::string> swap_install_tree(TreeOps& ops, const std::string& staged, const std::string& installFolder,
                                             const std::string& aside);

}  // namespace quillory
