#pragma once
// Pieces shared by the host services: the refusal for a command a service does
// not offer, optional object arguments, and running a command's work off the
// dispatching thread.
#include <exception>
#include <functional>
#include <string>

#include "core/args.h"
#include "core/bridge_types.h"
#include "core/task_pool.h"

namespace quillory {

inline std::string unsupported_command(const std::string& service, const std::string& command) {
  return "command " + command + " is not offered by the " + service + " service";
}

// nullptr when the key is absent or null; ArgumentError when it is not an object.
inline const Json* arg_opt_object(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return nullptr;
  return &arg_object(args, key);
}

// Runs `work` on the pool and replies with its answer; an exception becomes the
// rejection text so the reply is always sent exactly once.
inline void reply_in_background(TaskPool& pool, Reply reply, std::function<Response()> work) {
  pool.post([reply = std::move(reply), work = std::move(work)] {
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
