/*
 * Keeps a view's page alive across unexpected ends of its web process. restart_ended_web_process
 * ties a Watch to the view's termination signal, and the Watch is freed with that connection. Each
 * end is logged and counted by CrashLoop; in a loop giveUp gets crash_loop_text(). Otherwise the
 * view loads the address restarted_address derives from its current address and the start page.
 */
#include "platform/linux/shell_web_process.h"

#include <webkit2/webkit2.h>

#include <iostream>

#include "core/window_recovery.h"

namespace quillory {

namespace {

struct Watch {
  std::string start;
  std::function<void(const std::string&)> giveUp;
  CrashLoop loop;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory" : "it crashed or was killed";
}

void web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program ends it itself only on purpose.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* watch = static_cast<Watch*>(data);
  std::cerr << "Quillory: the window's web process ended: " << reason_text(reason) << std::endl;
  // Each end is counted with its time, and the answer says whether they form a loop.
  if (watch->loop.ended(CrashLoop::Clock::now())) {
    watch->giveUp(crash_loop_text());
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  // A view without an address gives "" to restarted_address.
  webkit_web_view_load_uri(view, restarted_address(uri ? uri : "", watch->start).c_str());
}

}  // namespace

void restart_ended_web_process(WebKitWebView* view, std::string start, std::function<void(const std::string&)> giveUp) {
  auto* watch = new Watch{std::move(start), std::move(giveUp), {}};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(web_process_ended), watch,
                        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

}  // namespace quillory
