// Figures for the SQL bridge: a register of 10,000 rows read through the
// command bridge, from the request to the text the web view is handed, versus
// SQLite's C API in the same run; and the latency of sequential inserts
// through execute. Prints figures; asserts nothing.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "core/capabilities.h"
#include "core/sql/connection.h"
#include "core/sql/migration.h"
#include "core/sql/sql_service.h"

using namespace quillory;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 10000;
constexpr int kRounds = 15;
constexpr int kInserts = 1000;
constexpr const char* kAddress = "sqlite:quillory.db";
constexpr const char* kRegister = "SELECT * FROM transactions WHERE account_id=$1 ORDER BY date, id";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Response call(SqlService& service, const std::string& command, Json args) {
  std::promise<Response> promise;
  auto future = promise.get_future();
  Request request;
  request.args = std::move(args);
  service.call(command, std::move(request), CallContext{}, [&](Response r) { promise.set_value(std::move(r)); });
  return future.get();
}

Response statement(SqlService& service, const char* command, const std::string& sql, Json values) {
  return call(service, command, Json{{"db", kAddress}, {"query", sql}, {"values", std::move(values)}});
}

// The register as the page asks for it: the request body decoded, checked and
// dispatched, and the answer's body as the shell hands it to the web view
// (select answers come as JSON text and pass through unchanged). Empty when
// the answer is not JSON text.
std::string page_select(CommandBridge& bridge) {
  std::string body = Json{{"db", kAddress}, {"query", kRegister}, {"values", Json::array({1})}}.dump();
  auto decoded = decode_request("POST", std::string(kIpcPrefix) + "plugin%3Asql%7Cselect", {},
                                Bytes(body.begin(), body.end()));
  std::promise<std::string> promise;
  auto future = promise.get_future();
  bridge.dispatch(std::get<Request>(std::move(decoded)), true, [&](Response r) {
    promise.set_value(r.kind == Response::Kind::JsonText ? std::move(r.text) : std::string());
  });
  return future.get();
}

void fill_register(const std::string& path) {
  Connection c(path);
  c.run_script(
      "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
      "VALUES('Main','Ann Lee','First Bank','011000015','sealed','6789')");
  c.run_script("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(c.handle(),
                     "INSERT INTO transactions(account_id,type,check_number,date,payee,memo,amount_cents,status) "
                     "VALUES(1,$1,$2,$3,$4,$5,$6,$7)",
                     -1, &stmt, nullptr);
  for (int i = 0; i < kRows; ++i) {
    bool check = i % 3 != 0;
    char date[11];
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 20 + i / 3000, i / 250 % 12 + 1, i % 28 + 1);
    std::string payee = "Payee number " + std::to_string(i % 400);
    sqlite3_bind_text(stmt, 1, check ? "check" : "deposit", -1, SQLITE_STATIC);
    if (check)
      sqlite3_bind_int(stmt, 2, 1001 + i);
    else
      sqlite3_bind_null(stmt, 2);
    sqlite3_bind_text(stmt, 3, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, payee.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, i % 5 ? "" : "rent for the month", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 6, 1000 + i * 7 % 250000);
    sqlite3_bind_text(stmt, 7, check ? "printed" : "cleared", -1, SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  c.run_script("COMMIT");
}

// The same query read through the C API, touching every value once.
double c_api_round(const std::string& path, std::size_t& rows) {
  Connection c(path);
  auto start = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(c.handle(), kRegister, -1, &stmt, nullptr);
  sqlite3_bind_int64(stmt, 1, 1);
  std::size_t touched = 0;
  rows = 0;
  int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int col = 0; col < columns; ++col) {
      switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: touched += static_cast<std::size_t>(sqlite3_column_int64(stmt, col)); break;
        case SQLITE_FLOAT: touched += static_cast<std::size_t>(sqlite3_column_double(stmt, col)); break;
        case SQLITE_TEXT: {
          std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
          touched += text.size();
          break;
        }
        default: break;
      }
    }
  }
  sqlite3_finalize(stmt);
  double elapsed = ms_since(start);
  if (touched == 0) std::printf("(nothing read)\n");
  return elapsed;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quillory-sql-bench-XXXXXX";
  std::filesystem::path root = ::mkdtemp(pattern);
  std::string path = (root / "quillory.db").string();
  {
    const CapabilityGrants grants = build_capability_grants();
    BaseFolders folders;
    folders.appConfig = root.string();
    CommandBridge bridge(grants, folders);
    auto owned = std::make_unique<SqlService>(root.string(), MigrationMap{{kAddress, quillory_migrations()}});
    SqlService& service = *owned;
    bridge.register_service(std::move(owned));
    if (!call(service, "load", Json{{"db", kAddress}}).ok()) return 1;
    fill_register(path);

    std::vector<double> page, capi;
    std::size_t pageRows = 0, capiRows = 0, bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      std::string text = page_select(bridge);
      page.push_back(ms_since(start));
      if (text.empty()) {
        std::fprintf(stderr, "the register select gave no JSON text\n");
        return 1;
      }
      bytes = text.size();
      if (round == 0) pageRows = Json::parse(text).size();
      capi.push_back(c_api_round(path, capiRows));
    }
    double p = median(page), c = median(capi);
    std::printf("SQLite %s\n", sqlite3_libversion());
    std::printf("select of %zu register rows (median of %d):\n", pageRows, kRounds);
    std::printf("  C API                      %8.2f ms (%zu rows)\n", c, capiRows);
    std::printf("  bridge, request to text    %8.2f ms   ratio %.2fx (goal: within 3x; %zu bytes)\n", p, p / c,
                bytes);

    std::vector<double> latency;
    for (int i = 0; i < kInserts; ++i) {
      auto start = Clock::now();
      Response answer = statement(service, "execute",
                                  "INSERT INTO audit_log(action,tx_id,detail) VALUES('check_printed',$1,'')",
                                  Json::array({i}));
      latency.push_back(ms_since(start));
      if (!answer.ok()) return 1;
    }
    double total = 0;
    for (double l : latency) total += l;
    std::sort(latency.begin(), latency.end());
    std::printf("%d sequential inserts through execute (each commits on its own):\n", kInserts);
    std::printf("  mean %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms\n", total / kInserts,
                latency[kInserts / 2], latency[kInserts * 99 / 100], latency.back());
  }
  std::filesystem::remove_all(root);
  return 0;
}
