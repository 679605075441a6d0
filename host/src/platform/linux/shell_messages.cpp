#include "platform/linux/shell_messages.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/bridge_message.h"
#include "core/navigation.h"
#include "core/task_pool.h"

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

// A reference to the message that is given up on the main thread, wherever it ends.
std::shared_ptr<WebKitUserMessage> hold_message(WebKitUserMessage* message) {
  return std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), [](WebKitUserMessage* m) {
    g_idle_add(
        [](gpointer p) {
          g_object_unref(static_cast<WebKitUserMessage*>(p));
          return G_SOURCE_REMOVE;
        },
        m);
  });
}

Reply reply_on_main_thread(std::shared_ptr<WebKitUserMessage> held) {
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

// Calls are decoded (headers and arguments read and parsed) on a thread of
// their own, so that a large or hostile call never stalls the window, one
// after another, so that they reach the bridge in the order they came. The
// bridge then takes them on the main thread, as every other event.
struct MessageServer {
  explicit MessageServer(CommandBridge& bridge) : bridge(bridge) {}
  CommandBridge& bridge;
  TaskPool decoding{1};
};

struct DecodedCall {
  CommandBridge* bridge;
  Request request;
  bool fromApp;
  Reply reply;
};

gboolean message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
  auto* server = static_cast<MessageServer*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool fromApp = uri && is_app_address(uri);
  auto held = hold_message(message);
  server->decoding.post([bridge = &server->bridge, held, fromApp] {
    // The parameters and descriptors stay the message's, which is held until this ends.
    GUnixFDList* list = webkit_user_message_get_fd_list(held.get());
    int count = 0;
    const int* fds = list ? g_unix_fd_list_peek_fds(list, &count) : nullptr;
    auto decoded = decode_message(webkit_user_message_get_parameters(held.get()), fds, count);
    Reply reply = reply_on_main_thread(held);
    if (auto* refusal = std::get_if<std::string>(&decoded)) return reply(Response::fail(*refusal));
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<DecodedCall> call(static_cast<DecodedCall*>(p));
          call->bridge->dispatch(std::move(call->request), call->fromApp, call->reply);
          return G_SOURCE_REMOVE;
        },
        new DecodedCall{bridge, std::get<Request>(std::move(decoded)), fromApp, std::move(reply)});
  });
  return TRUE;
}

}  // namespace

void load_web_extension(WebKitWebContext* context, const std::string& resourceFolder) {
  webkit_web_context_set_web_extensions_directory(context, (resourceFolder + "/web-extensions").c_str());
}

void serve_user_messages(WebKitWebView* view, CommandBridge& bridge) {
  // The server goes with the view, once the calls it was decoding have been passed on.
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(message_received), new MessageServer(bridge),
                        [](gpointer server, GClosure*) { delete static_cast<MessageServer*>(server); },
                        static_cast<GConnectFlags>(0));
}

}  // namespace quillory
