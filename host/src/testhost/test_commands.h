#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/bridge.h"
#include "lib/commands.h"
#include "platform/memory/fake_dialogs.h"
#include "platform/memory/fake_opener.h"
#include "platform/memory/memory_credentials.h"

namespace quillory {

struct TestBackends {
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  MemoryCredentialStore credentials;
  std::unique_ptr<HostEnvironment> environment;
};

// The host's command table with "test:…" commands beside its own commands:
//   test:opened → what the opener opened;  test:script_open {answer},
//   test:script_save {answer} → the next dialog's answer (null cancels);
//   test:credential {entry} → the stored text or null;
//   test:set_credential {entry, value};
//   test:trusted_sql {sql, values?} → the rows of one statement run on
//   quillory.db as the host's own work, for fixtures and looks no page may
//   make (an older schema, a history from a newer build, typeof).
// `backends` must outlive the table.
CommandTable test_host_commands(TestBackends& backends, const BaseFolders& folders);

// Registers the host's own commands over the in-memory store. restart_app
// ends the test host (exit status 0), as a restart ends the window.
void install_test_commands(CommandBridge& bridge, TestBackends& backends, const BaseFolders& folders);

// Puts the entries of a JSON object {entry: secret} into the in-memory store,
// so a host started again over the same home finds what the last one held.
// Anything but such an object is an error text.
std::optional<std::string> seed_test_credentials(MemoryCredentialStore& credentials, const std::string& json);

}  // namespace quillory
