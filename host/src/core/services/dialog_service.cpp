/*
 * Parses an open or save call's options, shows the backend's chooser, and replies with the chosen
 * path, the list of paths, or null. Before the reply, each chosen path is recorded in the call's
 * picked files: a regular file through add, anything else through add_seen. open and save share
 * ask. They differ only in which backend call ask makes, and a save always turns multiple and
 * directory off.
 */
#include "core/services/dialog_service.h"

#include <filesystem>
#include <system_error>

#include "core/args.h"

namespace quillory {

namespace {

enum class Answer { Opened, Saved };

// Only a regular file becomes reachable: never a folder, a pipe or a device.
// A save dialog's answer may also be a file not made yet.
bool is_file_to_remember(const std::string& path, Answer answer) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A status error counts as a file only for a save whose path does not exist yet; any other
  // error, such as permission denied, sends the path to add_seen.
  if (error) return answer == Answer::Saved && error == std::errc::no_such_file_or_directory;
  return status.type() == std::filesystem::file_type::regular;
}

std::vector<std::string> texts(const Json& array, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : array) {
    if (!item.is_string())
      throw ArgumentError(std::string("invalid argument `") + key + "`: expected texts, got " + item.type_name());
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<FileFilter> filters(const Json& options) {
  std::vector<FileFilter> out;
  // An absent or null filters entry means no filters rather than an argument error.
  if (!options.contains("filters") || options.at("filters").is_null()) return out;
  for (const auto& filter : arg_array(options, "filters")) {
    if (!filter.is_object())
      throw ArgumentError(std::string("invalid argument `filters`: expected objects, got ") + filter.type_name());
    out.push_back({arg_string(filter, "name"), texts(arg_array(filter, "extensions"), "extensions")});
  }
  return out;
}

}  // namespace

DialogOptions parse_dialog_options(const Json& options) {
  DialogOptions parsed;
  parsed.title = arg_opt_string(options, "title");
  parsed.filters = filters(options);
  parsed.multiple = arg_opt_bool(options, "multiple", false);
  parsed.directory = arg_opt_bool(options, "directory", false);
  parsed.defaultPath = arg_opt_string(options, "defaultPath");
  return parsed;
}

DialogService::DialogService(std::shared_ptr<DialogBackend> backend) : backend_(std::move(backend)) {}

void DialogService::open(Request request, const CallContext& context, Reply reply) {
  ask(request, context, std::move(reply), false);
}

void DialogService::save(Request request, const CallContext& context, Reply reply) {
  ask(request, context, std::move(reply), true);
}

void DialogService::ask(const Request& request, const CallContext& context, Reply reply, bool save) const {
  DialogOptions options = parse_dialog_options(arg_object(request.args, "options"));
  PickedFiles* picked = context.picked;
  // The callback captures only the pointer, so the picked files must outlive the chooser's answer;
  // a null pointer records nothing.
  auto remember = [picked](const std::string& path, Answer answer) {
    if (!picked) return;
    if (is_file_to_remember(path, answer))
      picked->add(path);
    else
      picked->add_seen(path);
  };

  if (save) {
    options.multiple = options.directory = false;
    return backend_->save(options, [reply, remember](std::optional<std::string> path) {
      // Cancelling a save replies null and records nothing.
      if (!path) return reply(Response::value(nullptr));
      remember(*path, Answer::Saved);
      reply(Response::value(*path));
    });
  }
  backend_->open(options, [reply, remember, options](std::optional<std::vector<std::string>> paths) {
    // An empty list of paths is answered like a cancel.
    if (!paths || paths->empty()) return reply(Response::value(nullptr));
    // A chosen folder opens nothing up: only files become reachable.
    if (!options.directory)
      for (const auto& path : *paths) remember(path, Answer::Opened);
    // With multiple set the reply is the whole list; otherwise it is only the first path.
    if (options.multiple) return reply(Response::value(*paths));
    reply(Response::value(paths->front()));
  });
}

}  // namespace quillory
