// The tray icon and the status window.
#include "window/tray.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "window/app_config.h"
#include "window/bridge.h"

namespace norvel::tray {
namespace {

int to_int(double value) {
  double rounded = std::round(value);  // halves away from zero
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

// The status window's first showing waits for its page: shown at once, the window would be an empty
// panel for as long as the page takes to load (about a second). A second click meanwhile calls the
// showing off, as it would hide a shown window.
struct PendingStatus {
  bool waiting = false;
  std::optional<std::pair<int, int>> place;
};

PendingStatus& pending_status() {
  static PendingStatus pending;  // main thread only
  return pending;
}

void present_status(webview::Host& host, const std::optional<std::pair<int, int>>& place) {
  if (place) host.move_to("status", place->first, place->second);
  else host.center("status");
  host.show("status");
  host.focus("status");
}

}  // namespace

std::optional<std::pair<int, int>> status_position(const webview::Monitor& m, double x, double y) {
  double w = 380 * m.scale, h = 520 * m.scale, margin = 12 * m.scale;
  if (m.width < w + 2 * margin || m.height < h + 2 * margin) return std::nullopt;
  double left = std::clamp(x - w / 2, m.x + margin, m.x + m.width - w - margin);
  double top = y > m.y + m.height / 2 ? y - h - margin : y + margin;
  top = std::clamp(top, m.y + margin, m.y + m.height - h - margin);
  return std::make_pair(to_int(left), to_int(top));
}

Result<void> set_visible(webview::Host& host, Bridge& bridge, bool show) {
  bool exists = host.has_tray(kId);
  if (exists && !show) host.remove_tray(kId);
  if (exists || !show) return success();
  webview::TrayOptions options;
  options.id = kId;
  options.tooltip = "Norvel";
  options.menu = {{"open", "Abrir Norvel"}, {"status", "Estado del equipo"}, {"scan", "Analizar"}, {"", ""},
                  {"quit", "Salir"}};
  webview::Host* h = &host;
  Bridge* b = &bridge;
  options.on_menu = [h, b](const std::string& id) {
    if (id == "status") toggle_status(*h, std::nullopt);
    else if (id == "open") show_main(*h, *b, false);
    else if (id == "scan") show_main(*h, *b, true);
    else if (id == "quit") h->quit(0);
  };
  options.on_click = [h](std::optional<std::pair<double, double>> position) { toggle_status(*h, position); };
  return host.create_tray(options);
}

bool close_main(webview::Host& host) {
  // The icon's presence at the moment of the close decides, not the settings file.
  if (!host.has_tray(kId) || !host.is_tray_shown(kId)) return true;
  host.hide("main");
  return false;
}

void show_main(webview::Host& host, Bridge& bridge, bool scan) {
  pending_status().waiting = false;
  if (host.has_window("status")) host.hide("status");
  if (!host.has_window("main")) return;
  host.unminimize("main");
  host.show("main");
  host.focus("main");
  if (scan) bridge.emit("main", "tray-scan", nullptr);
}

void toggle_status(webview::Host& host, std::optional<std::pair<double, double>> position) {
  PendingStatus& pending = pending_status();
  const bool created = !host.has_window("status");
  if (!created) {
    if (pending.waiting) {
      pending.waiting = false;
      return;
    }
    if (host.is_visible("status")) {
      host.hide("status");
      return;
    }
  } else {
    if (!host.create_window(config::status_window())) return;
    webview::Host* h = &host;
    host.on_focus_lost("status", [h] { h->hide("status"); });
  }
  std::optional<std::pair<int, int>> place;
  if (position) {
    if (auto monitor = host.monitor_at(position->first, position->second)) {
      place = status_position(*monitor, position->first, position->second);
    }
  }
  if (!created) {
    present_status(host, place);
    return;
  }
  // The window was just made and its page is loading: it shows once the page is there.
  pending = PendingStatus{true, place};
  webview::Host* h = &host;
  host.on_loaded("status", [h] {
    PendingStatus& now = pending_status();
    if (!now.waiting) return;
    now.waiting = false;
    present_status(*h, now.place);
  });
}

void show_status(webview::Host& host) {
  if (pending_status().waiting) return;
  if (host.has_window("status") && host.is_visible("status")) return;
  toggle_status(host, std::nullopt);
}

}  // namespace norvel::tray
