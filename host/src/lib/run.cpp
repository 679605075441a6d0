/*
 * Starts the Linux host. It reads the base folders and migrations, builds the services and the
 * own-command handler, and builds the application context on a thread with a large stack. It then
 * registers everything with a command bridge and runs the GTK shell until the shell exits. The
 * setup hook it hands the shell applies any staged restore. On a restart exit, the bridge is
 * released first and the process replaces itself with the same executable.
 */
#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/bridge.h"
#include "core/config.h"
#include "lib/commands.h"
#include "lib/host_services.h"
#include "lib/setup.h"
#include "lib/swap_files.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/icon_loader.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/xdg_folders.h"

#ifndef QUILLORY_AUTOMATION
#define QUILLORY_AUTOMATION 0
#endif
#if QUILLORY_AUTOMATION
#include "platform/automation/scripted_dialogs.h"
#endif

namespace quillory {

namespace {

// 8 << 20 is 8 × 1,048,576 = 8,388,608 bytes, the 8 MiB stack.
constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void fail(const std::string& text) {
  std::cerr << text << std::endl;
  std::exit(1);
}

// Builds the application context on its own thread with an 8 MiB stack.
std::unique_ptr<ApplicationContext> build_context_on_thread() {
  struct Job {
    std::unique_ptr<ApplicationContext> context;
    std::string error;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // If setting the stack size fails, pthread_create is skipped and the same error report is used
  // as for a failed create.
  int rc = pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  if (rc == 0)
    rc = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
          auto* job = static_cast<Job*>(p);
          // An exception must not escape a thread's start routine, so it is caught here and its
          // message is carried back in the job.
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
  // A null context after the join means the build threw, and job.error holds why.
  if (!job.context) fail("failed to build the application context: " + job.error);
  return std::move(job.context);
}

[[noreturn]] void restart_process() {
  // The same executable starts again and goes through the whole start-up.
  char* const argv[] = {const_cast<char*>("quillory"), nullptr};
  // /proc/self/exe names the running executable, so execv replaces this process image; reaching
  // exit means execv failed.
  execv("/proc/self/exe", argv);
  std::exit(1);
}

std::shared_ptr<DialogBackend> make_dialogs() {
#if QUILLORY_AUTOMATION
  // End-to-end tests answer the file choosers from a folder of their own.
  if (const char* folder = std::getenv("QUILLORY_TEST_DIALOGS"); folder && *folder)
    return std::make_shared<ScriptedDialogs>(folder);
#endif
  return std::make_shared<GtkDialogs>(&shell_main_window);
}

}  // namespace

void run() {
  const BaseFolders folders = linux_base_folders("com.brevik.quillory");
  std::vector<Migration> migrations = quillory_migrations();

  auto opener = std::make_shared<GioOpener>();
  ServiceBackends backends{opener, make_dialogs()};
  auto services = host_services(backends, folders, std::move(migrations));

  SecretServiceStore credentials;
  // restart_app reaches this shell request. run() restarts the process only after run_shell
  // reports ShellExit::Restart.
  HostEnvironment environment{credentials, folders, &shell_request_restart};
  InvokeHandler handler = make_invoke_handler(environment);
  SystemSwapFiles swapFiles;
  auto setupHook = [&]() {
    // The updater service is not part of this build: nothing to register.
    return setup_app(folders.appConfig, credentials, swapFiles, [] { return std::optional<std::string>(); });
  };

  // The context must exist before the bridge, which takes its grant table.
  auto context = build_context_on_thread();
  auto bridge = std::make_unique<CommandBridge>(context->grants, folders);
  for (auto& service : services) bridge->register_service(std::move(service));
  bridge->set_invoke_handler(handler);

  ShellSetup setup;
  setup.context = context.get();
  setup.bridge = bridge.get();
  setup.folders = folders;
  setup.setupHook = setupHook;
  setup.openExternal = [opener](const std::string& uri) { opener->open(uri); };
  setup.automation = QUILLORY_AUTOMATION != 0;

  auto outcome = run_shell(setup);
  if (auto* error = std::get_if<std::string>(&outcome)) fail("error while running Quillory: " + *error);
  const bool restart = std::get<ShellExit>(outcome) == ShellExit::Restart;
  // Close what the host holds open (database connections) before starting again.
  bridge.reset();
  // restart_process never returns. A normal exit simply leaves run with the bridge already
  // released.
  if (restart) restart_process();
}

}  // namespace quillory
