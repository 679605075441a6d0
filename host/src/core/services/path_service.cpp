/*
 * The "path" service is answered from text alone. A base folder is looked up by name in a fixed
 * table of BaseFolders members, read from the call's policy (or from a default-constructed set
 * when there is none), and an optional path is joined onto it. join normalises the given parts,
 * and both reply at once.
 */
#include "core/services/path_service.h"

#include <map>

#include "core/services/lexical_path.h"
#include "core/args.h"

namespace quillory {

namespace {

// Names map to member pointers, so one table reads the same member from whichever BaseFolders the
// call carries. It is built once, on first use.
const std::map<std::string, std::string BaseFolders::*>& directory_names() {
  static const std::map<std::string, std::string BaseFolders::*> names = {
      {"AppConfig", &BaseFolders::appConfig}, {"AppData", &BaseFolders::appData},
      {"AppLocalData", &BaseFolders::appLocalData}, {"AppCache", &BaseFolders::appCache},
      {"AppLog", &BaseFolders::appLog}, {"Temp", &BaseFolders::temp},
      {"Download", &BaseFolders::download}, {"Document", &BaseFolders::document},
      {"Desktop", &BaseFolders::desktop}, {"Resource", &BaseFolders::resource},
  };
  return names;
}

Response folder_path(const Json& args, const BaseFolders& folders) {
  std::string directory = arg_string(args, "directory");
  std::optional<std::string> path = arg_opt_string(args, "path");
  auto found = directory_names().find(directory);
  if (found == directory_names().end()) return Response::fail("unknown base directory: " + directory);
  // The program's own files (PDFs) go in its private folder, where no other
  // user can plant a name before them.
  const bool ownTemp = found->second == &BaseFolders::temp && !folders.ownTemp.empty();
  const std::string& folder = ownTemp ? folders.ownTemp : folders.*(found->second);
  // An empty folder is reported rather than joined, because join_paths would skip it and leave
  // only the relative path.
  if (folder.empty()) return Response::fail("this system has no " + directory + " folder");
  // For example, Document "/home/u/Documents" with path "a/./b.pdf" gives
  // "/home/u/Documents/a/b.pdf", and an absolute path replaces the folder entirely.
  return Response::value(path ? join_paths({folder, *path}) : folder);
}

Response joined(const Json& args) {
  const Json& paths = arg_array(args, "paths");
  std::vector<std::string> parts;
  for (const auto& part : paths) {
    // Any entry that is not text throws rather than being skipped.
    if (!part.is_string())
      throw ArgumentError(std::string("invalid argument `paths`: expected texts, got ") + part.type_name());
    parts.push_back(part.get<std::string>());
  }
  return Response::value(join_paths(parts));
}

}  // namespace

void PathService::resolve_directory(Request request, const CallContext& context, Reply reply) {
  static const BaseFolders none;
  reply(folder_path(request.args, context.policy ? context.policy->folders() : none));
}

void PathService::join(Request request, const CallContext&, Reply reply) { reply(joined(request.args)); }

}  // namespace quillory
