/*
 * Serves the files embedded in the program. load_asset finds one by its exact path,
 * Brotli-decompresses it into a buffer of its recorded raw size, and labels it with a MIME type
 * taken from its extension.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <map>

namespace quillory {

std::string mime_type_for(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},         {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},       {".woff", "font/woff"},      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},  {".map", "application/json"}, {".txt", "text/plain"},
  };
  auto dot = path.find_last_of('.');
  // The dot must fall in the last path segment: "/a.b/c" has a dot but no extension, so it falls
  // through to the binary default.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    auto found = types.find(path.substr(dot));
    if (found != types.end()) return found->second;
  }
  return "application/octet-stream";
}

std::optional<Asset> load_asset(std::span<const EmbeddedFile> files, const std::string& urlPath) {
  const std::string path = urlPath == "/" ? "/index.html" : urlPath;
  for (const EmbeddedFile& file : files) {
    // An entry with a null path is skipped rather than compared.
    if (!file.path || path != file.path) continue;
    Asset asset;
    asset.mimeType = mime_type_for(path);
    asset.body.resize(file.rawSize);
    std::size_t outSize = file.rawSize;
    // The buffer is sized to rawSize beforehand, and output of any other length is refused like a
    // failed decode, so a damaged entry never yields a short body.
    if (BrotliDecoderDecompress(file.size, file.data, &outSize, asset.body.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        outSize != file.rawSize)
      return std::nullopt;
    return asset;
  }
  return std::nullopt;
}

}  // namespace quillory
