#pragma once
// Replaces the install tree by an unpacked one in one step: the two trees are
// exchanged by a single rename (RENAME_EXCHANGE), so at every moment one whole
// tree is at the install folder. The old tree then waits beside it until the
// new program has come up (see trial.h).
#include <optional>
#include <string>

namespace quillory {

// The tree operations of an install, behind an interface so tests can make
// any one of them fail, or kill the process at it.
class TreeOps {
 public:
  virtual ~TreeOps() = default;
  // Exchanges the two paths in one step; both must exist.
  virtual bool exchange(const std::string& a, const std::string& b) = 0;
  // Makes the renames done in `folder` durable.
  virtual bool sync_folder(const std::string& folder) = 0;
  virtual bool remove_tree(const std::string& path) = 0;
};

class SystemTreeOps : public TreeOps {
 public:
  bool exchange(const std::string& a, const std::string& b) override;
  bool sync_folder(const std::string& folder) override;
  bool remove_tree(const std::string& path) override;
};

// The text refusing an update when the install tree is not the user's to
// replace: a folder the user cannot change, or a tree that belongs to a system
// package (the package manager's query program `packageQuery` names the
// package of its program). Nothing when the swap can be done.
std::optional<std::string> install_folder_refusal(const std::string& installFolder, const std::string& executableName,
                                                  const std::string& packageQuery);

// Makes every folder of the unpacked tree `tree` durable (the names made in
// it), before the tree may take the install folder's place. Links are not
// followed. The text of the first folder that cannot be synced.
std::optional<std::string> sync_tree(TreeOps& ops, const std::string& tree);

// Exchanges `staged` with `installFolder`: on success the new tree is at
// `installFolder` and the old one at `staged`. On a failure nothing changed.
std::optional<std::string> swap_install_tree(TreeOps& ops, const std::string& staged, const std::string& installFolder);

}  // namespace quillory
