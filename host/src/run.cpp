#include "run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "core/bridge.h"
#include "core/config.h"
#include "core/descriptors.h"
#include "core/folder_lock.h"
#include "core/services/guarded_opener.h"
#include "core/swap_files.h"
#include "core/updater/trial.h"
#include "core/updater/updater_service.h"
#include "core/version.h"
#include "lib/command_table.h"
#include "lib/commands.h"
#include "lib/host_services.h"
#include "lib/leftovers.h"
#include "lib/setup.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/icon_loader.h"
#include "platform/linux/inherited_children.h"
#include "platform/linux/message_window.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/private_temp.h"
#include "platform/linux/web_sandbox.h"
#include "platform/linux/xdg_folders.h"

#ifndef QUILLORY_AUTOMATION
#define QUILLORY_AUTOMATION 0
#endif
#if QUILLORY_AUTOMATION
#include "platform/automation/scripted_dialogs.h"
#endif

namespace quillory {

namespace {

constexpr std::size_t kContextStack = 8u << 20;

#if QUILLORY_AUTOMATION
std::string test_setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
#endif

// Started from the desktop's menu, nobody reads standard error: the reason is
// also shown in a message window wherever a display is open.
[[noreturn]] void fail(const std::string& text) {
  std::cerr << text << std::endl;
#if QUILLORY_AUTOMATION
  // End-to-end tests read what the window showed from a file of their own.
  show_failure_message(text, test_setting("QUILLORY_TEST_MESSAGES"));
#else
  show_failure_message(text);
#endif
  std::exit(1);
}

// Builds the application context on its own thread with an 8 MiB stack: the
// main thread's stack, and a new thread's by default, are what the session's
// stack limit (`ulimit -s`) made them, so the work of the start (the window
// icon's image decoder among it) would succeed or fail by how the program was
// launched. Its own thread gives it the same stack on every start.
std::unique_ptr<ApplicationContext> build_context_on_thread() {
  struct Job {
    std::unique_ptr<ApplicationContext> context;
    std::string error;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  if (rc == 0)
    rc = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
          auto* job = static_cast<Job*>(p);
          try {
            job->context = std::make_unique<ApplicationContext>(
                build_app_context(embedded_assets(), &load_default_window_icon));
          } catch (const std::exception& e) {
            job->error = e.what();
          }
          return nullptr;
        },
        &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fail("failed to build the application context: " + job.error);
  return std::move(job.context);
}

// The executable's path, read at start: after an update has exchanged the
// install tree, /proc/self/exe names the old file, moved aside.
std::string executable_path() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

[[noreturn]] void restart_process(const std::string& executable, const std::vector<int>& keep) {
  // The program at the installed path starts again and goes through the whole
  // start-up, holding nothing of this one's: libraries leave descriptors open
  // across exec. It keeps only `keep`.
  char* const argv[] = {const_cast<char*>("quillory"), nullptr};
  close_descriptors_except(keep);
  if (!executable.empty()) execv(executable.c_str(), argv);
  execv("/proc/self/exe", argv);
  std::exit(1);
}

std::string folder_of(const std::string& executable) {
  const std::size_t slash = executable.rfind('/');
  return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

std::unique_ptr<Service> updater_service(const ApplicationConfig& config, const std::string& executable,
                                         std::shared_ptr<TrialHandoff> trials) {
  const std::size_t slash = executable.rfind('/');
  UpdaterOptions options;
  options.endpoint = config.updater.endpoints.front();
  options.pubkey = config.updater.pubkey;
  options.currentVersion = running_version();
  options.installFolder = folder_of(executable);
  options.executableName = executable.substr(slash + 1);
  options.trials = std::move(trials);
  std::string caFile;
#if QUILLORY_AUTOMATION
  // The test build may be pointed at a test server, its authority and key.
  if (auto feed = test_setting("QUILLORY_TEST_UPDATE_FEED"); !feed.empty()) options.endpoint = feed;
  if (auto key = test_setting("QUILLORY_TEST_UPDATE_PUBKEY"); !key.empty()) options.pubkey = key;
  caFile = test_setting("QUILLORY_TEST_UPDATE_CA");
#endif
  auto http = make_curl_http_client("Quillory/" + options.currentVersion, caFile);
  return std::make_unique<UpdaterService>(std::move(options), std::move(http), &shell_send_channel);
}

// The program asked whether the web content can run in its sandbox here.
std::string sandbox_probe() {
#if QUILLORY_AUTOMATION
  // End-to-end tests stand in a bubblewrap that refuses, as in a container.
  if (auto bubblewrap = test_setting("QUILLORY_TEST_BUBBLEWRAP"); !bubblewrap.empty()) return bubblewrap;
#endif
  return kBubblewrap;
}

std::shared_ptr<DialogBackend> make_dialogs() {
#if QUILLORY_AUTOMATION
  // End-to-end tests answer the file choosers from a folder of their own.
  if (const char* folder = std::getenv("QUILLORY_TEST_DIALOGS"); folder && *folder)
    return std::make_shared<ScriptedDialogs>(folder);
#endif
  return shell_dialogs();
}

}  // namespace

void run() {
  // First of all, so that nothing this program starts inherits the channel.
  TrialWord trialWord = TrialWord::from_environment();
  adopt_inherited_children();
  const std::string executable = executable_path();
  const std::string identifier = ApplicationConfig().identifier;
  BaseFolders folders = linux_base_folders(identifier);
  // One program per desktop session: a second start shows the first and ends.
  auto claim = shell_claim_instance(identifier, sandbox_probe());
  if (auto* error = std::get_if<std::string>(&claim)) fail("error while running Quillory: " + *error);
  if (std::holds_alternative<RunsElsewhere>(claim)) return;
  // And one per data folder, whichever session started it, before anything in it is touched.
  auto lock = FolderLock::take(folders.appConfig);
  if (auto* refusal = std::get_if<std::string>(&lock)) fail(*refusal);
  folders.ownTemp = make_private_temp_folder(folders.temp);
  SystemTreeOps treeOps;
  // Beside the window's making, which needs none of it; done before the hook
  // swaps a restore in or the updater may stage an install.
  std::jthread sweeping([&] { sweep_leftovers(folders.appConfig, folder_of(executable), treeOps); });
  auto trials = std::make_shared<TrialHandoff>();
  std::vector<Migration> migrations = quillory_migrations();

  // The services and the window's links share one opener, and so its rate.
  auto opener = std::make_shared<GuardedOpener>(std::make_shared<GioOpener>());
  ServiceBackends backends{opener, make_dialogs()};
  auto services = host_services(backends, folders, std::move(migrations));

  SecretServiceStore credentials;
  HostEnvironment environment{credentials, folders, &shell_request_restart};
  SystemSwapFiles swapFiles;

  auto context = build_context_on_thread();
  auto bridge = std::make_unique<CommandBridge>(context->grants, host_command_table(), folders);
  auto setupHook = [&]() {
    sweeping.join();
    auto failure = setup_app(folders.appConfig, credentials, swapFiles, [&] {
      bridge->register_service(updater_service(context->config, executable, trials));
      return std::optional<std::string>();
    });
    // Up: the window is made and the hook has run, so an update's trial is over.
    if (!failure) trialWord.came_up();
    return failure;
  };
  for (auto& service : services) bridge->register_service(std::move(service));
  bridge->register_service(std::make_unique<OwnCommands>(environment));

  ShellSetup setup;
  setup.context = context.get();
  setup.bridge = bridge.get();
  setup.folders = folders;
  setup.setupHook = setupHook;
  setup.openExternal = [opener](const std::string& uri) { opener->open_uri(uri); };
  setup.automation = QUILLORY_AUTOMATION != 0;

  auto outcome = run_shell(setup, std::get<FirstInstance>(std::move(claim)));
  if (auto* error = std::get_if<std::string>(&outcome)) fail("error while running Quillory: " + *error);
  const bool restart = std::get<ShellExit>(outcome) == ShellExit::Restart;
  // Close what the host holds open (database connections) before starting again.
  bridge.reset();
  if (!restart) return;
  // What of this program's helpers still runs is named to the next, which ends it should it stay.
  const std::vector<int> helpers = record_helpers_for_restart();
  if (auto trial = trials->take()) {
    start_trial(*trial, treeOps, helpers);
    std::exit(1);  // the new program could not be started; its watch puts the previous one back
  }
  restart_process(executable, helpers);
}

}  // namespace quillory
