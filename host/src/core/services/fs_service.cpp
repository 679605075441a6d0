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

}  // namespace

FsService::FsService() : pool_(4) {}

void FsService::call(const std::string& command, Request request, const CallContext& context, Reply reply) {
  using Operation = std::function<Response(const std::string& given, const std::string& checked, Access access)>;
  Operation operation;
  bool tree = false;
  bool replacesOrRemoves = false;
  Target target = Target::Followed;
  if (command == "read_file") {
    // `options.length` reads only the start of the file, as a header is read.
    const auto length = length_option(request.args);
    operation = [length](const std::string& given, const std::string& checked, Access) {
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
    };
  } else if (command == "write_file") {
    replacesOrRemoves = true;
    target = Target::Name;
    bool append = option(request.args, "append");
    auto body = std::make_shared<Bytes>(std::move(request.body));
    std::shared_ptr<const HeldFile> bodyFile = std::move(request.bodyFile);
    operation = [append, body, bodyFile](const std::string& given, const std::string& checked, Access access) {
      // The name is a file's: "a.pdf/" names a folder.
      if (given.back() == '/') return failed("failed to write file at path: ", given, system_message(EISDIR));
      const WriteSource data = bodyFile ? WriteSource(bodyFile.get()) : WriteSource(body.get());
      return done(append ? append_to_file(checked, data, access) : replace_file(checked, data, access),
                  "failed to write file at path: ", given);
    };
  } else if (command == "remove") {
    bool recursive = option(request.args, "recursive");
    tree = recursive;
    replacesOrRemoves = true;
    target = Target::Name;
    operation = [recursive](const std::string& given, const std::string& checked, Access) {
      return done(remove_path(checked, recursive), "failed to remove path: ", given);
    };
  } else if (command == "mkdir") {
    target = Target::Name;
    bool recursive = option(request.args, "recursive");
    operation = [recursive](const std::string& given, const std::string& checked, Access access) {
      return done(make_directory(checked, recursive, access), "failed to create directory at path: ", given);
    };
  } else if (command == "stat") {
    target = Target::Look;
    operation = [](const std::string& given, const std::string& checked, Access) {
      auto result = stat_path(checked);
      if (auto* failure = std::get_if<FileFailure>(&result))
        return failed("failed to get information about path: ", given, *failure);
      const FileStat& stat = std::get<FileStat>(result);
      return Response::value({{"isFile", stat.isFile}, {"isDirectory", stat.isDirectory}, {"size", stat.size}});
    };
  } else if (command == "exists") {
    operation = [](const std::string& given, const std::string& checked, Access) {
      auto result = path_exists(checked);
      if (auto* failure = std::get_if<FileFailure>(&result))
        return failed("failed to check existence of path: ", given, *failure);
      return Response::value(std::get<bool>(result));
    };
  } else {
    return reply(Response::fail(unsupported_command(name(), command)));
  }

  std::string path = arg_string(request.args, "path");
  reply_in_background(pool_, std::move(reply), [context, path, tree, replacesOrRemoves, target,
                                                operation = std::move(operation)] {
    auto checked = permitted_path(context, path, target, tree);
    if (!checked) return Response::fail("forbidden path: " + path);
    if (replacesOrRemoves && context.policy->is_application_folder(*checked))
      return Response::fail("forbidden path: " + path + ": an application folder itself cannot be written or removed");
    // What is made in the program's own folders (the database, backups, a staged restore) is the user's alone.
    return operation(path, *checked, context.policy->is_in_application_folder(*checked) ? Access::Own : Access::Shared);
  });
}

}  // namespace quillory
