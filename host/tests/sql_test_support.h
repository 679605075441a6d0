#pragma once
// Shared helpers of the SQL bridge tests: a throw-away configuration folder
// and synchronous calls of the service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/sql/connection.h"
#include "core/sql/migration.h"
#include "core/sql/sql_service.h"
#include "core/sql/statement.h"
#include "service_call.h"

namespace quillory::sqltest {

inline constexpr const char* kAddress = "sqlite:quillory.db";

// A fresh folder under the temporary folder; `config` inside it does not exist yet.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-sql-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path database() const { return config() / "quillory.db"; }

 private:
  std::filesystem::path root_;
};

inline MigrationMap map_of(std::vector<Migration> list) { return {{kAddress, std::move(list)}}; }

inline std::vector<Migration> first_migrations(std::size_t count) {
  auto list = quillory_migrations();
  list.resize(count);
  return list;
}

inline std::future<Response> call_async(SqlService& service, const std::string& command, Json args) {
  auto promise = std::make_shared<std::promise<Response>>();
  auto future = promise->get_future();
  Request request;
  request.command = "plugin:sql|" + command;
  request.args = std::move(args);
  call_command(service, command, std::move(request), CallContext{}, [promise](Response r) { promise->set_value(std::move(r)); });
  return future;
}

inline Response call(SqlService& service, const std::string& command, Json args) {
  auto future = call_async(service, command, std::move(args));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << command << " got no answer";
    return Response::fail("no answer");
  }
  return future.get();
}

inline Json statement_args(const std::string& sql, Json values) {
  return Json{{"db", kAddress}, {"query", sql}, {"values", std::move(values)}};
}

// The answer's value, read back from its text when it came as JSON text;
// records a failure with the refusal text.
inline Json ok(const Response& response) {
  EXPECT_TRUE(response.ok()) << response.error;
  return response.kind == Response::Kind::JsonText ? Json::parse(response.text) : response.json;
}

// The rows of a select's answer, as objects keyed by column name.
inline Json rows_of(const Response& response) { return rows_of_answer(ok(response)); }

inline Json select(SqlService& service, const std::string& sql, Json values = Json::array()) {
  return rows_of(call(service, "select", statement_args(sql, std::move(values))));
}

inline Json execute(SqlService& service, const std::string& sql, Json values = Json::array()) {
  return ok(call(service, "execute", statement_args(sql, std::move(values))));
}

inline Response load(SqlService& service) { return call(service, "load", Json{{"db", kAddress}}); }

// A service over `folder` with the migrations given, already loaded.
inline std::unique_ptr<SqlService> loaded_service(const TempFolder& folder,
                                                  std::vector<Migration> list = quillory_migrations()) {
  auto service = std::make_unique<SqlService>(folder.config().string(), map_of(std::move(list)));
  Response answer = load(*service);
  EXPECT_TRUE(answer.ok()) << answer.error;
  return service;
}

// A test over a fresh database with every migration applied.
class LoadedSqlTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::unique_ptr<SqlService> service = loaded_service(folder);
};

// Reads the file directly, beside the service, as the host's own work: the
// test may look where a page may not.
inline Json inspect(const TempFolder& folder, const std::string& sql, Json values = Json::array()) {
  Connection connection(folder.database().string());
  Connection::Trusted trusted(connection);
  return select_rows(connection, sql, values);
}

// Changes the file directly, as nothing but a hostile or older file could.
inline void tamper(const TempFolder& folder, const std::string& script) {
  Connection connection(folder.database().string());
  Connection::Trusted trusted(connection);
  connection.run_script(script);
}

}  // namespace quillory::sqltest
