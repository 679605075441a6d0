#pragma once
#include <glib.h>

#include <string>
#include <variant>

#include "core/bridge.h"

namespace quillory {

// Calls of the page through the web process extension: a user message named
// kCallMessage whose parameters are kCallType (command, headers, the body
// inline, and the index of a descriptor holding the body or -1), answered by
// a reply of kAnswerType (status, content type, body inline, descriptor or -1).
// A body larger than kInlineBytes travels as a sealed memory file.
inline constexpr const char* kCallMessage = "quillory.call";
inline constexpr const char* kCallType = "(sa{ss}ayh)";
inline constexpr const char* kAnswerType = "(isayh)";
inline constexpr std::size_t kInlineBytes = 64u << 10;
inline constexpr std::size_t kMaxMessageHeaders = 16;
inline std::string too_many_headers() {
  return "a call carries " + std::to_string(kMaxMessageHeaders) + " headers at most";
}

// The bytes of a descriptor another process handed over, if it is a sealed
// memory file of at most `limit` bytes: anything else (a pipe, a device, a
// plain file, a memory file that can still change) is refused with a text
// before a byte is read, so it can neither block nor change under the read.
// The bytes are held of `budget` while they are read. Does not close `fd`.
std::variant<Bytes, std::string> read_sealed_file(int fd, std::size_t limit,
                                                  InFlightBudget& budget = InFlightBudget::process());

// A call's parameters and the descriptors that came with them, as a Request
// or a refusal text: the same checks and limits as decode_call, and a
// descriptor is taken only if it is a sealed memory file within the limit. A
// file write keeps its own duplicate of it as the body (Request::bodyFile);
// any other call's body is read from it.
std::variant<Request, std::string> decode_message(GVariant* parameters, const int* fds, int count,
                                                  InFlightBudget& budget = InFlightBudget::process());

// An answer as a reply's parameters (a full reference) and the descriptor
// (or -1) they name; the caller owns both. A large answer travels as a sealed
// memory file: the answer's own (a duplicate of it) or one made of its bytes.
struct MessageAnswer {
  GVariant* parameters;
  int fd;
};

MessageAnswer encode_answer(Response response);

}  // namespace quillory
