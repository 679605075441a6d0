#pragma once
#include <string>

namespace quillory {

// The program's database, in $APPCONFIG, with SQLite's "-wal" and "-shm" beside it.
inline constexpr const char* kLiveDatabaseFile = "quillory.db";

// The folders behind the base-folder variables of the scopes, as absolute
// paths. An empty value means the platform has no such folder.
struct BaseFolders {
  std::string appConfig;     // $APPCONFIG
  std::string appData;       // $APPDATA
  std::string appLocalData;  // $APPLOCALDATA
  std::string appCache;      // $APPCACHE
  std::string appLog;        // $APPLOG
  std::string temp;          // $TEMP
  std::string ownTemp;       // the program's private folder inside $TEMP, for its own temporary files
  std::string download;      // $DOWNLOAD
  std::string document;      // $DOCUMENT
  std::string desktop;       // $DESKTOP
  std::string resource;      // folder of resources/ (beside the executable)
  std::string webviewData;   // the web view's own data; stands for $APPLOCALDATA/EBWebView
  std::string webviewCache;  // the web view's caches; stands for $APPCACHE/webview
};

}  // namespace quillory
