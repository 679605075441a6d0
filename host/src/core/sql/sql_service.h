#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "core/service.h"
#include "core/sql/database.h"
#include "core/sql/migration.h"
#include "core/task_pool.h"

namespace quillory {

// The SQL bridge, "plugin:sql|…":
//   load    {db}                 -> db, once the file is open and migrated
//   select  {db, query, values}  -> {columns: [name, …], rows: [[value, …], …]}
//   execute {db, query, values}  -> [rowsAffected, lastInsertId]
//   batch   {db, statements}     -> one answer per statement, all in one
//                                   transaction (see batch.h)
//   close   {db?}                -> true; closes one address, or all
// Only the addresses of the migration map are served; "sqlite:{name}" is the
// file {name} in the configuration folder. Statements run on a few worker
// threads, so several may be in flight and may finish in any order. Each is
// bounded in time and answer size; when the service ends, running statements
// stop and queued ones are refused, so the program can always end.
class SqlService : public Service {
 public:
  // `configFolder` is asked on the first load, so the folder may come later.
  SqlService(Database::FolderSource configFolder, const MigrationMap& migrations, StatementLimits limits = {});
  SqlService(const std::string& configFolder, const MigrationMap& migrations, StatementLimits limits = {});
  ~SqlService() override;

  std::string name() const override { return "sql"; }
  TaskPool* pool() override { return &workers_; }
  std::string unknown_command(const std::string& command) const override;
  void close(Request request, const CallContext& context, Reply reply);
  std::function<Response()> load(Request request, const CallContext& context);
  std::function<Response()> select(Request request, const CallContext& context);
  std::function<Response()> execute(Request request, const CallContext& context);
  std::function<Response()> batch(Request request, const CallContext& context);

 private:
  using DatabaseWork = std::function<Response()> (*)(Database& database, const std::string& address, Json& args);
  Database* find(const std::string& address) const;
  // A command on one database, by its address, whose work runs on the workers.
  std::function<Response()> on_database(Request& request, DatabaseWork work_of) const;

  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::map<std::string, std::unique_ptr<Database>> databases_;
  // Last: its threads finish before the databases go away.
  TaskPool workers_;
};

}  // namespace quillory
