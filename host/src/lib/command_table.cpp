#include "lib/command_table.h"

#include "core/services/app_service.h"
#include "core/services/dialog_service.h"
#include "core/services/fs_service.h"
#include "core/services/opener_service.h"
#include "core/services/path_service.h"
#include "core/sql/sql_service.h"
#include "core/updater/updater_service.h"
#include "lib/commands.h"

namespace quillory {

namespace {

constexpr CommandGrant kGranted = CommandGrant::Granted;
constexpr CommandGrant kOwn = CommandGrant::OwnCommand;

}  // namespace

// One row a command: the key the page sends, the grant it needs, and where
// its handler runs. A granted command is called only from the windows and
// pages the grant table (core/capabilities.cpp) grants its key to, and
// reaches only the files and addresses of the scope sets named there; an own
// command passes no grant and answers the application's own pages only.
// The handler is a member of the service the key names, registered with the
// bridge under that name; a pool row runs on that service's pool.
const CommandTable& host_command_table() {
  static const CommandTable table({
      // key                                 grant      runs on and handler
      {"plugin:app|version",                 kGranted,  on_dispatcher(&AppService::version)},
      {"plugin:path|resolve_directory",      kGranted,  on_dispatcher(&PathService::resolve_directory)},
      {"plugin:path|join",                   kGranted,  on_dispatcher(&PathService::join)},
      {"plugin:opener|open_path",            kGranted,  on_pool(&OpenerService::open_path)},
      {"plugin:opener|open_url",             kGranted,  on_pool(&OpenerService::open_url)},
      {"plugin:dialog|open",                 kGranted,  on_dispatcher(&DialogService::open)},
      {"plugin:dialog|save",                 kGranted,  on_dispatcher(&DialogService::save)},
      {"plugin:fs|read_file",                kGranted,  on_pool(&FsService::read_file)},
      {"plugin:fs|write_file",               kGranted,  on_pool(&FsService::write_file)},
      {"plugin:fs|remove",                   kGranted,  on_pool(&FsService::remove)},
      {"plugin:fs|mkdir",                    kGranted,  on_pool(&FsService::mkdir)},
      {"plugin:fs|stat",                     kGranted,  on_pool(&FsService::stat)},
      {"plugin:fs|exists",                   kGranted,  on_pool(&FsService::exists)},
      {"plugin:sql|load",                    kGranted,  on_pool(&SqlService::load)},
      {"plugin:sql|select",                  kGranted,  on_pool(&SqlService::select)},
      {"plugin:sql|execute",                 kGranted,  on_pool(&SqlService::execute)},
      {"plugin:sql|batch",                   kGranted,  on_pool(&SqlService::batch)},
      {"plugin:sql|close",                   kGranted,  on_dispatcher(&SqlService::close)},
      {"plugin:updater|check",               kGranted,  on_pool(&UpdaterService::check)},
      {"plugin:updater|download_and_install", kGranted, on_pool(&UpdaterService::download_and_install)},
      {"plugin:updater|cancel",              kGranted,  on_dispatcher(&UpdaterService::cancel)},
      {"micr_font",                          kOwn,      on_dispatcher(&OwnCommands::micr_font)},
      {"text_font",                          kOwn,      on_dispatcher(&OwnCommands::text_font)},
      {"master_key",                         kOwn,      on_pool(&OwnCommands::master_key)},
      {"stage_restore_key",                  kOwn,      on_pool(&OwnCommands::stage_restore_key)},
      {"cancel_restore",                     kOwn,      on_pool(&OwnCommands::cancel_restore)},
      {"restart_app",                        kOwn,      on_dispatcher(&OwnCommands::restart_app)},
  });
  return table;
}

}  // namespace quillory
