/*
 * Adds the test host's "test:…" commands to the host's own command table, and wires the host's own
 * commands to the in-memory credential store. Each test command is answered on the dispatching
 * thread by a lambda that holds a reference to the shared TestBackends. Those backends must
 * therefore outlive the table and the bridge that uses it.
 */
#include "testhost/test_commands.h"

#include <cstdlib>
#include <functional>
#include <iostream>

#include "core/args.h"
#include "core/sql/connection.h"
#include "core/sql/statement.h"
#include "lib/command_table.h"

namespace quillory {

void install_test_commands(CommandBridge& bridge, TestBackends& backends, const BaseFolders& folders) {
  // The restart callback first flushes answers already written to standard output, then ends at
  // once with status 0. std::_Exit runs no destructors and flushes no stream itself.
  backends.environment.reset(new HostEnvironment{backends.credentials, folders, [] {
                                                   std::cout << std::flush;
                                                   std::_Exit(0);
                                                 }});
  // A test of a host without its text faces keeps the system's out of reach too.
  if (const char* folders = std::getenv("QUILLORY_TESTHOST_TEXT_FONT_DIRS"))
    backends.environment->textFontFolders = folder_list(folders);
  bridge.register_service(std::make_unique<OwnCommands>(*backends.environment));
}

namespace {

// A test command: answered at once, on the dispatching thread.
HostCommand test_command(std::string key, std::function<Response(const Json& args)> answer) {
  // Every test command takes the OwnCommand grant and replies synchronously with what `answer`
  // returns for the call's arguments.
  return {std::move(key), CommandGrant::OwnCommand,
          RunsOnDispatcher([answer = std::move(answer)](Service&, Request request, const CallContext&, Reply reply) {
            reply(answer(request.args));
          })};
}

}  // namespace

CommandTable test_host_commands(TestBackends& backends, const BaseFolders& folders) {
  // A copy of the host's rows, so the test commands sit beside the real ones and none of those is
  // changed.
  std::vector<HostCommand> rows = host_command_table().rows();
  const std::string database = folders.appConfig + "/quillory.db";
  const std::string service = "com.brevik.quillory";
  rows.push_back(test_command("test:opened", [&backends](const Json&) {
    return Response::value(backends.opener->opened());
  }));
  rows.push_back(test_command("test:script_open", [&backends](const Json& args) {
    const Json& answer = args.value("answer", Json());
    // A null answer scripts a cancelled dialog; otherwise the one path given becomes the dialog's
    // single choice.
    if (answer.is_null()) backends.dialogs->script_open(std::nullopt);
    else backends.dialogs->script_open(std::vector<std::string>{answer.get<std::string>()});
    return Response::value(nullptr);
  }));
  rows.push_back(test_command("test:script_save", [&backends](const Json& args) {
    backends.dialogs->script_save(arg_opt_string(args, "answer"));
    return Response::value(nullptr);
  }));
  rows.push_back(test_command("test:credential", [&backends, service](const Json& args) {
    auto value = backends.credentials.peek(service, arg_string(args, "entry"));
    return Response::value(value ? Json(*value) : Json());
  }));
  rows.push_back(test_command("test:set_credential", [&backends, service](const Json& args) {
    backends.credentials.put(service, arg_string(args, "entry"), arg_string(args, "value"));
    return Response::value(nullptr);
  }));
  // Opens a fresh connection to the data folder's database on each call and marks it trusted for
  // this one statement. A test can then read or shape the schema as the host itself would. The
  // values default to an empty array.
  rows.push_back(test_command("test:trusted_sql", [database](const Json& args) {
    Connection connection(database);
    Connection::Trusted trusted(connection);
    Json values = args.contains("values") ? arg_array(args, "values") : Json::array();
    return Response::value(select_rows(connection, arg_string(args, "sql"), values));
  }));
  return CommandTable(std::move(rows));
}

std::optional<std::string> seed_test_credentials(MemoryCredentialStore& credentials, const std::string& json) {
  Json entries = Json::parse(json, nullptr, false);
  // A text that is not JSON parses to a discarded value, which is not an object, so it gets the
  // same refusal.
  if (!entries.is_object()) return "the seeded credentials are not a JSON object";
  for (auto& [entry, secret] : entries.items()) {
    // Entries before the first non-text value are already stored when this refusal returns.
    if (!secret.is_string()) return "the seeded credential " + entry + " is not a text";
    credentials.put("com.brevik.quillory", entry, secret.get<std::string>());
  }
  return std::nullopt;
}

}  // namespace quillory
