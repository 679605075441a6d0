#include "core/services/opener_service.h"

#include <algorithm>
#include <variant>

#include "core/services/file_ops.h"
#include "core/args.h"

namespace quillory {

namespace {

// Only the default application is offered: naming a program would let a page
// run any executable on the machine.
void refuse_chosen_program(const Json& args) {
  if (args.contains("with") && !args.at("with").is_null())
    throw ArgumentError("invalid argument `with`: only the default application can be used");
}

// Only the kinds of file the interface writes for the user to open: a page
// must not hand a script, an AppImage or a .desktop file to the desktop,
// which would run it. A name that exists must be a plain file.
bool is_openable_document(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (extension != ".pdf" && extension != ".csv") return false;
  auto stat = stat_path(path);
  auto* found = std::get_if<FileStat>(&stat);
  return !found || found->isFile;
}

}  // namespace

OpenerService::OpenerService(std::shared_ptr<OpenerBackend> backend) : backend_(std::move(backend)), pool_(1) {}

std::function<Response()> OpenerService::open_path(Request request, const CallContext& context) {
  return open(request, context, true);
}

std::function<Response()> OpenerService::open_url(Request request, const CallContext& context) {
  return open(request, context, false);
}

std::function<Response()> OpenerService::open(const Request& request, const CallContext& context, bool isPath) const {
  std::string target = arg_string(request.args, isPath ? "path" : "url");
  refuse_chosen_program(request.args);
  return [backend = backend_, context, target, isPath] {
    std::optional<std::string> failure;
    if (isPath) {
      auto checked = context.policy ? context.policy->checked_path(context.scope, target) : std::nullopt;
      if (!checked || !is_openable_document(*checked)) return Response::fail("Not allowed to open path " + target);
      failure = backend->open_file(*checked);
    } else if (!context.policy || !context.policy->allows_url(context.scope, target)) {
      return Response::fail("Not allowed to open url " + target);
    } else {
      failure = backend->open_uri(target);
    }
    if (failure) return Response::fail(*failure);
    return Response::value(nullptr);
  };
}

}  // namespace quillory
