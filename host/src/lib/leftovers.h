#pragma once
// What a run that was killed or crashed can leave behind, swept at the next
// start before the page is served: the plaintext copies of the database (a
// backup's temporary copy, a staged restore's partial write) in the
// configuration folder, and update staging folders beside the install tree
// whose install has ended.
#include <string>

#include "core/updater/install_tree.h"

namespace quillory {

// Either folder may be empty when it is not known.
void sweep_leftovers(const std::string& configFolder, const std::string& installFolder, TreeOps& treeOps);

}  // namespace quillory
