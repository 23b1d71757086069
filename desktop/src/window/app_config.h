// The application's configuration: identity, the main and status windows, the pages' security
// policy and the application scheme. Fixed at build time; read once at start-up.
#pragma once

#include <string_view>

#include "folders.h"
#include "window/webview.h"

namespace norvel::config {

inline constexpr std::string_view product_name = folders::kProductName;
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = folders::kIdentifier;  // names the shell's folders
inline constexpr std::string_view package_name = "norvel-desktop";
inline constexpr std::string_view package_description = "Norvel for Windows and Linux";

// Pages load from norvel://localhost/...; the bridge answers only pages of this origin.
inline constexpr std::string_view scheme = "norvel";
inline constexpr std::string_view origin = "norvel://localhost";

// The policy of every page of the embedded front end, its connect-src closed with the origin of the
// shell's command channel.
inline constexpr std::string_view content_security_policy() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "connect-src ipc: norvel://localhost";
}

inline webview::WindowOptions main_window() {
  webview::WindowOptions w;
  w.label = "main";
  w.title = "Norvel";
  w.page = "index.html";
  w.width = 1180;
  w.height = 760;
  w.min_width = 980;
  w.min_height = 640;
  w.resizable = true;
  w.decorated = false;
  w.visible = true;
  w.centered = true;
  w.background = {7, 11, 30};
  w.follows_text_scale = true;
  return w;
}

inline webview::WindowOptions status_window() {
  webview::WindowOptions w;
  w.label = "status";
  w.title = "Norvel";
  w.page = "index.html#status";
  w.width = 380;
  w.height = 520;
  w.resizable = false;
  w.decorated = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.visible = false;
  w.centered = false;
  w.background = {7, 11, 30};
  return w;
}

}  // namespace norvel::config
