// Feeds the decoding of the page's calls through the web process extension.
// The first byte chooses whether a memory file comes with the call and which
// seals it has; the next four give the size of the call's serialised
// parameters; the rest after them is the file's content.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/bridge_message.h"
#include "platform/linux/sealed_file.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t flags = data[0];
  std::uint32_t length = 0;
  std::memcpy(&length, data + 1, 4);
  const std::size_t rest = size - 5;
  if (length > rest) length = static_cast<std::uint32_t>(rest);
  // Copied so the parameters sit aligned, as a reply's would.
  GBytes* serialised = g_bytes_new(data + 5, length);
  GVariant* parameters =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(quillory::kCallType), serialised, FALSE));
  g_bytes_unref(serialised);

  int fds[1] = {-1};
  int count = 0;
  if (flags & 1) {
    fds[0] = memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    check(fds[0] >= 0);
    const std::size_t content = rest - length;
    check(content == 0 || write(fds[0], data + 5 + length, content) == static_cast<ssize_t>(content));
    int seals = 0;
    if (flags & 2) seals |= F_SEAL_SHRINK;
    if (flags & 4) seals |= F_SEAL_GROW;
    if (flags & 8) seals |= F_SEAL_WRITE;
    if (flags & 16) seals |= F_SEAL_SEAL;
    if (seals) check(fcntl(fds[0], F_ADD_SEALS, seals) == 0);
    count = 1;
  }
  auto result = quillory::decode_message(parameters, fds, count);
  if (auto* refusal = std::get_if<std::string>(&result)) {
    check(!refusal->empty());
  } else {
    const auto& request = std::get<quillory::Request>(result);
    check(!request.command.empty() && request.command.find('\0') == std::string::npos);
    check(request.args.is_object());
    // A file's bytes were taken only when it could not change.
    if (count) check((fcntl(fds[0], F_GET_SEALS) & quillory::required_seals()) == quillory::required_seals());
    // A write keeps its own sealed file in place of the bytes, never both.
    if (request.bodyFile) {
      check(request.body.empty() && request.bodyFile->fd() != fds[0]);
      check((fcntl(request.bodyFile->fd(), F_GET_SEALS) & quillory::required_seals()) == quillory::required_seals());
    }
    const std::string text = request.args.dump(-1, ' ', false, quillory::Json::error_handler_t::replace);
    check(quillory::json_depth_within(text.data(), text.size(), quillory::kMaxJsonDepth + 1));
  }
  if (count) close(fds[0]);
  g_variant_unref(parameters);
  return 0;
}
