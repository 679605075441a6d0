// The host core without a window: the command bridge, capability checks,
// services, SQL bridge and migrations, answering requests that arrive on
// standard input. The interface's data-layer tests drive it.
//
// Each message is two lines: a JSON object, then the body in Base64 (an
// empty line for none). Bodies stay out of the JSON so that tens of MiB pass
// without being parsed or escaped as JSON text.
// in:  {"id": n, "command": "<command>", "headers": {...}}  then  <base64 body>
// out: {"id": n, "status": 200|400, "contentType": "..."}              then  <base64 body>
// Commands named "test:…" steer the in-memory backends. As the window does at
// start, the data folder is locked, leftovers of a killed run are swept and a
// staged restore is swapped in before the first request; the store's entries can be seeded through
// QUILLORY_TESTHOST_CREDENTIALS (a JSON object).
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "core/bridge.h"
#include "core/config.h"
#include "core/folder_lock.h"
#include "core/services/guarded_opener.h"
#include "core/swap_files.h"
#include "lib/host_services.h"
#include "lib/leftovers.h"
#include "lib/setup.h"
#include "platform/linux/private_temp.h"
#include "platform/linux/xdg_folders.h"
#include "platform/memory/fake_dialogs.h"
#include "platform/memory/fake_opener.h"
#include "platform/memory/memory_credentials.h"
#include "testhost/test_commands.h"

using namespace quillory;

namespace {

std::mutex outputLock;

void write_answer(const Json& id, Response response) {
  WireAnswer answer = wire_answer(std::move(response));
  Json out = Json::object();
  out["id"] = id;
  out["status"] = answer.status;
  out["contentType"] = answer.contentType;
  gchar* body = std::visit(
      [](const auto& bytes) { return g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()); },
      answer.body);
  {
    std::lock_guard lock(outputLock);
    std::cout << out.dump() << '\n' << body << '\n' << std::flush;
  }
  g_free(body);
}

std::optional<Bytes> base64_decode(std::string& text) {
  // GLib skips characters outside the alphabet; a body holding any is refused instead.
  bool valid = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=';
  });
  if (!valid) return std::nullopt;
  if (text.empty()) return Bytes();
  gsize size = 0;
  auto* data = g_base64_decode_inplace(text.data(), &size);
  return Bytes(data, data + size);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  // Answers are written from worker threads under outputLock; a tied cin would
  // flush cout from the reading thread without it.
  std::cin.tie(nullptr);
  BaseFolders folders = linux_base_folders("com.brevik.quillory");
  folders.ownTemp = make_private_temp_folder(folders.temp);
  TestBackends backends;
  if (const char* seeded = std::getenv("QUILLORY_TESTHOST_CREDENTIALS")) {
    if (auto failure = seed_test_credentials(backends.credentials, seeded)) {
      std::cerr << *failure << std::endl;
      return 1;
    }
  }
  // As the window does: one host per data folder.
  auto lock = FolderLock::take(folders.appConfig);
  if (auto* refusal = std::get_if<std::string>(&lock)) {
    std::cerr << *refusal << std::endl;
    return 1;
  }
  SystemTreeOps treeOps;
  sweep_leftovers(folders.appConfig, "", treeOps);
  SystemSwapFiles swapFiles;
  apply_staged_restore(folders.appConfig, backends.credentials, swapFiles);
  auto services = host_services({std::make_shared<GuardedOpener>(backends.opener), backends.dialogs}, folders, quillory_migrations());
  const CapabilityGrants grants = build_capability_grants();
  const CommandTable commands = test_host_commands(backends, folders);
  CommandBridge bridge(grants, commands, folders);
  for (auto& service : services) bridge.register_service(std::move(service));
  install_test_commands(bridge, backends, folders);

  std::string line, bodyLine;
  while (std::getline(std::cin, line) && std::getline(std::cin, bodyLine)) {
    Json message = Json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      write_answer(nullptr, Response::fail("the test host got a line that is not a JSON object"));
      continue;
    }
    Json id = message.value("id", Json());
    std::map<std::string, std::string> headers;
    if (message.contains("headers") && message["headers"].is_object())
      for (auto& [key, value] : message["headers"].items())
        if (value.is_string()) headers[key] = value.get<std::string>();
    auto body = base64_decode(bodyLine);
    if (!body) {
      write_answer(id, Response::fail("the test host got a body that is not Base64"));
      continue;
    }
    const Json& command = message.value("command", Json());
    if (!command.is_string()) {
      write_answer(id, Response::fail("the test host got a call without a command name"));
      continue;
    }
    auto decoded = decode_call(command.get<std::string>(), headers, std::move(*body));
    if (auto* refusal = std::get_if<std::string>(&decoded)) {
      write_answer(id, Response::fail(*refusal));
      continue;
    }
    const bool fromApp = message.value("origin", std::string("app")) == "app";
    Request request = std::get<Request>(std::move(decoded));
    request.window = message.value("window", std::string("main"));
    bridge.dispatch(std::move(request), fromApp, [id](Response response) { write_answer(id, std::move(response)); });
  }
  return 0;
}
