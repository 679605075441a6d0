// Figures for the SQL bridge: a register of 10,000 rows read through the
// command bridge, from the request to the text the web view is handed, versus
// SQLite's C API reading the same rows and writing the same JSON text in the
// same run; and the latency of sequential inserts through execute. Prints
// figures; asserts nothing about speed.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "core/capabilities.h"
#include "core/json_text.h"
#include "core/sql/connection.h"
#include "core/sql/migration.h"
#include "core/sql/sql_service.h"
#include "core/sql/statement.h"
#include "lib/command_table.h"

using namespace quillory;
using Clock = std::chrono::steady_clock;

namespace {

// The number of register rows written; after the timed rounds, both the bridge's answer and the C
// API read must hold exactly this many.
constexpr int kRows = 10000;
constexpr int kAccount = 1;
// With 15 rounds, median returns the timing at index 7 of the sorted list, the middle one.
constexpr int kRounds = 15;
// Sets the insert count; the percentiles read from the sorted latencies follow from it: the median
// at index 500 and p99 at index 990.
constexpr int kInserts = 1000;
// This is the name by which the service and the page address the database. The file itself is
// root/quillory.db, which fill_register and the C API open by path.
constexpr const char* kAddress = "sqlite:quillory.db";
// $1 is bound to kAccount. Ordering by date and then id gives a fixed row order, so the two
// readers' texts can be compared byte for byte.
constexpr const char* kRegister = "SELECT * FROM transactions WHERE account_id=$1 ORDER BY date, id";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its vector by value, so sorting leaves the caller's timings in run order. With an even
// count it returns the upper of the two middle values, and it expects at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Goes straight to the command table with a default CallContext, past the bridge's decoding. The
// callback fills a promise held on this frame, and future.get blocks until it has answered.
Response call(SqlService& service, const std::string& command, Json args) {
  std::promise<Response> promise;
  auto future = promise.get_future();
  Request request;
  request.args = std::move(args);
  host_command_table().call(service, "plugin:sql|" + command, std::move(request), CallContext{},
                            [&](Response r) { promise.set_value(std::move(r)); });
  return future.get();
}

// Wraps a statement into the db, query and values arguments that the SQL commands take.
Response statement(SqlService& service, const char* command, const std::string& sql, Json values) {
  return call(service, command, Json{{"db", kAddress}, {"query", sql}, {"values", std::move(values)}});
}

// The register as the page asks for it: the request body decoded, checked and
// dispatched, and the answer's body as the shell hands it to the web view
// (select answers come as JSON text and pass through unchanged).
std::string page_select(CommandBridge& bridge) {
  // The request body is built as JSON text, as the page would send it, so that decoding is part of
  // the measured time.
  std::string body = Json{{"db", kAddress}, {"query", kRegister}, {"values", Json::array({kAccount})}}.dump();
  // decode_call yields either a Request or a refusal string. If it refuses, std::get below throws
  // bad_variant_access, which main reports.
  auto decoded = decode_call("plugin:sql|select", {}, Bytes(body.begin(), body.end()));
  std::promise<Response> promise;
  auto future = promise.get_future();
  bridge.dispatch(std::get<Request>(std::move(decoded)), true,
                  [&](Response r) { promise.set_value(std::move(r)); });
  Response answer = future.get();
  // Only a JSON-text answer can be compared with the C API's text; an error or any other kind of
  // answer stops the run.
  if (answer.kind == Response::Kind::JsonText) return std::move(answer.text);
  throw std::runtime_error("the register select gave no JSON text: " +
                           (answer.ok() ? std::string("another kind of answer") : answer.error));
}

// The register written as the host's own work (as fixtures are): one
// transaction, which the guard keeps from the page's statements.
void fill_register(const std::string& path) {
  // Opens its own connection on the file, apart from the service's connection.
  Connection c(path);
  Connection::Trusted trusted(c);
  execute_statement(c,
                    "INSERT INTO accounts(id,name,holder_name,bank_name,routing_number,account_number_enc,"
                    "account_last4) VALUES($1,'Main','Ann Lee','First Bank','011000015','sealed','6789')",
                    Json::array({kAccount}));
  // The rows share one transaction, so the 10,000 inserts commit once instead of once each.
  c.run_script("BEGIN");
  for (int i = 0; i < kRows; ++i) {
    // Two rows in three are checks: i = 0 is a deposit, while i = 1 and i = 2 are checks.
    bool check = i % 3 != 0;
    char date[11];
    // For i = 3001 this gives 2021-01-06: year 20 + 3001/3000, month 3001/250 = 12, then % 12 + 1
    // = 1, day 3001 % 28 + 1 = 6. Years run from 2020 to 2023, and eleven bytes hold the ten
    // characters and the NUL.
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 20 + i / 3000, i / 250 % 12 + 1, i % 28 + 1);
    // Each row carries a check number of 1001 + i for checks and null for deposits, a memo only on
    // every fifth row, and an amount of 1000 + (i * 7 % 250000), which is 69993 at i = 9999.
    execute_statement(c,
                      "INSERT INTO transactions(account_id,type,check_number,date,payee,memo,amount_cents,status) "
                      "VALUES($1,$2,$3,$4,$5,$6,$7,$8)",
                      Json::array({kAccount, check ? "check" : "deposit", check ? Json(1001 + i) : Json(), date,
                                   "Payee number " + std::to_string(i % 400), i % 5 ? "" : "rent for the month",
                                   1000 + i * 7 % 250000, check ? "printed" : "cleared"}));
  }
  c.run_script("COMMIT");
}

// Lets unique_ptr finalize the prepared statement on every exit, including the throws in
// c_api_select.
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// The same query with the same value on a plain SQLite connection, written as
// the bridge answers it: the column names once, then each row's values in
// column order (the register repeats no name).
std::string c_api_select(sqlite3* db, std::size_t& rows) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kRegister, -1, &raw, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  // Parameter index 1 is the $1 in kRegister.
  sqlite3_bind_int64(raw, 1, kAccount);
  const int columns = sqlite3_column_count(raw);
  std::string out = R"({"columns":[)";
  for (int col = 0; col < columns; ++col) {
    const char* name = sqlite3_column_name(raw, col);
    if (col) out += ',';
    append_json_string(out, name, std::char_traits<char>::length(name));
  }
  out += R"(],"rows":[)";
  rows = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    // The first row opens with a bare bracket and every later row with a comma and a bracket; rows
    // counts as it goes.
    out += rows++ ? ",[" : "[";
    for (int col = 0; col < columns; ++col) {
      if (col) out += ',';
      switch (sqlite3_column_type(raw, col)) {
        case SQLITE_INTEGER: append_json_integer(out, sqlite3_column_int64(raw, col)); break;
        case SQLITE_FLOAT: append_json_real(out, sqlite3_column_double(raw, col)); break;
        case SQLITE_TEXT:
          append_json_string(out, reinterpret_cast<const char*>(sqlite3_column_text(raw, col)),
                             static_cast<std::size_t>(sqlite3_column_bytes(raw, col)));
          break;
        case SQLITE_NULL: out += "null"; break;
        // The bridge's text is matched only for integer, real, text and null values.
        default: throw std::runtime_error("the register holds a blob, which this reader does not write");
      }
    }
    out += ']';
  }
  // sqlite3_step ends with SQLITE_DONE after the last row; any other code means the read stopped
  // early.
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("the C API read stopped: ") + sqlite3_errmsg(db));
  out += "]}";
  return out;
}

int run(const std::filesystem::path& root) {
  const std::string path = (root / "quillory.db").string();
  const CapabilityGrants grants = build_capability_grants();
  BaseFolders folders;
  folders.appConfig = root.string();
  CommandBridge bridge(grants, host_command_table(), folders);
  // The bridge takes ownership of the service, and the reference stays valid as long as the bridge
  // lives. Migrations are keyed by the same address that the page uses.
  auto owned = std::make_unique<SqlService>(root.string(), MigrationMap{{kAddress, quillory_migrations()}});
  SqlService& service = *owned;
  bridge.register_service(std::move(owned));
  // Load runs before fill_register, which inserts into accounts and transactions but creates
  // neither table.
  Response loaded = call(service, "load", Json{{"db", kAddress}});
  if (!loaded.ok()) throw std::runtime_error("the database did not load: " + loaded.error);
  fill_register(path);

  sqlite3* db = nullptr;
  // Opened read-only. On failure db may still be null, and sqlite3_close accepts null.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("the C API could not open " + path + ": " + text);
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);

  std::vector<double> page, capi;
  std::string bridgeText, capiText;
  std::size_t capiRows = 0;
  // Within each round the bridge is timed first and the C API second, and the texts must match in
  // every round, not only the last.
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    bridgeText = page_select(bridge);
    page.push_back(ms_since(start));
    start = Clock::now();
    capiText = c_api_select(db, capiRows);
    capi.push_back(ms_since(start));
    if (bridgeText != capiText) {
      std::fprintf(stderr, "the bridge answered %zu bytes and the C API wrote %zu bytes of other text\n",
                   bridgeText.size(), capiText.size());
      return 1;
    }
  }
  // The row count is taken by parsing the bridge's answer, since the bridge reports no count of
  // its own.
  const std::size_t bridgeRows = Json::parse(bridgeText).at("rows").size();
  if (bridgeRows != kRows || capiRows != kRows) {
    std::fprintf(stderr, "the register has %d rows, but the bridge answered %zu and the C API read %zu\n", kRows,
                 bridgeRows, capiRows);
    return 1;
  }
  double p = median(page), c = median(capi);
  std::printf("SQLite %s\n", sqlite3_libversion());
  std::printf("select of %zu register rows, the same JSON text from both (%zu bytes; median of %d):\n", bridgeRows,
              bridgeText.size(), kRounds);
  std::printf("  C API, read and written    %8.2f ms\n", c);
  std::printf("  bridge, request to text    %8.2f ms\n", p);
  // Above 1 means the bridge is slower. For example, 12 ms against 5 ms prints 2.40x.
  std::printf("  ratio bridge / C API       %8.2fx (goal: within 3x)\n", p / c);

  std::vector<double> latency;
  for (int i = 0; i < kInserts; ++i) {
    auto start = Clock::now();
    // The loop index is bound as tx_id, so every insert carries a different value.
    Response answer = statement(service, "execute",
                                "INSERT INTO audit_log(action,tx_id,detail) VALUES('check_printed',$1,'')",
                                Json::array({i}));
    latency.push_back(ms_since(start));
    if (!answer.ok()) throw std::runtime_error("an insert through execute failed: " + answer.error);
  }
  double total = 0;
  for (double l : latency) total += l;
  std::sort(latency.begin(), latency.end());
  std::printf("%d sequential inserts through execute (each commits on its own):\n", kInserts);
  std::printf("  mean %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms\n", total / kInserts,
              latency[kInserts / 2], latency[kInserts * 99 / 100], latency.back());
  return 0;
}

}  // namespace

int main() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/quillory-sql-bench-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) {
    std::perror("quillory_sql_bench: no temporary folder");
    return 1;
  }
  std::filesystem::path root = made;
  // Starts at 1, so a thrown exception still ends the program with a failing status.
  int status = 1;
  try {
    status = run(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillory_sql_bench: %s\n", e.what());
  }
  // The temporary folder is removed whether run returned or threw.
  std::filesystem::remove_all(root);
  return status;
}
