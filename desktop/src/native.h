// Small system operations behind the shell's commands: platform facts, restarting elevated,
// revealing a file, opening a system settings page, asking a program to quit, splitting a command
// line, and closing the applications a cleanup rule names. Each chooses the Windows or the Linux way
// by the platform the program runs on; every program is started with an argument vector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"
#include "result.h"

namespace norvel::native {

struct PlatformInfo {
  std::string os;          // the platform the program runs on: "windows", "linux", "macos"
  bool elevated = false;   // Windows: IsUserAnAdmin; Linux: the effective user is root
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

// Asks every process of that program (a name key, without ".exe") to close, without forcing it, and
// waits until the request has been made (Windows: taskkill /IM name.exe; Linux: SIGTERM). Blocks the
// caller; pool threads only.
void ask_to_quit(const std::string& name);

// Splits a command line into the program and its arguments (an msiexec "/I" becomes "/X").
std::pair<std::string, std::string> split_command(std::string_view line);

// Starts a registered uninstall command line through the system shell ("open", so an uninstaller
// that needs administrator rights shows the elevation prompt) and waits until the started program
// ends; success without waiting when the shell hands the command to a running program. Errors:
// "cancelled" when the user declined the prompt, else the system's text. An unquoted line without
// ".exe" whose first blank falls inside a path (the text before it names no file) is refused: it
// cannot be split into program and arguments safely. Blocks; pool threads only.
Result<void> run_uninstaller(const std::string& line);

// The name key of a program: trimmed, trailing ".exe" then ".EXE" removed, lower-cased.
std::string name_key(std::string_view name);

// Asks the running processes of an application that a cleanup rule names in `requires_closed` to
// close, waits up to 20 × 250 ms and gives how many of them ended. A name no rule lists fails with
// "Norvel no cierra «name»." and starts nothing. Pool threads only.
Result<std::uint64_t> close_app(const std::string& name, const std::vector<std::string>& requires_closed);

}  // namespace norvel::native
