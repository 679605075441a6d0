/*
 * Builds and runs the GTK and WebKitGTK window that shows the program's interface, and claims the
 * program's single place on the session bus. shell_claim_instance starts GTK, registers the
 * application and starts a sandbox probe in the background. run_shell takes that probe and builds
 * a web context with a closed network, the app scheme served from the assets and the sandbox where
 * it is allowed. It then makes the window, or leaves window-making to an automation session, and
 * runs gtk_main. Callbacks reach the running shell through g_shell, which is set only while
 * run_shell runs. A recorded failure, a restart request or the last window closing ends the loop,
 * and run_shell turns that into its answer.
 */
#include "shell_gtk.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <memory>

#include "core/assets.h"
#include "core/navigation.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/shell_messages.h"
#include "platform/linux/shell_network.h"
#include "platform/linux/shell_web_process.h"
#include "platform/linux/web_sandbox.h"

namespace quillory {

namespace {


// State of one run_shell call, reached from callbacks through g_shell.
struct Shell {
  const ShellSetup* setup = nullptr;
  WebKitWebContext* webContext = nullptr;
  GtkWindow* mainWindow = nullptr;
  WebKitWebView* mainView = nullptr;
  // Raised by new_window and lowered by each window's destroy handler; reaching zero ends the
  // loop.
  int openWindows = 0;
  // Set by shell_request_restart; run_shell answers ShellExit::Restart when no failure was
  // recorded.
  bool restart = false;
  // Why the window cannot go on (its web process ends again and again).
  std::optional<std::string> failure;
};

// Points at run_shell's local Shell and is null outside it, so callbacks that may run late check
// it first.
Shell* g_shell = nullptr;
// Made by shell_claim_instance; run_shell refuses to start without it.
GtkApplication* g_application = nullptr;

// The app origin, a slash and the first configured window's page: a page "index.html" gives
// kAppOrigin followed by "/index.html". At least one window must be configured.
std::string start_address() {
  return std::string(kAppOrigin) + "/" + g_shell->setup->context->config.windows.front().page;
}

// A null address counts as no app page.
bool is_app_page(const char* uri) { return uri && is_app_address(uri); }

// Hands one of the interface's files to WebKit without a copy; `body` is
// freed once the page has read it.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime, Bytes body) {
  // The body moves to the heap; the GBytes points into its buffer and deletes it when its last
  // reference drops, which the response keeps alive past the unrefs at the end.
  auto* holder = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<Bytes*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  // The page reads a large answer straight into one buffer of this size.
  soup_message_headers_set_content_length(headers, static_cast<goffset>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // The references taken here are given up below once the request is finished.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A request whose full address is not an app page gets an empty 404, and an unknown asset gets a
// 404 with text. Otherwise the asset's body is moved, not copied, into the answer with its MIME
// type.
void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!path || !is_app_page(uri)) {
    finish(request, 404, "Not Found", "text/plain", {});
    return;
  }
  auto asset = load_asset(g_shell->setup->context->assets, path);
  if (!asset) {
    std::string text = "Not Found";
    finish(request, 404, "Not Found", "text/plain", Bytes(text.begin(), text.end()));
    return;
  }
  finish(request, 200, "OK", asset->mimeType, std::move(asset->body));
}

// Only navigation and new-window decisions are taken here; returning FALSE for the others leaves
// them to WebKit's default. Every decision taken here is either used or ignored, and TRUE marks it
// handled.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null address becomes "" for decide_navigation; a new-window request is flagged so it can be
  // told apart.
  switch (decide_navigation(uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case Navigation::Show:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::OpenExternally:
      // The address goes to the default application when a handler is set, and the view itself
      // still ignores the navigation below.
      if (g_shell->setup->openExternal) g_shell->setup->openExternal(uri);
      break;
    case Navigation::Refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null from "create" makes WebKit open no new view; new-window requests are settled in
// decide_policy instead.
GtkWidget* create_refused(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void apply_icon(GtkWindow* window) {
  const auto& icon = g_shell->setup->context->defaultWindowIcon;
  // No icon, or a zero or negative size, leaves the window's default icon.
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  // The data is read as 8-bit RGBA with packed rows, so each row is width*4 bytes: a 32-pixel-wide
  // icon has 128-byte rows.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                icon->width * 4);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// The automated flag both marks the view as driven by automation and turns on the developer
// extras. Each view gets the navigation filter, refused popups, the message server and a
// web-process watch.
WebKitWebView* new_web_view(bool automated) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell->webContext,
                                            "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, automated);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(create_refused), nullptr);
  serve_user_messages(view, *g_shell->setup->bridge);
  restart_ended_web_process(view, start_address(), [](const std::string& text) {
    // Only the first failure is kept, and nothing happens after run_shell has returned.
    if (!g_shell || g_shell->failure) return;
    g_shell->failure = text;
    // The loop is quit only when one runs, so a failure during set-up is just recorded.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
  return view;
}

// The configured sizes, cut to the monitor's work area (logical pixels): on a
// small or high-density screen the whole window, its minimum included, stays
// on the screen and the pages scroll inside it.
void size_to_work_area(GtkWindow* window, const WindowConfig& config) {
  // Copies, so the configuration itself stays unchanged.
  int width = config.width, height = config.height;
  int minWidth = config.minWidth, minHeight = config.minHeight;
  GdkDisplay* display = gdk_display_get_default();
  // The primary monitor, else the first monitor; with none, the configured sizes stand.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // For 1400x900 with a minimum of 1000x700, a 1280x720 work area gives a default of 1280x720
    // and keeps the minimum; an 800x600 work area gives 800x600 for both.
    if (area.width > 0 && area.height > 0) {
      width = std::min(width, area.width);
      height = std::min(height, area.height);
      minWidth = std::min(minWidth, area.width);
      minHeight = std::min(minHeight, area.height);
    }
  }
  gtk_window_set_default_size(window, width, height);
  GdkGeometry hints{};
  hints.min_width = minWidth;
  hints.min_height = minHeight;
  // Only the minimum-size hint is applied, to the window itself.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// Every window takes the first window's configuration, is counted in openWindows and loads the
// start page after it is shown.
GtkWindow* new_window(WebKitWebView* view) {
  const WindowConfig& config = g_shell->setup->context->config.windows.front();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  size_to_work_area(GTK_WINDOW(window), config);
  apply_icon(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the page (window.close, or a driver ending its session) closes its window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  ++g_shell->openWindows;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* closed, gpointer) {
                     // Clearing the main pointers keeps shell_send_channel, present_main_window
                     // and the dialogs away from a destroyed window.
                     if (GTK_WINDOW(closed) == g_shell->mainWindow) {
                       g_shell->mainWindow = nullptr;
                       g_shell->mainView = nullptr;
                     }
                     // The loop may have ended already: a restart destroys the window after it.
                     if (--g_shell->openWindows == 0 && gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, start_address().c_str());
  return GTK_WINDOW(window);
}


// Each view the driver asks for gets a window of its own. The first, or the next one after the
// main window has closed, becomes the main window that channel messages and dialogs use.
WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer) {
  WebKitWebView* view = new_web_view(true);
  GtkWindow* window = new_window(view);
  if (!g_shell->mainWindow) {
    g_shell->mainWindow = window;
    g_shell->mainView = view;
  }
  return view;
}

// The driver is told the product name and the package version, and later views are made on the
// session's request.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_shell->setup->context->config.productName.c_str());
  const PackageInfo& package = g_shell->setup->context->package;
  webkit_application_info_set_version(info, package.major, package.minor, package.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), nullptr);
}

// The page runs confined (namespaces of its own, none of the user's files in
// sight) wherever the system can make that; elsewhere it says why not. On X11
// WebKit hands the confined web process the X server's socket, and through it
// every window, the screen and the keyboard: that is said too.
void confine_web_content(WebKitWebContext* context, const std::optional<std::string>& refusal) {
  // With a refusal the sandbox stays off, and the reason is written to standard error.
  if (refusal) {
    std::cerr << "Quillory: the interface runs without its sandbox: " << *refusal << std::endl;
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The X11 note is written only when the default display is an X11 one.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    std::cerr << "Quillory: the interface runs confined except for the display: on X11 its web process reaches the X "
                 "server, and through it other windows, the screen and the keyboard"
              << std::endl;
}

// Another start of the program asked to be shown: this window comes to the front.
void present_main_window(GApplication*, gpointer) {
  // Both checks are needed: an activation can arrive before the window exists or after run_shell
  // has ended.
  if (g_shell && g_shell->mainWindow) gtk_window_present(g_shell->mainWindow);
}

// Gives the application's name on the session bus back before the loop ends
// for good, so a restarted program never finds its old self holding it.
void release_application_name() {
  // Without a bus connection or an id, nothing is released.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(g_application));
  const char* id = g_application_get_application_id(G_APPLICATION(g_application));
  if (!bus || !id) return;
  // The call waits for the bus daemon's answer, and any error or reply code is ignored.
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

}  // namespace

// Order: GTK first (a failure there returns its text), then the program name and the registration
// on the session bus. A remote registration means another instance owns the name.
std::variant<FirstInstance, RunsElsewhere, std::string> shell_claim_instance(const std::string& identifier,
                                                                             const std::string& bubblewrap) {
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot open the display";
    if (error) g_error_free(error);
    return text;
  }
  g_set_prgname(identifier.c_str());
  g_application = gtk_application_new(identifier.c_str(), static_cast<GApplicationFlags>(0));
  if (!g_application_register(G_APPLICATION(g_application), nullptr, &error)) {
    std::string text = std::string("cannot register the application: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return text;
  }
  if (g_application_get_is_remote(G_APPLICATION(g_application))) {
    // On a remote instance this activation reaches the first instance, whose present_main_window
    // brings its window forward.
    g_application_activate(G_APPLICATION(g_application));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(g_application)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return RunsElsewhere{};
  }
  g_signal_connect(g_application, "activate", G_CALLBACK(present_main_window), nullptr);
  // The probe runs on its own thread with the default dbus proxy path, and run_shell's get() waits
  // for it.
  return FirstInstance{std::async(std::launch::async, [bubblewrap] { return web_sandbox_refusal(bubblewrap); })};
}

std::shared_ptr<DialogBackend> shell_dialogs() {
  // The main window is read each time a dialog opens, so its parent is the current window or none.
  return std::make_shared<GtkDialogs>([] { return g_shell ? g_shell->mainWindow : nullptr; });
}

// Does nothing outside run_shell; otherwise the restart is marked before the loop is left.
void shell_request_restart() {
  if (!g_shell) return;
  g_shell->restart = true;
  gtk_main_quit();
}

// The script is built on the calling thread. The JSON is dumped compact, with non-ASCII escaped
// and invalid UTF-8 replaced rather than thrown on. Channel 3 with {"a":1} gives
// window.__quilloryChannel&&window.__quilloryChannel(3,{"a":1}).
void shell_send_channel(std::uint32_t channel, Json message) {
  // Only numbers and JSON made here reach the script, never text of the page's.
  auto* script = new std::string("window.__quilloryChannel&&window.__quilloryChannel(" + std::to_string(channel) +
                                 "," + message.dump(-1, ' ', true, Json::error_handler_t::replace) + ")");
  // The default main context runs the callback at once when the calling thread owns it; otherwise
  // it is queued there.
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        // Owning the script here frees it even when no view is left to run it.
        std::unique_ptr<std::string> script(static_cast<std::string*>(p));
        if (g_shell && g_shell->mainView)
          webkit_web_view_evaluate_javascript(g_shell->mainView, script->c_str(), static_cast<gssize>(script->size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      script);
}

// Needs the FirstInstance of shell_claim_instance. The network is closed on the data manager
// before the context exists. The sandbox is set and the scheme registered before any view is made,
// since WebKitGTK takes the sandbox setting only before its first web process starts.
std::variant<ShellExit, std::string> run_shell(const ShellSetup& setup, FirstInstance instance) {
  // An invalid future means the probe was never started or was already taken.
  if (!g_application || !instance.sandboxRefusal.valid()) return "the application was not registered";
  Shell shell;
  shell.setup = &setup;
  // Cleared again on every return below.
  g_shell = &shell;
  g_set_application_name(setup.context->config.productName.c_str());

  const std::string dataDir = setup.folders.webviewData;
  // An empty cache folder falls back to the data folder.
  const std::string cacheDir = setup.folders.webviewCache.empty() ? dataDir : setup.folders.webviewCache;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  close_network(data);
  shell.webContext = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // get() blocks until the background probe has ended.
  confine_web_content(shell.webContext, instance.sandboxRefusal.get());
  load_web_extension(shell.webContext, setup.folders.resource);
  // The app scheme is served by serve_scheme, and marked secure and CORS-enabled for the page's
  // own requests.
  webkit_web_context_register_uri_scheme(shell.webContext, kAppScheme, serve_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.webContext);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  if (setup.automation) {
    webkit_web_context_set_automation_allowed(shell.webContext, TRUE);
    g_signal_connect(shell.webContext, "automation-started", G_CALLBACK(automation_started), nullptr);
  } else {
    shell.mainView = new_web_view(false);
    shell.mainWindow = new_window(shell.mainView);
  }
  // The hook runs before the loop serves any request of the page.
  if (setup.setupHook) {
    if (auto failure = setup.setupHook()) {
      // On a failed hook the loop never runs.
      g_shell = nullptr;
      return "the setup hook failed: " + *failure;
    }
  }
  // Returns once the last window closes, a restart is asked for, or a failure is recorded.
  gtk_main();
  // The name goes back before the window is torn down, so a restarted program can register it.
  release_application_name();
  // A main window still open after a restart or failure is destroyed here; its destroy handler
  // lowers the count but quits nothing, since no loop runs.
  if (shell.mainWindow) gtk_widget_destroy(GTK_WIDGET(shell.mainWindow));
  g_object_unref(shell.webContext);
  g_shell = nullptr;
  // A failure wins over a restart request.
  if (shell.failure) return *shell.failure;
  return shell.restart ? ShellExit::Restart : ShellExit::Closed;
}

}  // namespace quillory
