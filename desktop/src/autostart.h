// Start at login, with no extra command-line arguments: on Linux an XDG autostart entry
// ("Norvel.desktop" in the autostart folder of the configuration folder, autostart_linux.cpp), on
// Windows the value "Norvel" of the current user's Run key (autostart_windows.cpp). Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace norvel::autostart {

// The path of the running program, which the entry or the value starts.
Result<std::string> program();
// The autostart entry's path (Linux), or nothing when the configuration folder is unknown.
std::optional<std::filesystem::path> entry_path();
// The entry's text for a program path.
std::string entry_text(const std::string& program);

Result<bool> is_enabled();
Result<void> enable();
Result<void> disable();

}  // namespace norvel::autostart
