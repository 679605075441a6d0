#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/bridge.h"
#include "core/config.h"
#include "platform/linux/icon_loader.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/xdg_folders.h"

#ifndef QUILLORY_AUTOMATION
#define QUILLORY_AUTOMATION 0
#endif

namespace quillory {

namespace {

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

[[noreturn]] void restart_process() {
  // The same executable starts again and goes through the whole start-up.
  char* const argv[] = {const_cast<char*>("quillory"), nullptr};
  execv("/proc/self/exe", argv);
  std::exit(2147483647 & 0xff);
}

}  // namespace

void run() {
  BaseFolders folders = linux_base_folders("com.brevik.quillory");
  auto context = build_context_on_thread();
  auto bridge = std::make_unique<CommandBridge>(context->grants, folders);

  ShellSetup setup;
  setup.context = context.get();
  setup.bridge = bridge.get();
  setup.folders = folders;
  setup.automation = QUILLORY_AUTOMATION != 0;

  auto outcome = run_shell(setup);
  if (auto* error = std::get_if<std::string>(&outcome)) fail("error while running Quillory: " + *error);
  const bool restart = std::get<ShellExit>(outcome) == ShellExit::Restart;
  // Close what the host holds open (database connections) before starting again.
  bridge.reset();
  if (restart) restart_process();
}

}  // namespace quillory
