/*
 * Keeps the command rows by key and runs them against a given service. A key is either
 * "plugin:{service}|{command}" or a bare name of the host's own service. service_of_key and
 * command_of_key split a key into those two parts. The constructor checks that each row's grant
 * fits its key's shape and that no key repeats. call looks up the row, refuses keys of another
 * service, and either runs the handler at once or builds the work on the calling thread and posts
 * it to the service's pool.
 */
#include "core/service.h"

#include <exception>
#include <stdexcept>

namespace quillory {

namespace {

constexpr const char* kPluginPrefix = "plugin:";

bool is_service_key(const std::string& key) { return key.rfind(kPluginPrefix, 0) == 0; }

}  // namespace

std::string Service::unknown_command(const std::string& command) const {
  return "command " + command + " is not offered by the " + name() + " service";
}

std::string service_of_key(const std::string& key) {
  if (!is_service_key(key)) return kOwnCommandsService;
  const std::size_t start = std::char_traits<char>::length(kPluginPrefix);
  // For "plugin:fs|read_file", start is 7 and bar is 9, so the service is "fs"; with no bar the
  // rest of the key is the service.
  const std::size_t bar = key.find('|', start);
  return key.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
}

std::string command_of_key(const std::string& key) {
  if (!is_service_key(key)) return key;
  const std::size_t bar = key.find('|');
  // A prefixed key without a bar yields an empty command, which the constructor rejects for
  // granted rows.
  return bar == std::string::npos ? std::string() : key.substr(bar + 1);
}

CommandTable::CommandTable(std::vector<HostCommand> rows) : rows_(std::move(rows)) {
  for (std::size_t place = 0; place < rows_.size(); ++place) {
    const HostCommand& row = rows_[place];
    const bool granted = row.grant == CommandGrant::Granted;
    if (granted != is_service_key(row.key) || (granted && command_of_key(row.key).empty()))
      throw std::invalid_argument("the command table's row " + row.key + " does not fit its grant");
    if (!byKey_.emplace(row.key, place).second)
      throw std::invalid_argument("the command table holds " + row.key + " twice");
  }
}

const HostCommand* CommandTable::find(const std::string& key) const {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : &rows_[found->second];
}

void CommandTable::call(Service& service, const std::string& key, Request request, const CallContext& context,
                        Reply reply) const {
  const HostCommand* row = find(key);
  // Matching the service's name stops a row of one service from running on another service that
  // was passed in.
  if (!row || service_of_key(key) != service.name())
    return reply(Response::fail(service.unknown_command(command_of_key(key))));
  if (auto* here = std::get_if<RunsOnDispatcher>(&row->handler))
    return (*here)(service, std::move(request), context, std::move(reply));
  // The RunsOnPool handler runs here on the dispatching thread, so its argument errors reach the
  // caller before anything is posted.
  std::function<Response()> work = std::get<RunsOnPool>(row->handler)(service, std::move(request), context);
  TaskPool* pool = service.pool();
  if (!pool) throw std::logic_error("the " + service.name() + " service has no pool for " + key);
  // An exception becomes the rejection text so the reply is always sent exactly once.
  pool->post([reply = std::move(reply), work = std::move(work)] {
    Response response;
    try {
      response = work();
    } catch (const std::exception& e) {
      response = Response::fail(e.what());
    }
    reply(std::move(response));
  });
}

}  // namespace quillory
