#pragma once
#include <memory>
#include <vector>

#include "core/folders.h"
#include "core/service.h"
#include "core/services/dialog_backend.h"
#include "core/services/opener_backend.h"
#include "core/sql/migration.h"

namespace quillory {

struct ServiceBackends {
  std::shared_ptr<OpenerBackend> opener;
  std::shared_ptr<DialogBackend> dialogs;
};

// The host services in the order they are registered: link opener, dialogs,
// file system, then the SQL bridge with the migration map. "path" and "app"
// are the shell's own core services and follow without registration.
std::vector<std::unique_ptr<Service>> host_services(const ServiceBackends& backends, const BaseFolders& folders,
                                                    std::vector<Migration> migrations);

}  // namespace quillory
