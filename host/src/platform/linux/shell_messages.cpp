#include "platform/linux/shell_messages.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/bridge_message.h"
#include "core/navigation.h"

namespace quillory {

namespace {

// WebKit wants the reply sent on the main thread; the bridge may answer on any.
struct PendingReply {
  WebKitUserMessage* message;
  Response response;
};

void send_reply(WebKitUserMessage* message, Response response) {
  MessageAnswer answer = encode_answer(std::move(response));
  GUnixFDList* fds = nullptr;
  if (answer.fd >= 0) fds = g_unix_fd_list_new_from_array(&answer.fd, 1);  // takes the descriptor
  WebKitUserMessage* reply = webkit_user_message_new_with_fd_list(kCallMessage, answer.parameters, fds);
  g_variant_unref(answer.parameters);
  if (fds) g_object_unref(fds);
  webkit_user_message_send_reply(message, reply);
}

Reply reply_on_main_thread(WebKitUserMessage* message) {
  auto held = std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), [](WebKitUserMessage* m) {
    g_idle_add(
        [](gpointer p) {
          g_object_unref(static_cast<WebKitUserMessage*>(p));
          return G_SOURCE_REMOVE;
        },
        m);
  });
  return [held](Response response) {
    g_object_ref(held.get());
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(p));
          send_reply(pending->message, std::move(pending->response));
          g_object_unref(pending->message);
          return G_SOURCE_REMOVE;
        },
        new PendingReply{held.get(), std::move(response)});
  };
}

gboolean message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
  auto* bridge = static_cast<CommandBridge*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool fromApp = uri && is_app_address(uri);
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  int count = 0;
  const int* fds = list ? g_unix_fd_list_peek_fds(list, &count) : nullptr;
  // The descriptors stay the message's: they close with it.
  auto decoded = decode_message(webkit_user_message_get_parameters(message), fds, count);
  Reply reply = reply_on_main_thread(message);
  if (auto* refusal = std::get_if<std::string>(&decoded)) {
    reply(Response::fail(*refusal));
    return TRUE;
  }
  bridge->dispatch(std::get<Request>(std::move(decoded)), fromApp, reply);
  return TRUE;
}

}  // namespace

void load_web_extension(WebKitWebContext* context, const std::string& resourceFolder) {
  webkit_web_context_set_web_extensions_directory(context, (resourceFolder + "/web-extensions").c_str());
}

void serve_user_messages(WebKitWebView* view, CommandBridge& bridge) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(message_received), &bridge);
}

}  // namespace quillory
