#include "testhost/test_commands.h"

#include <cstdlib>
#include <iostream>

#include "core/args.h"
#include "core/sql/connection.h"
#include "core/sql/statement.h"

namespace quillory {

void install_test_commands(CommandBridge& bridge, TestBackends& backends, const BaseFolders& folders) {
  backends.environment.reset(new HostEnvironment{backends.credentials, folders, [] {
                                                   std::cout << std::flush;
                                                   std::_Exit(0);
                                                 }});
  // A test of a host without its text faces keeps the system's out of reach too.
  if (const char* folders = std::getenv("QUILLORY_TESTHOST_TEXT_FONT_DIRS"))
    backends.environment->textFontFolders = folder_list(folders);
  InvokeHandler host = make_invoke_handler(*backends.environment);
  const std::string database = folders.appConfig + "/quillory.db";
  bridge.set_invoke_handler([host, &backends, database](const Request& request, const Reply& reply) {
    if (host(request, reply)) return true;
    const std::string& command = request.command;
    const std::string service = "com.brevik.quillory";
    if (command == "test:opened") {
      reply(Response::value(backends.opener->opened()));
    } else if (command == "test:script_open") {
      const Json& answer = request.args.value("answer", Json());
      if (answer.is_null()) backends.dialogs->script_open(std::nullopt);
      else backends.dialogs->script_open(std::vector<std::string>{answer.get<std::string>()});
      reply(Response::value(nullptr));
    } else if (command == "test:script_save") {
      auto answer = arg_opt_string(request.args, "answer");
      backends.dialogs->script_save(answer);
      reply(Response::value(nullptr));
    } else if (command == "test:credential") {
      auto value = backends.credentials.peek(service, arg_string(request.args, "entry"));
      reply(Response::value(value ? Json(*value) : Json()));
    } else if (command == "test:set_credential") {
      backends.credentials.put(service, arg_string(request.args, "entry"), arg_string(request.args, "value"));
      reply(Response::value(nullptr));
    } else if (command == "test:trusted_sql") {
      Connection connection(database);
      Connection::Trusted trusted(connection);
      Json values = request.args.contains("values") ? arg_array(request.args, "values") : Json::array();
      reply(Response::value(select_rows(connection, arg_string(request.args, "sql"), values)));
    } else {
      return false;
    }
    return true;
  });
}

std::optional<std::string> seed_test_credentials(MemoryCredentialStore& credentials, const std::string& json) {
  Json entries = Json::parse(json, nullptr, false);
  if (!entries.is_object()) return "the seeded credentials are not a JSON object";
  for (auto& [entry, secret] : entries.items()) {
    if (!secret.is_string()) return "the seeded credential " + entry + " is not a text";
    credentials.put("com.brevik.quillory", entry, secret.get<std::string>());
  }
  return std::nullopt;
}

}  // namespace quillory
