// The web-view shell layer: the one narrow interface between the desktop shell and the platform's
// windows, web views, tray icon and notifications. The Linux backend (GTK 3 + WebKitGTK 4.1,
// webview_gtk.cpp) implements it; a Windows backend (Win32 + WebView2) implements the same class.
//
// Everything here runs on the main thread (the thread that calls `run`) unless it says "any thread".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace norvel::webview {

struct Rgb {
  unsigned char red = 0, green = 0, blue = 0;
};

// A window that shows one page of the application's own scheme.
struct WindowOptions {
  std::string label;          // "main", "status"
  std::string title;
  std::string page;           // path on the application scheme, fragment allowed: "index.html#status"
  int width = 800;            // inner size, logical pixels
  int height = 600;
  int min_width = 0;          // 0: no minimum
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;      // false: no system title bar or frame (the page draws its own)
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;        // shown (and focused) as soon as it is created
  bool centered = true;
  Rgb background;             // painted before the page draws
  bool follows_text_scale = false;  // grows with the desktop's text scaling (fit_to_text_scale)
};

// The desktop's text scaling (GDK_DPI_SCALE, the desktop's "text scaling factor") zooms the whole
// page: at 1.5 a window of 1180 x 760 holds a page of only 786 x 506 CSS pixels, below the size its
// layout is made for. A window that follows the text scale opens that much larger, and its minimum
// grows alike, both kept within the work area of the screen it opens on (`area_width` x
// `area_height`, logical pixels). A scale of 1 or less, or an unknown work area, changes nothing.
inline void fit_to_text_scale(WindowOptions& w, double scale, int area_width, int area_height) {
  if (!w.follows_text_scale || !(scale > 1) || area_width <= 0 || area_height <= 0) return;
  auto grow = [scale](int size, int limit) {
    long scaled = static_cast<long>(size * scale + 0.5);
    return static_cast<int>(scaled < limit ? scaled : limit);
  };
  w.width = grow(w.width, area_width);
  w.height = grow(w.height, area_height);
  if (w.min_width > 0) w.min_width = grow(w.min_width, area_width);
  if (w.min_height > 0) w.min_height = grow(w.min_height, area_height);
}

// A monitor in physical pixels (the whole monitor, not its work area).
struct Monitor {
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

// A file answered to the web view for one request of the application scheme.
struct Response {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy
};

// Serves the application scheme: the request path ("/index.html", no query or fragment, already
// percent-decoded) to the answer, or nothing (the request fails). Called on the main thread.
using Server = std::function<std::optional<Response>(std::string_view path)>;

// A request posted by a page: the label of its window and the text it posted. Only pages of the
// application scheme in windows this host created reach it.
using RequestHandler = std::function<void(const std::string& label, const std::string& text)>;

struct TrayEntry {
  std::string id;    // empty: a separator
  std::string text;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayEntry> menu;
  std::function<void(const std::string& id)> on_menu;  // the chosen entry's id
  // The platform's primary click on the icon, with the click position in physical pixels when the
  // platform reports one.
  std::function<void(std::optional<std::pair<double, double>> position)> on_click;
};

struct HostOptions {
  std::string app_id;           // the application identifier
  std::string data_folder;      // the web view's own data folder (empty: the engine's default)
  std::string cache_folder;     // the web view's own cache folder (empty: the engine's default)
  std::string scheme;           // "norvel": pages load from norvel://localhost/...
  Server server;
  RequestHandler on_request;
  bool automation = false;      // allow a WebDriver session to drive the main window (tests only)
  std::string main_label;       // the window whose destruction ends the event loop
  // Own `app_id` on the session bus, so that a later start of the program in the same session hands
  // its command line to this one and ends (see Host::handed_over). Without a session bus the host
  // runs alone.
  bool unique = false;
  std::vector<std::string> arguments;  // this start's command line, without the program's name
  // A later start's command line, without the program's name, once this host owns the id.
  std::function<void(const std::vector<std::string>& arguments)> on_command_line;
};

class Host {
 public:
  virtual ~Host() = default;

  // Windows, by label. `create_window` refuses a label that already exists.
  virtual Result<void> create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void toggle_maximize(std::string_view label) = 0;
  virtual void center(std::string_view label) = 0;
  virtual void move_to(std::string_view label, int x, int y) = 0;  // physical pixels
  // As if the user closed it: the close handler decides whether it really closes.
  virtual void request_close(std::string_view label) = 0;
  // Starts moving the window with the pointer; only while a mouse button pressed on the page is down.
  virtual void start_dragging(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  virtual bool is_maximized(std::string_view label) const = 0;
  virtual bool is_minimized(std::string_view label) const = 0;
  virtual bool is_focused(std::string_view label) const = 0;

  // Called on a close request of the window (system close button, window manager, request_close):
  // returns true to let it close, false to keep it (the handler may hide it).
  virtual void on_close_requested(std::string_view label, std::function<bool()> handler) = 0;
  // Called when the window loses the keyboard focus.
  virtual void on_focus_lost(std::string_view label, std::function<void()> handler) = 0;
  // Called each time the window's page has finished loading (its scripts have run), also when the
  // load failed.
  virtual void on_loaded(std::string_view label, std::function<void()> handler) = 0;

  // Runs a plain call expression in the window's page (no eval: the page's policy forbids it).
  // Nothing happens when the window is gone.
  virtual void call_page(std::string_view label, const std::string& expression) = 0;
  // Names the page the window shows now: a new number whenever the window is created or commits a
  // new page load (a reload included), so an answer meant for an earlier page can be told apart.
  // 0 when there is no such window.
  virtual std::uint64_t page_id(std::string_view label) const = 0;

  // Any thread: runs `task` on the main thread, in the order posted.
  virtual void post(std::function<void()> task) = 0;

  // The monitor that contains a point given in physical pixels, or nothing.
  virtual std::optional<Monitor> monitor_at(double x, double y) const = 0;

  // The tray icon, by id (one per id).
  virtual Result<void> create_tray(const TrayOptions& options) = 0;
  virtual bool has_tray(std::string_view id) const = 0;
  // Whether the desktop shows the icon now. An icon can exist while nobody shows it: on a Linux
  // desktop without a tray host (no StatusNotifierWatcher on the session bus) until one appears.
  // The Windows notification area shows every icon added with Shell_NotifyIcon: true there.
  virtual bool is_tray_shown(std::string_view id) const = 0;
  virtual void remove_tray(std::string_view id) = 0;

  // A desktop notification; fails when no notification service answers.
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;

  // The event loop: returns the exit code given to `quit`, or 0 when the main window closed.
  virtual int run() = 0;
  virtual void quit(int code) = 0;

  // True when another running instance owns the application id and took this start's command
  // line: the host made no window and `run` must not be called.
  virtual bool handed_over() const = 0;
  // After `run`: hides every window, removes every tray icon and gives up the application id at
  // once, so that the program is gone for the user (and a new start runs afresh) while what it
  // still does finishes.
  virtual void withdraw() = 0;
};

// The platform's host. Call once, on the main thread, before anything else of this layer.
Result<std::unique_ptr<Host>> create_host(HostOptions options);

}  // namespace norvel::webview
