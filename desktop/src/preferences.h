// The shell's two user settings, kept in "settings.json" in the application configuration folder.
// Main thread (the light commands get_settings and set_settings and the set-up step).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "result.h"

namespace norvel::preferences {

struct Settings {
  bool onboarding_done = false;
  bool tray = true;

  static constexpr std::string_view json_name = "Settings";
  // Missing keys take their defaults; a key given twice or a value that is not a boolean (null
  // included) is invalid. Also read from an array of at most two booleans in key order.
  static Settings read_json(json::Object& object);
  bool operator==(const Settings&) const = default;
};
void to_json(json::Value& json, const Settings& settings);

// "settings.json" in the shell's configuration folder (folders::settings_file), or nothing.
std::optional<std::filesystem::path> path();
// The settings of the text; the defaults when it is invalid.
Settings parse(std::string_view text);
// The file's text: two-space indentation, keys in order, no final line break.
std::string text(const Settings& settings);
// The program never writes a settings file near this size; a larger one is damaged.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The stored settings; the defaults when the file is missing, unreadable, larger than kMaxFileBytes
// or invalid. Never fails and never creates anything.
Settings load();
// Replaces the file whole through a temporary file in its folder, creating the folder, under the
// file's lock that other running instances respect (a state_store cycle, refused when it cannot keep
// them out); whatever stands at the file's name is replaced, never opened. A damaged file (a
// regular file that load would not read) is first copied aside as "settings.json.bad". Fails with
// "No se encontró la carpeta de configuración.", the lock's text or the system's error text,
// leaving the file as it was.
Result<void> save(const Settings& settings);

}  // namespace norvel::preferences
