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
    std::string failure;
    JSCValue* body = nullptr;
    if (fdIndex < 0) {
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(inlineBody, &size, 1);
      body = answer_array(context, size, call->room);
      if (size) std::memcpy(array_data(body), data, size);
    } else {
      GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
      int fd = fds && fdIndex < g_unix_fd_list_get_length(fds) ? g_unix_fd_list_peek_fds(fds, nullptr)[fdIndex] : -1;
      struct stat info {};
      if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = "the host's answer names a file it does not carry";
      } else {
        auto size = static_cast<std::size_t>(info.st_size);
        body = answer_array(context, size, call->room);
        if (!read_whole(fd, array_data(body), size)) {
          g_object_unref(body);
          body = nullptr;
          failure = "the host's answer ended before its size";
        }
      }
    }
    g_variant_unref(inlineBody);
    if (body) {
      answer(call->done, status, contentType, body);
      g_object_unref(body);
    } else {
      answer_text(call->done, failure);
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
  std::vector<BytesPart> pieces;
  std::size_t size = 0;
  for (JSCValue* part : parts) {
    gsize length = 0;
    const void* bytes = jsc_value_typed_array_get_data(part, &length);
    pieces.push_back({bytes, length});
    size += length;
  }
  GUnixFDList* fds = nullptr;
  gint32 fdIndex = -1;
  std::vector<std::uint8_t> inlineBody;
  if (size > kInlineBytes) {
    auto file = sealed_file_of(pieces);
    if (auto* failure = std::get_if<std::string>(&file)) {
      release();
      g_variant_builder_clear(&headers);
      g_free(command);
      return answer_text(done, *failure);
    }
    fds = g_unix_fd_list_new_from_array(&std::get<int>(file), 1);  // takes the descriptor
    fdIndex = 0;
  } else {
    inlineBody.reserve(size);
    for (const auto& piece : pieces)
      inlineBody.insert(inlineBody.end(), static_cast<const std::uint8_t*>(piece.data),
                        static_cast<const std::uint8_t*>(piece.data) + piece.size);
  }
  release();
  static const std::uint8_t kNothing = 0;
  GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inlineBody.empty() ? &kNothing : inlineBody.data(),
                                             inlineBody.size(), 1);
  GVariant* parameters = g_variant_new("(sa{ss}@ayh)", command, &headers, body, fdIndex);
  g_free(command);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, parameters, fds);
  if (fds) g_object_unref(fds);
  auto* pending = new PendingCall{JSC_VALUE(g_object_ref(done)), room};
  webkit_web_page_send_message_to_view(page, message, nullptr, answered, pending);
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
