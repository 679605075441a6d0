#pragma once
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/bridge.h"
#include "core/config.h"
#include "core/services/dialog_backend.h"

namespace quillory {

struct ShellSetup {
  const ApplicationContext* context = nullptr;
  CommandBridge* bridge = nullptr;
  BaseFolders folders;
  // Runs once after the main window exists and before any request is served.
  std::function<std::optional<std::string>()> setupHook;
  // Opens a web, mail or telephone address in the default application.
  std::function<void(const std::string&)> openExternal;
  bool automation = false;  // test build: windows are made for WebKitWebDriver
};

enum class ShellExit { Closed, Restart };

// This start is the program's one instance on the desktop's session: what
// run_shell takes of the claim.
struct FirstInstance {
  // Whether the web content can run in its sandbox here (web_sandbox_refusal):
  // asked while the rest of the start-up runs, since making the namespaces
  // takes a while.
  std::future<std::optional<std::string>> sandboxRefusal;
};

// The program already runs on this session; its window was brought to the front.
struct RunsElsewhere {};

// Opens the display and registers the application `identifier` on the session
// bus. When it already runs there the answer is RunsElsewhere: this start
// should end. Without a session bus every start is the first. An error text
// when the display cannot be opened. A first start also asks `bubblewrap`
// whether the web content can run in its sandbox here.
std::variant<FirstInstance, RunsElsewhere, std::string> shell_claim_instance(const std::string& identifier,
                                                                             const std::string& bubblewrap);

// Builds the window and runs the event loop until the window closes or a
// restart is asked for. An error text when the shell cannot be built.
std::variant<ShellExit, std::string> run_shell(const ShellSetup& setup, FirstInstance instance);

// File dialogs over the main window.
std::shared_ptr<DialogBackend> shell_dialogs();

// Ends the event loop; run_shell then answers ShellExit::Restart.
void shell_request_restart();

// Hands `message` to the page's channel `channel` in the main window; from any
// thread. The page drops messages for channels it does not hold open.
void shell_send_channel(std::uint32_t channel, Json message);

}  // namespace quillory
