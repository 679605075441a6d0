#pragma once
// The start-up hook: swaps in a restore staged by the previous run, then
// registers the updater service.
#include <functional>
#include <optional>
#include <string>

#include "core/credentials.h"
#include "core/swap_files.h"

namespace quillory {

// Registers the updater service with the running application; answers the
// failure text, or nothing on success.
using RegisterUpdater = std::function<std::optional<std::string>()>;

// Swaps "restore-staged.db" and "pending-master-key" in, in `configFolder`
// (empty when it cannot be found). Reports nothing: a swap that cannot be
// done leaves a state the next start either completes or does not need.
void apply_staged_restore(const std::string& configFolder, CredentialStore& credentials, SwapFiles& files);

// The swap, then the updater; answers the updater's failure.
std::optional<std::string> setup_app(const std::string& configFolder, CredentialStore& credentials, SwapFiles& files,
                                     const RegisterUpdater& registerUpdater);

}  // namespace quillory
