/*
 * Builds the host's service objects from the platform backends, the configuration folder and the
 * database migrations, and returns them in the order the bridge registers them.
 */
#include "lib/host_services.h"

#include "core/folders.h"
#include "core/services/app_service.h"
#include "core/services/dialog_service.h"
#include "core/services/fs_service.h"
#include "core/services/opener_service.h"
#include "core/services/path_service.h"
#include "core/sql/sql_service.h"

namespace quillory {

std::vector<std::unique_ptr<Service>> host_services(const ServiceBackends& backends, const BaseFolders& folders,
                                                    std::vector<Migration> migrations) {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<OpenerService>(backends.opener));
  services.push_back(std::make_unique<DialogService>(backends.dialogs));
  services.push_back(std::make_unique<FsService>());
  // The migrations are keyed by the live database's file name under a "sqlite:" prefix, and the
  // SQL service also gets the configuration folder.
  MigrationMap map{{std::string("sqlite:") + kLiveDatabaseFile, std::move(migrations)}};
  services.push_back(std::make_unique<SqlService>(folders.appConfig, map));
  services.push_back(std::make_unique<PathService>());
  services.push_back(std::make_unique<AppService>());
  return services;
}

}  // namespace quillory
