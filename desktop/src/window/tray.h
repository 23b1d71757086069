// The tray icon "norvel" with its menu, the status window beside the click, and bringing the main
// window forward (optionally asking its page to scan). Main thread.
#pragma once

#include <optional>
#include <utility>

#include "result.h"
#include "window/webview.h"

namespace norvel {
class Bridge;
}

namespace norvel::tray {

inline constexpr const char* kId = "norvel";

// Where the status window goes for a click at (x, y) on monitor `m`, physical pixels: beside the
// click, above it in the lower half of the monitor, inside the monitor by a margin; nothing when
// the monitor is too small (the window is then centred).
std::optional<std::pair<int, int>> status_position(const webview::Monitor& m, double x, double y);

// Creates the icon when `show` and it is absent, removes it when not `show` and it exists.
Result<void> set_visible(webview::Host& host, Bridge& bridge, bool show);
// The main window's close request: while the desktop shows the tray icon the window is only hidden
// (false: it stays); otherwise it closes (true), which ends the program, since a hidden window with
// no icon to bring it back would leave the program running out of reach.
bool close_main(webview::Host& host);
// Hides the status window, then un-minimises, shows and focuses the main window; with `scan` sends
// it "tray-scan".
void show_main(webview::Host& host, Bridge& bridge, bool scan);
// Hides a visible status window; otherwise creates it on first use, places it (centred without a
// position) and shows it. A window made by this call shows once its page has loaded, so that its
// first frame is the panel and not an empty window; a second call before that calls the showing off.
void toggle_status(webview::Host& host, std::optional<std::pair<double, double>> position);

// Shows the status window, centred, as `toggle_status` without a position does, unless it is shown
// or about to be: a later start that asks for it never hides it.
void show_status(webview::Host& host);

}  // namespace norvel::tray
