// Loaded into the web process: gives the program's own page one function,
// __quilloryHost.call(command, headers, body, done), that carries a call to
// the host as a user message and hands the answer back as a Uint8Array the
// page's engine owns. Large bodies travel as sealed memory files both ways.
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/bridge_message.h"
#include "core/navigation.h"
#include "platform/linux/sealed_file.h"

namespace quillory {
namespace {

WebKitWebExtension* g_extension = nullptr;

struct PendingCall {
  JSCValue* done;
  // Bytes the page asked to have free before the answer, in the same buffer.
  std::size_t room;
};

// The largest room an answer leaves before itself: a record's prefix, not a second body.
constexpr std::size_t kMaxRoom = 4096;

// A Uint8Array of `size` bytes whose buffer has `room` free bytes before it.
JSCValue* answer_array(JSCContext* context, std::size_t size, std::size_t room) {
  JSCValue* whole = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, room + size);
  if (room == 0) return whole;
  JSCValue* buffer = jsc_value_typed_array_get_buffer(whole);
  JSCValue* view = jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, room, static_cast<gssize>(size));
  g_object_unref(buffer);
  g_object_unref(whole);
  return view;
}

void* array_data(JSCValue* array) {
  return static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, nullptr));
}

void answer(JSCValue* done, int status, const char* contentType, JSCValue* body) {
  JSCValue* result = jsc_value_function_call(done, G_TYPE_INT, status, G_TYPE_STRING, contentType, JSC_TYPE_VALUE, body,
                                             G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void answer_text(JSCValue* done, const std::string& text) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* body = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, text.size());
  if (!text.empty()) std::memcpy(jsc_value_typed_array_get_data(body, nullptr), text.data(), text.size());
  // Status 0: the call never reached the host or its answer was lost.
  answer(done, 0, "text/plain; charset=utf-8", body);
  g_object_unref(body);
}

// Bytes moved per turn of the main loop: a large answer or body is copied in
// pieces, so that the page's own work (a click, a frame) runs between them.
constexpr std::size_t kPieceBytes = 4u << 20;

// Runs `step` now and, while it asks for more, whenever the main loop has
// nothing else to do. WebKit's own sources (the page's timers and tasks, input,
// its messages) run at priorities below the default one: a piece queued at the
// default priority would run before all of them, each piece after the last,
// and hold the page for the whole copy.
template <typename Job>
void in_pieces(std::unique_ptr<Job> job) {
  if (!job->step()) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean { return static_cast<Job*>(data)->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      job.release(), [](gpointer data) { delete static_cast<Job*>(data); });
}

// An answer carried in the host's sealed file, read into the page's buffer a piece at a time.
struct AnswerReading {
  std::unique_ptr<PendingCall> call;
  WebKitUserMessage* reply;  // holds the descriptor and the content type
  int fd;
  gint32 status;
  const gchar* contentType;
  JSCValue* body;
  std::size_t size;
  std::size_t done = 0;

  ~AnswerReading() {
    g_object_unref(body);
    g_object_unref(reply);
    g_object_unref(call->done);
  }

  // False once the page has its answer.
  bool step() {
    const std::size_t piece = std::min(kPieceBytes, size - done);
    if (!read_at(fd, static_cast<std::uint8_t*>(array_data(body)) + done, piece, done)) {
      answer_text(call->done, "the host's answer ended before its size");
      return false;
    }
    done += piece;
    if (done < size) return true;
    answer(call->done, status, contentType, body);
    return false;
  }
};

// One copy, from the host's sealed file or the reply, into the page's buffer.
void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    answer_text(call->done, std::string("the host did not answer: ") + (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    g_object_unref(call->done);
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kAnswerType))) {
    answer_text(call->done, "the host's answer is not readable");
  } else {
    gint32 status = 0, fdIndex = -1;
    const gchar* contentType = nullptr;
    GVariant* inlineBody = nullptr;
    g_variant_get(parameters, "(i&s@ayh)", &status, &contentType, &inlineBody, &fdIndex);
    JSCContext* context = jsc_value_get_context(call->done);
    if (fdIndex < 0) {
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(inlineBody, &size, 1);
      JSCValue* body = answer_array(context, size, call->room);
      if (size) std::memcpy(array_data(body), data, size);
      answer(call->done, status, contentType, body);
      g_object_unref(body);
      g_variant_unref(inlineBody);
    } else {
      g_variant_unref(inlineBody);
      GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
      int fd = fds && fdIndex < g_unix_fd_list_get_length(fds) ? g_unix_fd_list_peek_fds(fds, nullptr)[fdIndex] : -1;
      struct stat info {};
      if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        answer_text(call->done, "the host's answer names a file it does not carry");
      } else {
        // The reading owns the call, the reply and the buffer from here on.
        auto size = static_cast<std::size_t>(info.st_size);
        JSCValue* body = answer_array(context, size, call->room);
        auto reading = std::unique_ptr<AnswerReading>(
            new AnswerReading{std::move(call), reply, fd, status, contentType, body, size});
        in_pieces(std::move(reading));
        return;
      }
    }
  }
  g_object_unref(reply);
  g_object_unref(call->done);
}

bool is_bytes(JSCValue* value) {
  return jsc_value_is_typed_array(value) && jsc_value_typed_array_get_type(value) == JSC_TYPED_ARRAY_UINT8;
}

// The body's pieces in order: one Uint8Array, or an array of them sent one
// after another, so that the page need not join them into one buffer first;
// nothing when the body is neither. The values stay referenced while they are copied.
std::optional<std::vector<JSCValue*>> body_parts(JSCValue* body) {
  if (is_bytes(body)) return std::vector<JSCValue*>{JSC_VALUE(g_object_ref(body))};
  if (!jsc_value_is_array(body)) return std::nullopt;
  JSCValue* length = jsc_value_object_get_property(body, "length");
  const auto count = static_cast<guint>(std::max(0, jsc_value_to_int32(length)));
  g_object_unref(length);
  std::vector<JSCValue*> parts;
  for (guint i = 0; i < count; ++i) {
    parts.push_back(jsc_value_object_get_property_at_index(body, i));
    if (is_bytes(parts.back())) continue;
    for (JSCValue* part : parts) g_object_unref(part);
    return std::nullopt;
  }
  return parts;
}

// A call on its way to the host: a small body goes inline in the message, a
// large one is copied into a sealed memory file a piece at a time first. The
// parts stay referenced until then, and reading their bytes pins their
// buffers in the engine: a page that lets one go meanwhile only gets a copy
// of it, so the bytes read here stay where they are.
struct BodySending {
  guint64 pageId;
  std::string command;
  GVariant* headers;
  JSCValue* done;
  std::size_t room;
  std::vector<JSCValue*> parts;
  std::vector<BytesPart> pieces;
  int fd = -1;
  std::size_t part = 0;
  std::size_t offset = 0;

  BodySending(guint64 pageId, const char* command, GVariant* headers, JSCValue* done, std::size_t room,
              std::vector<JSCValue*> parts)
      : pageId(pageId), command(command), headers(headers), done(done), room(room), parts(std::move(parts)) {
    for (JSCValue* value : this->parts) {
      gsize length = 0;
      const void* bytes = jsc_value_typed_array_get_data(value, &length);
      pieces.push_back({bytes, length});
    }
  }
  ~BodySending() {
    for (JSCValue* value : parts) g_object_unref(value);
    g_variant_unref(headers);
    g_object_unref(done);
    if (fd >= 0) close(fd);
  }

  std::size_t size() const {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size;
    return total;
  }

  void fail(const std::string& text) { answer_text(done, text); }

  void send_inline() {
    std::vector<std::uint8_t> body;
    body.reserve(size());
    for (const auto& piece : pieces)
      body.insert(body.end(), static_cast<const std::uint8_t*>(piece.data),
                  static_cast<const std::uint8_t*>(piece.data) + piece.size);
    send(body, nullptr);
  }

  // False once the call is sent or has failed.
  bool step() {
    std::size_t budget = kPieceBytes;
    while (part < pieces.size() && budget > 0) {
      const auto& [data, length] = pieces[part];
      const std::size_t piece = std::min(budget, length - offset);
      if (auto failure = append_to_memory_file(fd, static_cast<const std::uint8_t*>(data) + offset, piece)) {
        fail(*failure);
        return false;
      }
      budget -= piece;
      offset += piece;
      if (offset == length) ++part, offset = 0;
    }
    if (part < pieces.size()) return true;
    if (auto failure = seal_memory_file(fd)) {
      fail(*failure);
      return false;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    fd = -1;
    send({}, fds);
    g_object_unref(fds);
    return false;
  }

  void send(const std::vector<std::uint8_t>& inlineBody, GUnixFDList* fds) {
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, pageId);
    if (!page) return fail("the page is gone");
    static const std::uint8_t kNothing = 0;
    GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inlineBody.empty() ? &kNothing : inlineBody.data(),
                                               inlineBody.size(), 1);
    GVariant* parameters = g_variant_new("(s@a{ss}@ayh)", command.c_str(), headers, body, fds ? 0 : -1);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, parameters, fds);
    auto* pending = new PendingCall{JSC_VALUE(g_object_ref(done)), room};
    webkit_web_page_send_message_to_view(page, message, nullptr, answered, pending);
  }
};

// __quilloryHost.call(command, headers, body, done[, room]): done(status, contentType, body),
// the answer's buffer having `room` free bytes before it.
void call_host(GPtrArray* arguments, gpointer data) {
  const auto pageId = static_cast<guint64>(GPOINTER_TO_SIZE(data));
  auto** values = reinterpret_cast<JSCValue**>(arguments->pdata);
  // Without a function to answer there is no one to tell: the caller's mistake is thrown.
  if ((arguments->len != 4 && arguments->len != 5) || !jsc_value_is_function(values[3]))
    return jsc_context_throw(jsc_context_get_current(), "__quilloryHost.call takes (command, headers, body, done[, room])");
  JSCValue* done = values[3];
  std::size_t room = 0;
  if (arguments->len == 5) {
    const double asked = jsc_value_is_number(values[4]) ? jsc_value_to_double(values[4]) : -1;
    if (!(asked >= 0 && asked <= static_cast<double>(kMaxRoom)) || asked != static_cast<double>(static_cast<std::size_t>(asked)))
      return answer_text(done, "the room before an answer is a whole number of bytes, at most " + std::to_string(kMaxRoom));
    room = static_cast<std::size_t>(asked);
  }
  auto given = jsc_value_is_string(values[0]) && jsc_value_is_object(values[1]) ? body_parts(values[2]) : std::nullopt;
  if (!given) return answer_text(done, "a call is (command, headers, Uint8Array body or an array of them, done)");
  std::vector<JSCValue*> parts = std::move(*given);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, pageId);
  auto release = [&parts] {
    for (JSCValue* part : parts) g_object_unref(part);
  };
  if (!page) {
    release();
    return answer_text(done, "the page is gone");
  }

  GVariantBuilder headers;
  g_variant_builder_init(&headers, G_VARIANT_TYPE("a{ss}"));
  // The host refuses headers past its bound; a call holding more is refused here, before it is sent.
  std::size_t headerBytes = 0;
  std::size_t headerCount = 0;
  if (gchar** names = jsc_value_object_enumerate_properties(values[1])) {
    for (gchar** name = names; *name && headerBytes <= kMaxHeaderBytes; ++name) {
      JSCValue* value = jsc_value_object_get_property(values[1], *name);
      gchar* text = jsc_value_to_string(value);
      headerBytes += std::strlen(*name) + (text ? std::strlen(text) : 0);
      ++headerCount;
      g_variant_builder_add(&headers, "{ss}", *name, text ? text : "");
      g_free(text);
      g_object_unref(value);
    }
    g_strfreev(names);
  }
  if (headerBytes > kMaxHeaderBytes || headerCount > kMaxMessageHeaders) {
    release();
    g_variant_builder_clear(&headers);
    return answer_text(done, headerBytes > kMaxHeaderBytes ? headers_too_large() : too_many_headers());
  }
  gchar* command = jsc_value_to_string(values[0]);
  auto sending = std::make_unique<BodySending>(pageId, command, g_variant_ref_sink(g_variant_builder_end(&headers)),
                                               JSC_VALUE(g_object_ref(done)), room, std::move(parts));
  g_free(command);
  if (sending->size() <= kInlineBytes) return sending->send_inline();
  auto file = new_memory_file();
  if (auto* failure = std::get_if<std::string>(&file)) return sending->fail(*failure);
  sending->fd = std::get<int>(file);
  in_pieces(std::move(sending));
}

bool is_own_page(WebKitFrame* frame) {
  const gchar* uri = webkit_frame_get_uri(frame);
  return webkit_frame_is_main_frame(frame) && uri && is_app_address(uri);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!is_own_page(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* binding = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* call = jsc_value_new_function_variadic(context, "call", G_CALLBACK(call_host),
                                                   GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE);
  jsc_value_object_define_property_data(binding, "call", JSC_VALUE_PROPERTY_CONFIGURABLE, call);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__quilloryHost", JSC_VALUE_PROPERTY_CONFIGURABLE, binding);
  g_object_unref(global);
  g_object_unref(call);
  g_object_unref(binding);
  g_object_unref(context);
}

}  // namespace
}  // namespace quillory

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  quillory::g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(quillory::window_object_cleared), nullptr);
}
