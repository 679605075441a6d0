/*
 * Reads typed values out of a command's JSON argument object, throwing ArgumentError with a text
 * that names the key and the expected type. A required value that is absent, null or of the wrong
 * kind throws. The optional readers treat a missing key, a null value or a non-object argument set
 * as absent and return their fallback, but a present value of the wrong type still throws. The
 * bridge catches ArgumentError and answers it as the command's refusal.
 */
#pragma once
// Argument-shape checks done by the bridge before a command runs.
#include <optional>
#include <stdexcept>
#include <string>

#include "json.h"

namespace quillory {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A null value counts as missing, so {"path": null} is refused just as {} is; the reference
// returned points into `args` and is valid only while it lives.
inline const Json& arg(const Json& args, const char* key, const char* type) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
    throw ArgumentError(std::string("missing required argument `") + key + "` (" + type + ")");
  return args.at(key);
}

inline std::string arg_string(const Json& args, const char* key) {
  const Json& v = arg(args, key, "text");
  if (!v.is_string())
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected text, got " + v.type_name());
  return v.get<std::string>();
}

inline std::optional<std::string> arg_opt_string(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::nullopt;
  // A present value goes through arg_string, so a number here throws instead of reading as absent.
  return arg_string(args, key);
}

inline bool arg_opt_bool(const Json& args, const char* key, bool fallback) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return fallback;
  const Json& v = args.at(key);
  if (!v.is_boolean())
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected a boolean, got " + v.type_name());
  return v.get<bool>();
}

inline const Json& arg_object(const Json& args, const char* key) {
  const Json& v = arg(args, key, "object");
  if (!v.is_object())
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected an object, got " + v.type_name());
  return v;
}

inline const Json& arg_array(const Json& args, const char* key) {
  const Json& v = arg(args, key, "array");
  if (!v.is_array())
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected an array, got " + v.type_name());
  return v;
}

}  // namespace quillory
