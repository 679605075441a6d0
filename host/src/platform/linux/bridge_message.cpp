/*
 * Turns the page's call messages into Requests and Responses into reply parameters. A body of at
 * most kInlineBytes rides inline in the GVariant; a larger one arrives or leaves as a sealed
 * memory file, checked with fstat and its seals before any byte is read, and counted against the
 * in-flight budget while it is copied in.
 */
#include "platform/linux/bridge_message.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/linux/sealed_file.h"

namespace quillory {

namespace {

GVariant* answer_of(int status, const char* contentType, const void* inlineData, std::size_t size, int fdIndex) {
  static const std::uint8_t kNothing = 0;
  // A valid pointer is passed even for an empty array, so the fixed-array constructor never gets a
  // null pointer.
  if (size == 0) inlineData = &kNothing;
  GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inlineData, size, 1);
  // The h field is an index into the reply's descriptor list, not a descriptor; ref_sink turns the
  // floating variant into the full reference the caller owns.
  return g_variant_ref_sink(g_variant_new("(is@ayh)", status, contentType, body, fdIndex));
}

// Why the descriptor another process handed over is no sealed memory file of
// at most `limit` bytes, or nothing and its size in `size`.
std::optional<std::string> sealed_file_refusal(int fd, std::size_t limit, std::size_t* size) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::string("the request's file cannot be read: ") + std::strerror(errno);
  // fstat and F_GET_SEALS never wait, whatever the descriptor is.
  if (!S_ISREG(info.st_mode)) return std::string("the request's file is not a sealed memory file");
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & required_seals()) != required_seals())
    return std::string("the request's file is not sealed");
  // A negative size is refused too, so the cast to size_t below never wraps.
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) return std::string("request body too large");
  *size = static_cast<std::size_t>(info.st_size);
  return std::nullopt;
}

}  // namespace

std::variant<Bytes, std::string> read_sealed_file(int fd, std::size_t limit, InFlightBudget& budget) {
  std::size_t size = 0;
  if (auto refusal = sealed_file_refusal(fd, limit, &size)) return std::move(*refusal);
  // The budget is taken for the whole size before the buffer is allocated; the hold ends when this
  // function returns.
  auto held = budget.take(size);
  if (!held) return budget.refusal();
  Bytes body(size);
  if (!read_whole(fd, body.data(), body.size())) return std::string("the request's file ended before its size");
  return body;
}

std::variant<Request, std::string> decode_message(GVariant* parameters, const int* fds, int count,
                                                  InFlightBudget& budget) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallType)))
    return "the call's parameters are not " + std::string(kCallType);
  // The single h field can name only one descriptor, so more are refused before anything is
  // decoded.
  if (count > 1) return "a call carries one file at most";

  const gchar* command = nullptr;
  GVariant* headerList = nullptr;
  GVariant* inlineBody = nullptr;
  gint32 fdIndex = -1;
  // The command string is borrowed from parameters; headerList and inlineBody come back as new
  // references, released below on every path.
  g_variant_get(parameters, "(&s@a{ss}@ayh)", &command, &headerList, &inlineBody, &fdIndex);
  // Counted in place, so that nothing of a call too large is copied.
  const gsize headerCount = g_variant_n_children(headerList);
  std::size_t headerBytes = 0;
  // Stops after kMaxMessageHeaders entries: a longer list is refused by its count anyway, so its
  // bytes need not be summed.
  for (gsize i = 0; i < headerCount && i < kMaxMessageHeaders; ++i) {
    const gchar* name = nullptr;
    const gchar* value = nullptr;
    g_variant_get_child(headerList, i, "{&s&s}", &name, &value);
    headerBytes += std::strlen(name) + std::strlen(value);
  }
  gsize inlineSize = 0;
  const auto* inlineData = static_cast<const std::uint8_t*>(
      g_variant_get_fixed_array(inlineBody, &inlineSize, 1));
  std::optional<std::string> refused;
  // The count is checked first, then header bytes, then inline size, and only the first failure is
  // reported; with kInlineBytes at 64 KiB the shift by 10 prints 64.
  if (headerCount > kMaxMessageHeaders)
    refused = too_many_headers();
  else if (headerBytes > kMaxHeaderBytes)
    refused = headers_too_large();
  else if (inlineSize > kInlineBytes)
    refused = "a call carries " + std::to_string(kInlineBytes >> 10) + " KiB of body inline at most";
  std::map<std::string, std::string> headers;
  Bytes body;
  if (!refused) {
    for (gsize i = 0; i < headerCount; ++i) {
      const gchar* name = nullptr;
      const gchar* value = nullptr;
      g_variant_get_child(headerList, i, "{&s&s}", &name, &value);
      // A repeated header name keeps its last value.
      headers[name] = value;
    }
    body.assign(inlineData, inlineData + inlineSize);
  }
  std::string commandName = command;
  g_variant_unref(headerList);
  g_variant_unref(inlineBody);
  if (refused) return std::move(*refused);
  if (fdIndex != -1) {
    // Any index other than -1 must name one of the descriptors carried.
    if (fdIndex < 0 || fdIndex >= count) return "the call names a file it does not carry";
    if (!body.empty()) return "a call carries its body inline or as a file, not both";
    if (is_raw_call(headers)) {
      // A file write's bytes stay in the sealed file they came in, for the kernel to copy to disk.
      std::size_t size = 0;
      if (auto refusal = sealed_file_refusal(fds[fdIndex], body_limit(headers), &size)) return std::move(*refusal);
      // The kept file is decode_call's body, with an empty inline body beside it.
      auto kept = keep_sealed_file(fds[fdIndex], size);
      if (auto* refusal = std::get_if<std::string>(&kept)) return std::move(*refusal);
      return decode_call(std::move(commandName), headers, {}, budget,
                         std::get<std::shared_ptr<const SealedFile>>(std::move(kept)));
    }
    auto read = read_sealed_file(fds[fdIndex], body_limit(headers), budget);
    if (auto* refusal = std::get_if<std::string>(&read)) return std::move(*refusal);
    body = std::get<Bytes>(std::move(read));
  } else if (count > 0) {
    return "the call carries a file it does not name";
  }
  return decode_call(std::move(commandName), headers, std::move(body), budget);
}

MessageAnswer encode_answer(Response response) {
  if (response.kind == Response::Kind::File && response.file->size() > kInlineBytes) {
    // The answer's own sealed file goes to the page as it is: the page can read it, nothing more.
    int fd = fcntl(response.file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      std::string failure = std::string("cannot hand over a memory file: ") + std::strerror(errno);
      return {answer_of(500, "text/plain; charset=utf-8", failure.data(), failure.size(), -1), -1};
    }
    // An empty inline body with descriptor index 0: the page reads the whole body from the one
    // descriptor sent.
    return {answer_of(200, "application/octet-stream", nullptr, 0, 0), fd};
  }
  WireAnswer wire = wire_answer(std::move(response));
  return std::visit(
      [&](const auto& body) -> MessageAnswer {
        // At or below kInlineBytes the body goes inline; above it the bytes are copied into a new
        // sealed file, and a failure to make one becomes a 500 with the reason as text.
        if (body.size() <= kInlineBytes) return {answer_of(wire.status, wire.contentType, body.data(), body.size(), -1), -1};
        auto file = sealed_file_of(body.data(), body.size());
        if (auto* failure = std::get_if<std::string>(&file))
          return {answer_of(500, "text/plain; charset=utf-8", failure->data(), failure->size(), -1), -1};
        return {answer_of(wire.status, wire.contentType, nullptr, 0, 0), std::get<int>(file)};
      },
      wire.body);
}

}  // namespace quillory
