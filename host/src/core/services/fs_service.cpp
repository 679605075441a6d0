#include "core/services/fs_service.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/services/file_ops.h"
#include "core/services/service_support.h"

namespace quillory {

namespace {

bool option(const Json& args, const char* key) {
  const Json* options = arg_opt_object(args, "options");
  return options ? arg_opt_bool(*options, key, false) : false;
}

// The optional byte count `options.length`: a whole number, or nothing.
std::optional<std::uint64_t> length_option(const Json& args) {
  const Json* options = arg_opt_object(args, "options");
  if (!options || !options->contains("length") || (*options)["length"].is_null()) return std::nullopt;
  const Json& value = (*options)["length"];
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
    throw ArgumentError("invalid argument `length`: expected a whole number of bytes");
  return value.get<std::uint64_t>();
}

// What an operation acts on: the name itself (a write, a removal, a new
// folder), for reads what the name leads to, and for a look (stat) the same,
// which any picked path may have.
enum class Target { Name, Followed, Look };

// The normalised path to act on, so that what was matched against the scopes
// is exactly what gets touched. A recursive removal is checked as a whole tree.
std::optional<std::string> permitted_path(const CallContext& context, const std::string& path, Target target,
                                          bool tree) {
  if (!context.policy) return std::nullopt;
  if (target == Target::Name) return context.policy->checked_entry(context.scope, path, tree);
  if (target == Target::Look) return context.policy->checked_look(context.scope, path);
  return context.policy->checked_path(context.scope, path);
}

Response failed(const std::string& what, const std::string& path, const FileFailure& failure) {
  return Response::fail(what + path + " with error: " + failure);
}

Response done(const std::optional<FileFailure>& failure, const std::string& what, const std::string& path) {
  return failure ? failed(what, path, *failure) : Response::value(nullptr);
}

// One file-system command: what it acts on and the operation on the checked path.
struct FsOperation {
  using Run = std::function<Response(const std::string& given, const std::string& checked, Access access)>;
  Run run;
  bool tree = false;
  bool replacesOrRemoves = false;
  Target target = Target::Followed;
};

// `options.length` reads only the start of the file, as a header is read.
FsOperation read_file_operation(Request& request) {
  const auto length = length_option(request.args);
  return {[length](const std::string& given, const std::string& checked, Access) {
    if (!length) {
      // A whole file (a backup) is handed on as the kernel's copy, never held here.
      auto result = read_whole_file_sealed(checked);
      if (auto* failure = std::get_if<FileFailure>(&result))
        return failed("failed to read file at path: ", given, *failure);
      return Response::sealed(std::get<std::shared_ptr<const HeldFile>>(std::move(result)));
    }
    auto result = read_file_start(checked, *length);
    if (auto* failure = std::get_if<FileFailure>(&result))
      return failed("failed to read file at path: ", given, *failure);
    return Response::raw(std::get<Bytes>(std::move(result)));
  }};
}

FsOperation write_file_operation(Request& request) {
  bool append = option(request.args, "append");
  auto body = std::make_shared<Bytes>(std::move(request.body));
  std::shared_ptr<const HeldFile> bodyFile = std::move(request.bodyFile);
  return {[append, body, bodyFile](const std::string& given, const std::string& checked, Access access) {
            // The name is a file's: "a.pdf/" names a folder.
            if (given.back() == '/') return failed("failed to write file at path: ", given, system_message(EISDIR));
            const WriteSource data = bodyFile ? WriteSource(bodyFile.get()) : WriteSource(body.get());
            return done(append ? append_to_file(checked, data, access) : replace_file(checked, data, access),
                        "failed to write file at path: ", given);
          },
          false, true, Target::Name};
}

FsOperation remove_operation(Request& request) {
  bool recursive = option(request.args, "recursive");
  return {[recursive](const std::string& given, const std::string& checked, Access) {
            return done(remove_path(checked, recursive), "failed to remove path: ", given);
          },
          recursive, true, Target::Name};
}

FsOperation mkdir_operation(Request& request) {
  bool recursive = option(request.args, "recursive");
  return {[recursive](const std::string& given, const std::string& checked, Access access) {
            return done(make_directory(checked, recursive, access), "failed to create directory at path: ", given);
          },
          false, false, Target::Name};
}

FsOperation stat_operation(Request&) {
  return {[](const std::string& given, const std::string& checked, Access) {
            auto result = stat_path(checked);
            if (auto* failure = std::get_if<FileFailure>(&result))
              return failed("failed to get information about path: ", given, *failure);
            const FileStat& stat = std::get<FileStat>(result);
            return Response::value({{"isFile", stat.isFile}, {"isDirectory", stat.isDirectory}, {"size", stat.size}});
          },
          false, false, Target::Look};
}

FsOperation exists_operation(Request&) {
  return {[](const std::string& given, const std::string& checked, Access) {
    auto result = path_exists(checked);
    if (auto* failure = std::get_if<FileFailure>(&result))
      return failed("failed to check existence of path: ", given, *failure);
    return Response::value(std::get<bool>(result));
  }};
}

// Every command checks its path against the call's scopes on the pool, then runs its operation.
std::function<Response()> on_checked_path(FsOperation (*operation_of)(Request&), Request& request,
                                          const CallContext& context) {
  FsOperation operation = operation_of(request);
  std::string path = arg_string(request.args, "path");
  return [context, path, operation = std::move(operation)] {
    auto checked = permitted_path(context, path, operation.target, operation.tree);
    if (!checked) return Response::fail("forbidden path: " + path);
    if (operation.replacesOrRemoves && context.policy->is_application_folder(*checked))
      return Response::fail("forbidden path: " + path +
                            ": an application folder itself cannot be written or removed");
    // A folder made at a companion's name keeps SQLite from opening its log.
    if (operation.target == Target::Name && context.policy->is_live_database_file(*checked))
      return Response::fail("forbidden path: " + path +
                            ": the live database's files and lock cannot be written or removed");
    // What is made in the program's own folders (the database, backups, a staged restore) is the user's alone.
    return operation.run(path, *checked,
                         context.policy->is_in_application_folder(*checked) ? Access::Own : Access::Shared);
  };
}

}  // namespace

FsService::FsService() : pool_(4) {}

std::function<Response()> FsService::read_file(Request request, const CallContext& context) {
  return on_checked_path(read_file_operation, request, context);
}

std::function<Response()> FsService::write_file(Request request, const CallContext& context) {
  return on_checked_path(write_file_operation, request, context);
}

std::function<Response()> FsService::remove(Request request, const CallContext& context) {
  return on_checked_path(remove_operation, request, context);
}

std::function<Response()> FsService::mkdir(Request request, const CallContext& context) {
  return on_checked_path(mkdir_operation, request, context);
}

std::function<Response()> FsService::stat(Request request, const CallContext& context) {
  return on_checked_path(stat_operation, request, context);
}

std::function<Response()> FsService::exists(Request request, const CallContext& context) {
  return on_checked_path(exists_operation, request, context);
}

}  // namespace quillory
