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

// A call's parameters and the descriptors that came with them, as a Request
// or a refusal text: the same checks and limits as decode_request, and a
// descriptor is read only if it is a sealed memory file within the limit.
std::variant<Request, std::string> decode_message(GVariant* parameters, const int* fds, int count);

// An answer as a reply's parameters (a full reference) and the descriptor
// (or -1) they name; the caller owns both.
struct MessageAnswer {
  GVariant* parameters;
  int fd;
};

MessageAnswer encode_answer(Response response);

}  // namespace quillory
