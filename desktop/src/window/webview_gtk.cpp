// The Linux backend of the web-view shell layer: GTK 3 windows with WebKitGTK 4.1 views, the
// application scheme served from memory, the page bridge through a script message handler, an
// ayatana-appindicator tray icon and libnotify notifications.
#ifndef _WIN32

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "window/icon_mark.h"
#include "window/webview.h"

namespace norvel::webview {
namespace {

// The bridge object every page of ours finds before its own scripts run.
constexpr const char* kBridgeScript =
    "window.__NORVEL__ = { post(text) { window.webkit.messageHandlers.norvel.postMessage(text); } };";

// WindowState and MenuItemData below hold pointers to the host before its class is defined.
class GtkHost;

// What the host remembers about one window. windows_ owns it through a unique_ptr, and its raw
// address is the data argument of the window's signal handlers, so the object must stay at one
// address for as long as GTK or WebKit can still call them.
struct WindowState {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  std::uint64_t page = 0;  // see Host::page_id
  // The last button press on the page, kept for a drag the page asks for a moment later.
  bool button_down = false;
  guint button = 0;
  // Screen coordinates of the press, the kind gtk_window_begin_move_drag takes.
  double root_x = 0, root_y = 0;
  guint32 press_time = 0;
  gint64 pressed_at = 0;  // monotonic microseconds
  // The three handlers are empty until set through the host; an empty close_handler lets the
  // window close.
  std::function<bool()> close_handler;
  std::function<void()> focus_lost_handler;
  std::function<void()> loaded_handler;
};

// One tray icon with its menu. trays_ owns it through a unique_ptr, and its address is the data of
// the "connection-changed" signal, so that handler has to be disconnected before the object goes.
struct TrayState {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  TrayOptions options;
  // Entries that can be chosen, each with its id; separators are left out. create_tray searches
  // this list for the "status" item.
  std::vector<std::pair<GtkWidget*, std::string>> items;
  bool shown = false;  // a tray host (StatusNotifierWatcher) has the icon registered
};

// The data of one menu item's "activate" signal. It names the tray by id instead of pointing at
// its TrayState, so an activation that arrives after the tray was removed finds nothing in trays_
// and is dropped.
struct MenuItemData {
  GtkHost* host;
  std::string tray_id;
  std::string entry_id;
};

// Keeps windows and trays in maps by label and id. GTK and WebKit call the free functions below,
// which find their way back here through the data pointer given when the signal was connected. The
// object hands out its own address in the same way, so it is neither copied nor moved and has to
// outlive the event loop.
class GtkHost final : public Host {
 public:
  explicit GtkHost(HostOptions options) : options_(std::move(options)) {}
  ~GtkHost() override;

  Result<void> init();

  Result<void> create_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) const override { return find(label) != nullptr; }
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void minimize(std::string_view label) override;
  void toggle_maximize(std::string_view label) override;
  void center(std::string_view label) override;
  void move_to(std::string_view label, int x, int y) override;
  void request_close(std::string_view label) override;
  void start_dragging(std::string_view label) override;
  bool is_visible(std::string_view label) const override;
  bool is_maximized(std::string_view label) const override;
  bool is_minimized(std::string_view label) const override;
  bool is_focused(std::string_view label) const override;
  void on_close_requested(std::string_view label, std::function<bool()> handler) override;
  void on_focus_lost(std::string_view label, std::function<void()> handler) override;
  void on_loaded(std::string_view label, std::function<void()> handler) override;
  void call_page(std::string_view label, const std::string& expression) override;
  std::uint64_t page_id(std::string_view label) const override {
    auto* w = find(label);
    return w ? w->page : 0;
  }
  void post(std::function<void()> task) override;
  std::optional<Monitor> monitor_at(double x, double y) const override;
  Result<void> create_tray(const TrayOptions& options) override;
  bool has_tray(std::string_view id) const override { return trays_.count(std::string(id)) != 0; }
  bool is_tray_shown(std::string_view id) const override {
    auto it = trays_.find(std::string(id));
    return it != trays_.end() && it->second->shown;
  }
  void remove_tray(std::string_view id) override;
  Result<void> notify(const std::string& title, const std::string& body) override;
  int run() override;
  void quit(int code) override;
  bool handed_over() const override { return handed_over_; }
  void withdraw() override;

  // Signal handlers (static trampolines below forward here).
  void serve(WebKitURISchemeRequest* request);
  void window_destroyed(WindowState* state);
  void menu_chosen(const std::string& tray_id, const std::string& entry_id);
  WebKitWebView* automation_view();
  bool owns_page(const WindowState* state) const;
  // One counter serves all windows and is raised before it is returned, so the first number is 1,
  // 0 stays free for "no such window", and a window made again under an old label never repeats an
  // earlier number.
  std::uint64_t new_page_id() { return ++last_page_; }
  const HostOptions& options() const { return options_; }

 private:
  // The single lookup behind the calls that take a label. An unknown label gives null, which those
  // calls turn into doing nothing, false or 0. The map's default comparison needs a std::string,
  // hence the copy.
  WindowState* find(std::string_view label) const {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // The closing slash is part of the prefix that owns_page compares: without it a host name that
  // merely begins with "localhost" would match too.
  std::string origin() const { return options_.scheme + "://localhost/"; }
  std::string icon_file();
  bool hand_over_if_running();

  HostOptions options_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WindowState>> windows_;
  std::map<std::string, std::unique_ptr<TrayState>> trays_;
  // Records stay here until the host is destroyed, even when their tray is removed, so a menu item
  // that lives on still points at valid data.
  std::vector<std::unique_ptr<MenuItemData>> menu_data_;
  // Empty until icon_file has written the image; run deletes the file after the loop.
  std::string icon_path_;
  GdkPixbuf* icon_ = nullptr;
  bool notify_ready_ = false;
  int exit_code_ = 0;
  bool running_ = false;
  bool gpu_ = true;  // see has_gpu_render_node
  std::uint64_t last_page_ = 0;
  GtkApplication* application_ = nullptr;  // set while this host owns the application id
  bool handed_over_ = false;
};

// ---- helpers -------------------------------------------------------------------------------------

// Draws the application icon at `size` pixels.
GdkPixbuf* draw_icon(int size) {
  // Cairo paints into a memory surface, and the pixbuf receives its own copy of the pixels, which
  // is why the surface can be destroyed before returning. The caller owns the returned reference.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  draw_mark(cr, size);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

// Whether the machine has a GPU that WebKit could composite with (a DRM render node). Without one,
// WebKit composites through software GL (llvmpipe), which on such a machine (a virtual machine, a
// desktop without GPU drivers) costs about 200 MB more in the web process and about twice the CPU of
// painting the page directly.
bool has_gpu_render_node() {
  // A missing or unreadable directory counts as no GPU. Render nodes have names such as
  // renderD128, so the prefix is enough to recognise one.
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  // The search leaves its loop with break instead of returning, so that the directory is closed on
  // both outcomes.
  g_dir_close(dir);
  return found;
}

// Decodes in a single pass, so decoded output is not decoded again: "%2541" becomes "%41", not
// "A". A '%' without two hex digits after it is kept as it stands, so "%zz" comes out unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. For "%41" the size is 3 and 0 + 2 < 3 holds; for "%4"
    // the size is 2, the test fails and the characters are copied literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter 'A'.
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment then steps past the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// ---- trampolines ---------------------------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkHost*>(self)->serve(request);
}

// Takes a message posted through the bridge object to the shell's request handler. It is dropped
// when the view does not show a page of the application scheme at that moment, when no handler is
// set, or when the value is not a string.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!state->host->owns_page(state) || !state->host->options().on_request) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  // The returned text is a new allocation owned here, so it is copied into a std::string and freed
  // before the handler runs.
  gchar* text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  g_free(text);
  // Copy what the handler needs: it may destroy this window.
  auto handler = state->host->options().on_request;
  // The caller is GLib, which is C code: an exception must not travel through its frames, so it
  // ends here with a line on stderr and the program goes on.
  try {
    handler(state->label, request);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "norvel: a page request failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "norvel: a page request failed\n");
  }
}

// Keeps the view on the application's own pages. Returning TRUE tells WebKit that the decision has
// been made here, FALSE leaves it to WebKit's default. Response decisions skip the block and take
// the default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string wanted = state->host->options().scheme + "://localhost/";
    // A null address is not ours. substr stops at the end of a shorter address, which then differs
    // from the prefix, so no separate length check is needed.
    bool ours = uri && std::string_view(uri).substr(0, wanted.size()) == wanted;
    // A request for a new window is refused even when its address is on our own scheme; an
    // ordinary navigation within the scheme falls through to the default.
    if (!ours || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows
}

// A committed load replaces the page: answers still due to the one before must not reach it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) state->page = state->host->new_page_id();
  // The page number was already changed at the commit, so a loaded handler that asks for page_id
  // gets the number of the page that has just loaded.
  if (event == WEBKIT_LOAD_FINISHED && state->loaded_handler) {
    auto handler = state->loaded_handler;  // it may replace itself or destroy this window
    handler();
  }
}

// Records the press for start_dragging. By the time the page's script asks for a drag, this GDK
// event is over, and its button, position and time could no longer be read from it.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // GDK reports a double click as an additional event of another type; just the plain presses are
  // recorded.
  if (event->type == GDK_BUTTON_PRESS) {
    state->button_down = true;
    state->button = event->button;
    state->root_x = event->x_root;
    state->root_y = event->y_root;
    state->press_time = event->time;
    state->pressed_at = g_get_monotonic_time();
  }
  // FALSE passes the event on to the web view; with TRUE the page would never get its mousedown.
  return FALSE;
}

// Connected to both the view and the window, so a release that reaches either one ends the chance
// to start a drag. A release of any button clears the flag.
gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<WindowState*>(data)->button_down = false;
  return FALSE;
}

// new_window_state carries the complete state and not just what changed, so both flags can be
// derived afresh from each event. They are what is_maximized, is_minimized and toggle_maximize
// read.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Reached from the system's close button and from request_close alike. TRUE stops GTK's default,
// which is to destroy the window; FALSE lets it go on, and the "destroy" signal then leads to
// window_destroyed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->close_handler && !state->close_handler()) return TRUE;  // kept
  return FALSE;  // GTK destroys the window
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WindowState*>(data)->focused = true;
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // Cleared before the handler runs, so a handler that asks is_focused gets false.
  state->focused = false;
  if (state->focus_lost_handler) {
    // Runs a copy, since the handler may put another one in its place while it is still executing.
    auto handler = state->focus_lost_handler;
    handler();
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->host->window_destroyed(state);
}

// The tray host registered the icon (it is shown) or went away (nobody shows it).
void on_tray_connection(AppIndicator*, gboolean connected, gpointer data) {
  // The signal reports later changes; create_tray reads the first value itself.
  static_cast<TrayState*>(data)->shown = connected != FALSE;
}

void on_menu_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<MenuItemData*>(data);
  item->host->menu_chosen(item->tray_id, item->entry_id);
}

// Answers a WebDriver session that asks for a view to drive with the one of the main window, or
// with null while there is none.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkHost*>(self)->automation_view();
}

// Describes the program to the new session and connects the signal through which the session asks
// for its view. The session keeps what it needs of the info, so the reference made here is given
// back.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Norvel");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// A later start's command line, handed over the session bus to the instance that owns the id.
int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Runs in the instance that owns the id, as the main loop delivers the bus message. The array is
  // a copy owned by this function, hence the g_strfreev.
  int count = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &count);
  std::vector<std::string> arguments;
  // Starts at 1 because hand_over_if_running puts the program's name at index 0: a start with
  // "--x" arrives as two entries and gives the handler one.
  for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  if (host->options().on_command_line) host->options().on_command_line(arguments);
  // Becomes the exit status that g_application_run returns in the start that handed over its
  // command line.
  return 0;
}

// Runs one task handed to post. G_SOURCE_REMOVE makes it run a single time, and GLib then calls
// free_posted to delete the heap copy.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// ---- GtkHost -------------------------------------------------------------------------------------

GtkHost::~GtkHost() {
  if (application_) g_object_unref(application_);
  // The members, trays_ among them, are destroyed after this body. The signals are therefore
  // disconnected first, or an indicator that something else still references could call back with
  // the address of a freed TrayState.
  for (auto& [id, tray] : trays_) {
    if (!tray->indicator) continue;
    g_signal_handlers_disconnect_by_data(tray->indicator, tray.get());
    g_object_unref(tray->indicator);
  }
  if (icon_) g_object_unref(icon_);
  // Paired with a notify_init that succeeded, whether in init or later in notify.
  if (notify_ready_) notify_uninit();
}

Result<void> GtkHost::init() {
  // Each JavaScript collection wakes one marking thread per processor in every web process. The
  // pages' heaps hold a few megabytes, which one marker goes through as fast, and the status window,
  // which refreshes its figures every two seconds, then wakes one thread instead of one per processor.
  // The web processes take their environment from this one, so it is set before GTK starts its
  // threads; a value the user set is kept.
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
  // The checking form returns false without a display, where gtk_init would end the process, so
  // the caller gets an error it can report.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  // Success here also covers a start that was handed over. It returns before the web context
  // exists, so the caller has to ask handed_over() before it makes a window.
  if (options_.unique && hand_over_if_running()) return success();
  // One drawing serves as the default window icon, the tray's image file and the picture in
  // notifications.
  icon_ = draw_icon(128);
  gtk_window_set_default_icon(icon_);
  g_set_application_name("Norvel");

  // The web view's own data and cache live in the folders the shell names.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options_.data_folder.empty() ? nullptr : options_.data_folder.c_str(),
      "base-cache-directory", options_.cache_folder.empty() ? nullptr : options_.cache_folder.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Chooses WebKit's most sparing use of caches. The pages come from this process through serve,
  // so loading one again costs no network traffic.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Looked up once; create_window reads the result for each view it makes, so this has to precede
  // the first window.
  gpu_ = has_gpu_render_node();

  // The scheme must be known to the context before the first view loads a page from it. This host
  // is the callback's data.
  webkit_web_context_register_uri_scheme(context_, options_.scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages of a custom scheme count as secure only when told so, and some web features are limited
  // to secure pages. The next line lets the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // A failure is not fatal to the start: notify tries again when a notification is wanted.
  notify_ready_ = notify_init("Norvel");
  return success();
}

// Takes the application id on the session bus. When another instance owns it, hands this start's
// command line to it, waits for its answer and tells so. A start that cannot reach the bus, or whose
// id is refused, runs alone.
bool GtkHost::hand_over_if_running() {
  // True tells init to stop, false to carry on as a normal start. An invalid id is sorted out
  // before GTK is given it.
  if (!g_application_id_is_valid(options_.app_id.c_str())) return false;
  // With this flag a later start's arguments reach the owner as a "command-line" signal instead of
  // being handled in the later process.
  application_ = gtk_application_new(options_.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    if (error) g_error_free(error);
    g_clear_object(&application_);
    return false;
  }
  // Not remote means this process is the first instance, or that there is no bus at all.
  // Registration succeeds in both cases, so the connection check below tells them apart.
  if (!g_application_get_is_remote(G_APPLICATION(application_))) {
    if (!g_application_get_dbus_connection(G_APPLICATION(application_))) {
      g_clear_object(&application_);  // no session bus: nothing to own
      return false;
    }
    // Connected before run starts the main loop that delivers such messages. application_ stays
    // set from here on, which is how withdraw knows that there is a name to give back.
    g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
    return false;
  }
  // argv points into these strings, so the list has to be complete before the first pointer is
  // taken: a later push_back could move the strings and leave the pointers dangling. The closing
  // null is not counted in the size passed on.
  std::vector<std::string> texts;
  texts.push_back(g_get_prgname() ? g_get_prgname() : "norvel");
  texts.insert(texts.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  (void)g_application_run(G_APPLICATION(application_), static_cast<int>(texts.size()), argv.data());
  // This start owns no name, so the application object goes at once and neither withdraw nor the
  // destructor has anything to do for it.
  g_clear_object(&application_);
  handed_over_ = true;
  return true;
}

// Answers one request of the application scheme by passing the decoded path to options_.server.
// Each way out finishes the request, with either an error or a response; an unfinished one would
// leave the page waiting.
void GtkHost::serve(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = percent_decode(raw_path ? raw_path : "/");
  std::optional<Response> answer;
  // A server that throws a std::exception is treated like one that has no answer, so the request
  // fails as not found and the exception does not reach WebKit's C code.
  try {
    if (options_.server) answer = options_.server(path);
  } catch (const std::exception&) {
    answer.reset();
  }
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    // WebKit keeps its own copy of the error, so this one is freed here.
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the body. WebKit reads the stream after this function has returned, when
  // `answer` no longer exists, so the stream must not refer to the string itself.
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps repeated names: two entries with the same name both reach the page, where a
  // replace would leave the last one.
  for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references by now; these three calls give back the ones made above.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Judges by the address the view has at this moment, not by the page it was created with. Both
// directions of the bridge ask it: on_script_message before accepting a text, call_page before
// running an expression. A view without an address yet belongs to no page of ours.
bool GtkHost::owns_page(const WindowState* state) const {
  const char* uri = webkit_web_view_get_uri(state->view);
  std::string wanted = origin();
  return uri && std::string_view(uri).substr(0, wanted.size()) == wanted;
}

// Builds the window in a fixed order: adjusted size, state, script bridge, view, window, signals,
// load, and at the end the entry in windows_. A refusal comes before anything has been created.
Result<void> GtkHost::create_window(const WindowOptions& requested) {
  // Without this check the assignment at the end would delete the state of a living window while
  // its signals still point at it.
  if (find(requested.label)) return make_error("a window labelled " + requested.label + " already exists");
  // The web view zooms its page by the screen's font resolution over 96 dpi (the text scaling).
  WindowOptions options = requested;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    // GDK gives -1 when no resolution is set, which the dpi > 0 test below turns into no scaling.
    double dpi = gdk_screen_get_resolution(screen);
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; the first one then stands in.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor && dpi > 0) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      // At 144 dpi the scale is 144 / 96 = 1.5. A window of 1180 x 760 that follows the text scale
      // asks for 1770 x 1140, and in a work area of 1920 x 1080 it gets 1770 x 1080.
      fit_to_text_scale(options, dpi / 96.0, area.width, area.height);
    }
  }
  auto state = std::make_unique<WindowState>();
  state->host = this;
  state->label = options.label;
  // Gives the window a number before any load has committed. For the first window this is 1, and
  // its first committed page makes it 2.
  state->page = new_page_id();

  state->content = webkit_user_content_manager_new();
  // A list ended by null. The script is injected only into addresses that match its one pattern,
  // so other pages do not get the bridge object.
  const char* allow[] = {nullptr, nullptr};
  std::string pattern = options_.scheme + "://*/*";
  allow[0] = pattern.c_str();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(state->content, script);
  webkit_user_script_unref(script);
  // This name has to agree with messageHandlers.norvel in kBridgeScript and with the detail after
  // "::" in the signal name below; a mismatch would lose the messages without an error.
  webkit_user_content_manager_register_script_message_handler(state->content, "norvel");
  g_signal_connect(state->content, "script-message-received::norvel", G_CALLBACK(on_script_message), state.get());

  // Only the main window's view can be driven, and only when automation was asked for; other
  // windows stay ordinary even in a test run.
  bool automated = options_.automation && options.label == options_.main_label;
  // These properties can be set only while the view is being constructed, hence g_object_new with
  // all of them at once.
  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             state->content, "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_enable_developer_extras(settings, options_.automation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!gpu_) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // GDK wants each colour part from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. The view gets
  // this colour here and the window gets the same one through CSS below, so neither shows another
  // colour before the page paints.
  GdkRGBA background{options.background.red / 255.0, options.background.green / 255.0,
                     options.background.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(state->view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
  // GTK shrinks a window that cannot be resized to what its content asks for and ignores the
  // default size, so the size is set as a request as well.
  if (!options.resizable) gtk_widget_set_size_request(window, options.width, options.height);
  // One minimum is enough to set the hint; the other then stays 0, which limits nothing.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), options.skip_taskbar);
  if (options.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  char css_text[96];
  // Each part is printed as exactly two hex digits, red 18 as "12", so the text has a fixed length
  // of 37 characters and fits the buffer.
  std::snprintf(css_text, sizeof css_text, "window { background-color: #%02x%02x%02x; }", options.background.red,
                options.background.green, options.background.blue);
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  // Added to this window's own style context and not to the screen, so that each window keeps its
  // own background. The context holds a reference, which lets the one made here go.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));

  // The signals are connected before the load starts, so none of its events is missed. They carry
  // the bare address of the state, which the later move into windows_ does not change, because
  // only the unique_ptr moves.
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
  g_signal_connect(state->view, "create", G_CALLBACK(on_create_view), state.get());
  g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  g_signal_connect(state->view, "button-press-event", G_CALLBACK(on_button_press), state.get());
  g_signal_connect(state->view, "button-release-event", G_CALLBACK(on_button_release), state.get());
  g_signal_connect(window, "button-release-event", G_CALLBACK(on_button_release), state.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), state.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), state.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), state.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state.get());

  std::string page = options.page;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  webkit_web_view_load_uri(state->view, (origin() + page).c_str());

  // The view is marked visible even if its window stays hidden, so that a later show of the window
  // alone is enough to bring up both.
  gtk_widget_show(GTK_WIDGET(state->view));
  if (options.visible) {
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
  } else {
    // Creates the native window without showing it. The page loads meanwhile, and focus finds a
    // surface to take the server time from.
    gtk_widget_realize(window);
  }
  // From here on the calls that take a label can find the window, so handlers such as
  // on_close_requested can be set once this function has returned.
  windows_[options.label] = std::move(state);
  return success();
}

// Runs from the "destroy" signal. The label is free again as soon as this returns, while the state
// itself is deleted a little later.
void GtkHost::window_destroyed(WindowState* state) {
  std::string label = state->label;
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The state stays alive until the loop is idle: signal handlers of this window may still run.
  WindowState* owned = it->second.release();
  // The entry had to be released first, or erasing it would delete the state at once. From here
  // find no longer returns this window, although its state still exists.
  windows_.erase(it);
  // The low priority puts the deletion behind events and posted tasks that are already waiting in
  // the loop.
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer p) -> gboolean { delete static_cast<WindowState*>(p); return G_SOURCE_REMOVE; },
                  owned, nullptr);
  // Losing the main window ends the loop even if other windows are still open.
  if (label == options_.main_label) quit(0);
}

void GtkHost::show(std::string_view label) {
  if (auto* w = find(label)) gtk_widget_show(w->window);
}
void GtkHost::hide(std::string_view label) {
  // The window, its page and its handlers stay in place, so show brings the same page back without
  // a new load.
  if (auto* w = find(label)) gtk_widget_hide(w->window);
}
void GtkHost::focus(std::string_view label) {
  auto* w = find(label);
  if (!w) return;
  // Gives GDK_CURRENT_TIME when no input event is being handled.
  guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  // Outside an input event (a later start's request, say) the window manager would take a request
  // without a time as one that may not steal the focus: the X server's time stands in for the event.
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (time == GDK_CURRENT_TIME && surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
#endif
  gtk_window_present_with_time(GTK_WINDOW(w->window), time);
}
void GtkHost::unminimize(std::string_view label) {
  if (auto* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
}
void GtkHost::minimize(std::string_view label) {
  if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
}
void GtkHost::toggle_maximize(std::string_view label) {
  auto* w = find(label);
  if (!w) return;
  // Decides by the state that the window manager last reported through on_window_state, not by the
  // last request made here.
  if (w->maximized) gtk_window_unmaximize(GTK_WINDOW(w->window));
  else gtk_window_maximize(GTK_WINDOW(w->window));
}
// Centres in the work area of the primary monitor, or of the first one when none is primary,
// whichever monitor the window is on now.
void GtkHost::center(std::string_view label) {
  auto* w = find(label);
  if (!w) return;
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  // The area's own origin is added because panels can shift it. An area at y = 30 that is 1050
  // high puts a window 600 high at 30 + (1050 - 600) / 2 = 255.
  gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}
void GtkHost::move_to(std::string_view label, int x, int y) {
  auto* w = find(label);
  if (!w) return;
  // GTK places windows in logical pixels while callers give physical ones: at a scale of 2, x =
  // 1500 becomes 750. The division drops a remainder.
  int scale = gtk_widget_get_scale_factor(w->window);
  if (scale < 1) scale = 1;
  gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
}
void GtkHost::request_close(std::string_view label) {
  // Goes the way of the system's close button, through "delete-event" and on_delete, so
  // close_handler is asked. Destroying the widget directly would pass it by.
  if (auto* w = find(label)) gtk_window_close(GTK_WINDOW(w->window));
}
void GtkHost::start_dragging(std::string_view label) {
  auto* w = find(label);
  // Only the press that the page's mousedown came from: a release the view swallowed must not let a
  // later request start a drag with no button held.
  if (!w || !w->button_down || g_get_monotonic_time() - w->pressed_at > 2 * G_USEC_PER_SEC) return;
  // One press starts at most one drag. The window manager takes over the pointer from here, so the
  // release may never reach our handlers to clear the flag.
  w->button_down = false;
  // Button, position and time are those of the recorded press, since the request comes from a page
  // message and no button event is at hand.
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(w->button), static_cast<gint>(w->root_x),
                             static_cast<gint>(w->root_y), w->press_time);
}
bool GtkHost::is_visible(std::string_view label) const {
  auto* w = find(label);
  // Tells whether the window has been shown rather than hidden; a minimised window still counts as
  // visible.
  return w && gtk_widget_get_visible(w->window);
}
bool GtkHost::is_maximized(std::string_view label) const {
  auto* w = find(label);
  return w && w->maximized;
}
bool GtkHost::is_minimized(std::string_view label) const {
  auto* w = find(label);
  return w && w->minimized;
}
bool GtkHost::is_focused(std::string_view label) const {
  auto* w = find(label);
  return w && w->focused;
}
void GtkHost::on_close_requested(std::string_view label, std::function<bool()> handler) {
  // A handler for an unknown label is dropped without notice, so it has to be set after
  // create_window. Setting another one replaces the first; the same holds for the two functions
  // below.
  if (auto* w = find(label)) w->close_handler = std::move(handler);
}
void GtkHost::on_focus_lost(std::string_view label, std::function<void()> handler) {
  if (auto* w = find(label)) w->focus_lost_handler = std::move(handler);
}
void GtkHost::on_loaded(std::string_view label, std::function<void()> handler) {
  if (auto* w = find(label)) w->loaded_handler = std::move(handler);
}

// The owns_page check keeps an expression meant for our page from running in anything else the
// view might show. The call does not wait, and the result or a script error is not reported back,
// as no callback is given.
void GtkHost::call_page(std::string_view label, const std::string& expression) {
  auto* w = find(label);
  if (!w || !owns_page(w)) return;
  webkit_web_view_evaluate_javascript(w->view, expression.data(), static_cast<gssize>(expression.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::post(std::function<void()> task) {
  // GLib allows adding a source from any thread, and sources of equal priority run in the order
  // they were added. The task lives on the heap because the caller returns before it runs;
  // free_posted deletes it even if the source is removed without running.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

std::optional<Monitor> GtkHost::monitor_at(double x, double y) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    // GDK gives geometry in logical pixels, so each monitor is multiplied by its own scale: one at
    // (1920, 0) of 1280 x 720 with scale 2 covers (3840, 0) and 2560 x 1440.
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    double scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m{area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale};
    // The right and lower edges are excluded, so a point on a shared edge belongs to one monitor:
    // with a first monitor 1920 wide, x = 1919 is on it and x = 1920 is on its neighbour.
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return m;
  }
  return std::nullopt;
}

// Writes the drawn icon to a file, since the indicator is given a path and not a pixbuf. The
// result is empty on failure, and nothing is remembered then, so the next call tries again.
std::string GtkHost::icon_file() {
  if (!icon_path_.empty()) return icon_path_;
  std::string dir = std::string(g_get_user_runtime_dir()) + "/" + options_.app_id;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
  // The process id keeps two running instances from overwriting or deleting each other's image.
  std::string path = dir + "/tray-" + std::to_string(getpid()) + ".png";
  if (!gdk_pixbuf_save(icon_, path.c_str(), "png", nullptr, nullptr)) return {};
  icon_path_ = path;
  return icon_path_;
}

Result<void> GtkHost::create_tray(const TrayOptions& options) {
  // An existing icon counts as success and keeps its old menu and handlers; new options take
  // effect only after remove_tray.
  if (has_tray(options.id)) return success();
  std::string icon = icon_file();
  if (icon.empty()) return make_error("the tray icon image could not be written");
  auto tray = std::make_unique<TrayState>();
  tray->options = options;
  tray->indicator = app_indicator_new(("norvel-" + options.id + "-" + std::to_string(getpid())).c_str(),
                                      icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return make_error("the tray icon could not be created");
  app_indicator_set_title(tray->indicator, options.tooltip.c_str());
  tray->menu = gtk_menu_new();
  for (const auto& entry : options.menu) {
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    // Separators get neither a record nor a handler, as there is nothing to choose.
    if (!entry.id.empty()) {
      // Held by unique_ptr so that the address given to the signal stays valid when the vector
      // grows and moves its elements.
      menu_data_.push_back(std::make_unique<MenuItemData>(MenuItemData{this, options.id, entry.id}));
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), menu_data_.back().get());
      tray->items.emplace_back(item, entry.id);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  gtk_widget_show_all(tray->menu);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  // The indicator has no primary-click callback: its secondary activation (middle click) runs the
  // "status" entry, the one the icon's click opens on other platforms.
  for (auto& [item, id] : tray->items) {
    if (id == "status") app_indicator_set_secondary_activate_target(tray->indicator, item);
  }
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The host registers the icon over the session bus later, or never when the desktop has none.
  g_signal_connect(tray->indicator, "connection-changed", G_CALLBACK(on_tray_connection), tray.get());
  gboolean connected = FALSE;
  // The signal connected above tells of changes only, so a connection that already exists is read
  // here once.
  g_object_get(tray->indicator, "connected", &connected, nullptr);
  tray->shown = connected != FALSE;
  trays_[options.id] = std::move(tray);
  return success();
}

void GtkHost::remove_tray(std::string_view id) {
  auto it = trays_.find(std::string(id));
  if (it == trays_.end()) return;
  // Passive takes the icon off the desktop. The signal is then disconnected before the erase below
  // frees the TrayState it points at.
  app_indicator_set_status(it->second->indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_signal_handlers_disconnect_by_data(it->second->indicator, it->second.get());
  g_object_unref(it->second->indicator);
  trays_.erase(it);
}

void GtkHost::menu_chosen(const std::string& tray_id, const std::string& entry_id) {
  auto it = trays_.find(tray_id);
  if (it == trays_.end() || !it->second->options.on_menu) return;
  // The handler may remove this very tray, which destroys the stored function, so a copy is run.
  auto handler = it->second->options.on_menu;
  handler(entry_id);
}

Result<void> GtkHost::notify(const std::string& title, const std::string& body) {
  // Makes up for a notify_init that failed at the start.
  if (!notify_ready_) notify_ready_ = notify_init("Norvel");
  if (!notify_ready_) return make_error("notifications are not available");
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  if (icon_) notify_notification_set_image_from_pixbuf(note, icon_);
  GError* error = nullptr;
  bool shown = notify_notification_show(note, &error);
  // Gives up the local object only; a notification already on the screen stays there.
  g_object_unref(note);
  if (!shown) {
    // The message belongs to the error, so it is copied before the error is freed.
    std::string text = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    return make_error(text);
  }
  return success();
}

WebKitWebView* GtkHost::automation_view() {
  auto* w = find(options_.main_label);
  return w ? w->view : nullptr;
}

int GtkHost::run() {
  running_ = true;
  // Blocks until quit is called, by the program or by window_destroyed for the main window.
  gtk_main();
  running_ = false;
  // The tray image is needed only while the program runs; the file exists only if a tray was
  // created.
  if (!icon_path_.empty()) g_remove(icon_path_.c_str());
  return exit_code_;
}

void GtkHost::quit(int code) {
  exit_code_ = code;
  // gtk_main_quit is valid only inside a running loop. Without one the call just records the code.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkHost::withdraw() {
  for (auto& [label, window] : windows_) gtk_widget_hide(window->window);
  // The ids are gathered first because remove_tray erases from trays_, which would invalidate the
  // iterator of a loop running over the map.
  std::vector<std::string> trays;
  for (auto& [id, tray] : trays_) trays.push_back(id);
  for (const auto& id : trays) remove_tray(id);
  // The loop has ended and no longer sends queued requests, so the hiding has to be pushed to the
  // display here.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  if (application_) {
    // GApplication keeps its name until the process ends: a start meanwhile would hand its command
    // line to an instance that no longer answers. Giving the name back lets it run afresh.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_))) {
      // Waits for the answer for at most 5000 milliseconds, so a silent bus cannot hold up the
      // exit for longer. A failure is ignored and gives null.
      GVariant* released = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", options_.app_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (released) g_variant_unref(released);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }
  // Removing the tray icons sent their last messages on the bus; they leave before the program waits.
  if (trays.empty()) return;
  // Returns the process's shared session connection. A null result means there is no bus left to
  // flush; otherwise the extra reference is given back.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(session, nullptr, nullptr);
    g_object_unref(session);
  }
}

}  // namespace

Result<std::unique_ptr<Host>> create_host(HostOptions options) {
  auto host = std::make_unique<GtkHost>(std::move(options));
  // On failure the unique_ptr destroys the half-built host, so the destructor has to cope with
  // members that were never set. A start handed over to another instance is no failure: the caller
  // gets a host whose handed_over() is true.
  if (auto ready = host->init(); !ready) return Error{ready.error()};
  return std::unique_ptr<Host>(std::move(host));
}

}  // namespace norvel::webview

#endif  // !_WIN32
