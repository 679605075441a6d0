/*
 * Serves the SQL bridge's commands over a fixed set of databases, one per address of the migration
 * map, each validated as a plain file name. Every command finds its Database by the "db" argument.
 * The command then returns a closure that runs on the worker pool. Inside that closure, answer
 * turns any thrown SqlError or other exception into a failed Response. A select or execute leases
 * a pooled connection and checks that the file is still at its path before and after the
 * statement. The destructor raises the shared stop flag, so that running statements end before the
 * workers are joined.
 */
#include "core/sql/sql_service.h"

#include <optional>
#include <stdexcept>

#include "core/args.h"
#include "core/sql/batch.h"
#include "core/sql/sql_error.h"
#include "core/sql/statement.h"

namespace quillory {
namespace {

constexpr const char* kScheme = "sqlite:";

// The file name of "sqlite:{name}"; none for anything that could leave the
// configuration folder or is not a plain file name.
std::optional<std::string> file_name_of(const std::string& address) {
  // rfind with position 0 is a prefix test; "sqlite:" must open the address.
  if (address.rfind(kScheme, 0) != 0) return std::nullopt;
  std::string name = address.substr(std::string_view(kScheme).size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // The explicit length 6 keeps the NUL in the set, since a plain literal would end before it;
  // separators, a drive colon, '?' and '#' are all refused.
  if (name.find_first_of(std::string_view("/\\:\0?#", 6)) != std::string::npos) return std::nullopt;
  return name;
}

Json values_of(Json& args) {
  // Missing or null values become an empty array, so a statement with no placeholders needs none.
  if (!args.is_object() || !args.contains("values") || args.at("values").is_null()) return Json::array();
  arg_array(args, "values");
  return std::move(args["values"]);
}

Json as_pair(const ExecuteResult& result) { return Json::array({result.rowsAffected, result.lastInsertId}); }


// Runs `work` and turns its failure into the refusal text.
template <typename Work>
Response answer(Work work) {
  try {
    return work();
  } catch (const SqlError& error) {
    return Response::fail(error.what(), error.code);
  } catch (const std::exception& error) {
    return Response::fail(error.what());
  }
}

// A select or an execute: one statement, its values bound.
std::function<Response()> statement(Database& database, Json& args, bool select) {
  std::string query = arg_string(args, "query");
  Json values = values_of(args);
  // Arguments are taken out on the calling thread; the database is captured by reference, which
  // holds because workers_ is destroyed before databases_.
  return [&database, select, query = std::move(query), values = std::move(values)] {
    return answer([&] {
      auto pool = database.pool_for_statements();
      auto lease = pool->acquire();
      // Checked before the statement so nothing runs against a file that has moved.
      database.check_in_place();
      Response response = select ? Response::json_text(select_json(*lease, query, values))
                                 : Response::value(as_pair(execute_statement(*lease, query, values)));
      // A write that went into a file no longer at its path would be lost: it is not acknowledged.
      database.check_in_place();
      // The guard refuses transaction statements; should one still be open,
      // its writes were never committed, so the answer cannot be a success.
      if (lease->in_transaction())
        return Response::fail("the statement left a transaction open; it was rolled back");
      return response;
    });
  };
}

}  // namespace

SqlService::SqlService(Database::FolderSource configFolder, const MigrationMap& migrations, StatementLimits limits)
    : workers_(ConnectionPool::kDefaultSize) {
  // Every database's limits share the service's stop flag, which the destructor raises.
  limits.stop = stop_;
  for (const auto& [address, list] : migrations) {
    auto fileName = file_name_of(address);
    if (!fileName) throw std::invalid_argument("not a database address in the configuration folder: " + address);
    databases_.emplace(address, std::make_unique<Database>(address, *fileName, configFolder, list, limits));
  }
}

SqlService::SqlService(const std::string& configFolder, const MigrationMap& migrations, StatementLimits limits)
    : SqlService([configFolder] { return configFolder; }, migrations, std::move(limits)) {}

// Whatever a statement does, the workers are free to be joined right after.
SqlService::~SqlService() {
  stop_->store(true);
  StatementWatchdog::instance().wake();
}

Database* SqlService::find(const std::string& address) const {
  auto found = databases_.find(address);
  return found == databases_.end() ? nullptr : found->second.get();
}

std::function<Response()> SqlService::on_database(Request& request, DatabaseWork work_of) const {
  std::string address = arg_string(request.args, "db");
  Database* database = find(address);
  // An unknown address still yields work, so the refusal comes back the same way as any answer.
  if (!database) return [address] { return Response::fail("the database " + address + " is not registered"); };
  return work_of(*database, address, request.args);
}

void SqlService::close(Request request, const CallContext&, Reply reply) {
  auto address = arg_opt_string(request.args, "db");
  Database* database = address ? find(*address) : nullptr;
  if (address && !database) return reply(Response::fail("the database " + *address + " is not registered"));
  // Without a "db" argument every database is closed; with one, only that one.
  for (const auto& [name, db] : databases_)
    if (!database || db.get() == database) db->close();
  reply(Response::value(true));
}

std::function<Response()> SqlService::load(Request request, const CallContext&) {
  return on_database(request, [](Database& database, const std::string& address, Json&) -> std::function<Response()> {
    // Marked on the calling thread, while opening and migrating run later on a worker.
    database.mark_loaded();
    return [&database, address] {
      return answer([&] {
        database.open();
        return Response::value(address);
      });
    };
  });
}

std::function<Response()> SqlService::select(Request request, const CallContext&) {
  return on_database(request, [](Database& database, const std::string&, Json& args) {
    return statement(database, args, true);
  });
}

std::function<Response()> SqlService::execute(Request request, const CallContext&) {
  return on_database(request, [](Database& database, const std::string&, Json& args) {
    return statement(database, args, false);
  });
}

std::function<Response()> SqlService::batch(Request request, const CallContext&) {
  return on_database(request, [](Database& database, const std::string&, Json& args) -> std::function<Response()> {
    arg_array(args, "statements");
    return [&database, statements = std::move(args["statements"])] {
      return answer([&] {
        // The whole statement list goes to run_batch on one leased connection.
        auto lease = database.pool_for_statements()->acquire();
        return Response::json_text(run_batch(*lease, statements));
      });
    };
  });
}

std::string SqlService::unknown_command(const std::string& command) const {
  return "the sql service has no command " + command;
}

}  // namespace quillory
