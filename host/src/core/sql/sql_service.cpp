#include "core/sql/sql_service.h"

#include <optional>
#include <stdexcept>

#include "core/args.h"
#include "core/sql/sql_error.h"
#include "core/sql/statement.h"

namespace quillory {
namespace {

constexpr const char* kScheme = "sqlite:";

// The file name of "sqlite:{name}"; none for anything that could leave the
// configuration folder or is not a plain file name.
std::optional<std::string> file_name_of(const std::string& address) {
  if (address.rfind(kScheme, 0) != 0) return std::nullopt;
  std::string name = address.substr(std::string_view(kScheme).size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\:\0?#", 6)) != std::string::npos) return std::nullopt;
  return name;
}

Json values_of(const Json& args) {
  if (!args.is_object() || !args.contains("values") || args.at("values").is_null()) return Json::array();
  return arg_array(args, "values");
}

// Runs `work` and turns its failure into the refusal text.
template <typename Work>
Response answer(Work work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return Response::fail(error.what());
  }
}

}  // namespace

SqlService::SqlService(Database::FolderSource configFolder, const MigrationMap& migrations)
    : workers_(ConnectionPool::kDefaultSize) {
  for (const auto& [address, list] : migrations) {
    auto fileName = file_name_of(address);
    if (!fileName) throw std::invalid_argument("not a database address in the configuration folder: " + address);
    databases_.emplace(address, std::make_unique<Database>(address, *fileName, configFolder, list));
  }
}

SqlService::SqlService(const std::string& configFolder, const MigrationMap& migrations)
    : SqlService([configFolder] { return configFolder; }, migrations) {}

SqlService::~SqlService() = default;

Database* SqlService::find(const std::string& address) const {
  auto found = databases_.find(address);
  return found == databases_.end() ? nullptr : found->second.get();
}

void SqlService::call(const std::string& command, Request request, const CallContext&, Reply reply) {
  const Json& args = request.args;
  if (command == "close") {
    auto address = arg_opt_string(args, "db");
    Database* database = address ? find(*address) : nullptr;
    if (address && !database) return reply(Response::fail("the database " + *address + " is not registered"));
    for (const auto& [name, db] : databases_)
      if (!database || db.get() == database) db->close();
    return reply(Response::value(true));
  }
  if (command != "load" && command != "select" && command != "execute")
    return reply(Response::fail("the sql service has no command " + command));

  std::string address = arg_string(args, "db");
  std::string query = command == "load" ? std::string() : arg_string(args, "query");
  Json values = command == "load" ? Json::array() : values_of(args);
  Database* database = find(address);
  if (!database) return reply(Response::fail("the database " + address + " is not registered"));

  if (command == "load") {
    database->mark_loaded();
    workers_.post([database, address, reply] {
      reply(answer([&] {
        database->open();
        return Response::value(address);
      }));
    });
    return;
  }
  bool select = command == "select";
  workers_.post([database, select, query = std::move(query), values = std::move(values), reply] {
    reply(answer([&] {
      auto pool = database->pool_for_statements();
      auto lease = pool->acquire();
      if (select) return Response::json_text(select_json(*lease, query, values));
      ExecuteResult result = execute_statement(*lease, query, values);
      return Response::value(Json::array({result.rowsAffected, result.lastInsertId}));
    }));
  });
}

}  // namespace quillory
