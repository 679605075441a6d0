#pragma once
// Optional object arguments, as the host services read them.
#include "core/args.h"

namespace quillory {

// nullptr when the key is absent or null; ArgumentError when it is not an object.
inline const Json* arg_opt_object(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return nullptr;
  return &arg_object(args, key);
}

}  // namespace quillory
