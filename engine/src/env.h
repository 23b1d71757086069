// The environment snapshot: the user's home folder, the process environment and the platform
// whose branch every engine operation takes. Built fresh for each operation and never changed
// afterwards, so any number of threads may read one at the same time.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"  // Platform is written and read through the record layer


namespace norvel {

// The platforms the engine knows, in this order. JSON: "macos", "windows", "linux".
enum class Platform { macos, windows, linux };

// "macos", "windows" or "linux".
std::string_view platform_name(Platform platform);
// The platform of that exact name (case counts), or nothing.
std::optional<Platform> platform_from_name(std::string_view name);

// The three texts in declaration order. This is the JSON form of Platform through the JSON record
// layer (json.h): written as its text; read strictly, refusing any other text with "unknown variant
// `x`, expected one of `macos`, `windows`, `linux`".
constexpr std::array<std::string_view, 3> json_names(Platform) { return {"macos", "windows", "linux"}; }

struct Env {
  std::filesystem::path home;                // "." when the system reports no home folder
  std::map<std::string, std::string> vars;   // on windows every name is upper case
  Platform platform = Platform::linux;

  // The snapshot of the running user on this machine, reporting the platform the program runs on
  // (windows on Windows, linux on Linux, macos on macOS). Reads the home folder and the process
  // environment through the platform layer. Never fails.
  static Env from_system();

  // A snapshot from parts (the engine's "new"): on windows every variable name is upper-cased
  // (full Unicode; of two names that become equal the first in map order stays); then the
  // platform's variables are added when absent: windows USERPROFILE = home; linux
  // XDG_CACHE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME below home. Existing values
  // are never changed.
  static Env make(Platform platform, std::filesystem::path home,
                  std::map<std::string, std::string> vars);

  // The home folder as text, invalid parts replaced by U+FFFD.
  std::string home_text() const;

  // The variable's value, or nothing when it is not set. On windows the name is upper-cased
  // first (lookups ignore case); elsewhere it is exact.
  std::optional<std::string_view> var(std::string_view name) const;

  // The pattern with "~" (alone or before "/"), "$NAME", "${NAME}" and "%NAME%" put in; nothing
  // when a variable it names is not set or a "${" is not closed. With `escape`, every put-in text
  // has its "*", "?", "[" and "]" wrapped as "[c]" so the glob matcher takes it literally; the
  // pattern's own text is never escaped.
  std::optional<std::string> expand(std::string_view pattern, bool escape) const;

  // The expanded leading part of the pattern that holds no wildcard ("*", "?" or "[" in a
  // "/"-separated piece stops it), as a path; nothing when that part names an unset variable.
  std::optional<std::filesystem::path> literal_base(std::string_view pattern) const;
};

}  // namespace norvel
