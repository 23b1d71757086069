// Small system operations behind the shell's own commands: platform facts, restarting elevated,
// revealing a file and opening a system settings page. Each chooses the Windows or the Linux way by
// the platform the program runs on; every program is started with an argument vector.
#pragma once

#include <string>
#include <string_view>

#include "json.h"
#include "result.h"

namespace norvel::system_actions {

struct PlatformInfo {
  std::string os;         // the platform the program runs on: "windows", "linux", "macos"
  bool elevated = false;  // Windows: IsUserAnAdmin; Linux: the effective user is root
  bool can_elevate = false;
};
void to_json(json::Value& json, const PlatformInfo& info);

// Main thread (light commands).
PlatformInfo platform_info();
// Starts the running program again with administrator rights (Windows: the "runas" verb). Fails with
// "Windows no permitió abrir Norvel como administrador." there; elsewhere the program cannot do it.
Result<void> relaunch_elevated();
// Shows the path in the file manager; "Ese archivo ya no está ahí." when it is gone.
Result<void> reveal(const std::string& path);
// Opens an "ms-settings:" or "windowsdefender:" link; any other link, or one holding a space, a double
// quote, "|" or "&", fails with "Ese enlace no es de la configuración del sistema." and starts nothing.
Result<void> open_settings(const std::string& uri);
// True when open_settings accepts the link.
bool is_settings_link(std::string_view uri);

}  // namespace norvel::system_actions
