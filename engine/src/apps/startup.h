// Startup items: the programs the system starts at sign-in, listed from the platform's sources
// (Windows: the Run keys and the user's Startup folder with Explorer's approval lists; macOS: launch
// agents and daemons; Linux: XDG autostart entries, the user's overriding the system's), removed
// (a Run value deleted, any other entry's file moved to the Recycle Bin) and switched on and off
// through the tweak engine as a "startup:<id>" tweak.
//
// Nothing is kept between calls: removal and switching list again and find the entry by id. Any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "platform/registry.h"
#include "result.h"
#include "tweaks/results.h"  // the startup switch runs through the tweak engine
#include "tweaks/tweak.h"

namespace norvel::tweaks {
class Tweaks;
}

namespace norvel::apps {

// Where an entry is defined.
enum class StartupLocation {
  user_launch_agent,      // macOS ~/Library/LaunchAgents
  system_launch_agent,    // macOS /Library/LaunchAgents
  system_launch_daemon,   // macOS /Library/LaunchDaemons
  user_autostart,         // Linux $XDG_CONFIG_HOME/autostart (else ~/.config/autostart)
  system_autostart,       // Linux /etc/xdg/autostart
  registry_user_run,      // HKCU ...\CurrentVersion\Run
  registry_user_run_once, // HKCU ...\CurrentVersion\RunOnce
  registry_machine_run,   // HKLM ...\CurrentVersion\Run
  startup_folder,         // %APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup
};
constexpr std::array<std::string_view, 9> json_names(StartupLocation) {
  return {"user_launch_agent", "system_launch_agent", "system_launch_daemon", "user_autostart",
          "system_autostart", "registry_user_run", "registry_user_run_once", "registry_machine_run",
          "startup_folder"};
}

// One startup entry. JSON keys in field order, every key always written (absent values as null).
struct StartupItem {
  std::string id;                     // registry: hive\key\value name; files: the file's path
  std::string name;
  std::optional<std::string> label;   // macOS launch label
  std::optional<std::string> program; // the command line it starts
  std::optional<std::string> path;    // the defining file; null for registry entries
  StartupLocation location = StartupLocation::user_autostart;
  bool removable = false;
  bool needs_admin = false;
  std::optional<bool> run_at_load;
  std::optional<bool> keep_alive;
  std::optional<bool> enabled;        // null when the listing cannot tell
  std::optional<std::string> owner_app;
  bool toggleable = false;
};
void to_json(json::Value& j, const StartupItem& item);

// The reply of `startup`.
struct StartupReport {
  std::vector<StartupItem> items;
  std::uint64_t duration_ms = 0;
};
void to_json(json::Value& j, const StartupReport& report);

enum class RemoveStatus { removed, refused, failed };
constexpr std::array<std::string_view, 3> json_names(RemoveStatus) { return {"removed", "refused", "failed"}; }

// The reply of `startup_remove`; all four keys always written.
struct StartupRemoveReport {
  std::string id;
  RemoveStatus status = RemoveStatus::refused;
  std::optional<std::string> reason;  // "not_removable" with refused; "not_found" with removed
  std::optional<std::string> error;   // the failure's message with failed
};
void to_json(json::Value& j, const StartupRemoveReport& report);

// The entries of the platform, sorted (sort_items), with the time the listing took.
StartupReport startup(const Env& env);

// Lists again and removes the entry with this id (bytes): a user Run or RunOnce value is deleted,
// any other entry's file goes to the Recycle Bin once its name has been checked as a plain name
// directly inside its source folder. An id the listing lacks is already gone: "removed" with the
// reason "not_found", and nothing is touched. Refuses "not_removable".
StartupRemoveReport startup_remove(const Env& env, std::string_view id);

// The one-action tweak "startup:<id>" that switches the entry to `enabled` (true: starts at sign-in):
// an Explorer approval value (the 12 approval bytes, the off bytes stamped with `unix_seconds`) for
// the Run keys and the Startup folder, a launchd job for a user launch agent, an autostart entry for
// a Linux entry. Nothing for an entry that cannot be switched (not toggleable, RunOnce, system
// agents and daemons, a file entry without path, an agent without label).
std::optional<tweaks::Tweak> toggle_tweak(const StartupItem& item, bool enabled, std::uint64_t unix_seconds);
// The same stamped with the time now.
std::optional<tweaks::Tweak> toggle_tweak(const StartupItem& item, bool enabled);

// Lists again, finds the entry by id (bytes) and switches it through the tweak engine of the
// environment (without the built-in catalogue, which the switch does not use), without a restore
// point and dropping the engine's events. While the change journal holds the entry's tweak, a
// request for the state the entry had before its first switch undoes the tweak (the entry gets
// back exactly what it had); a request for the other state applies it, and the journal keeps the
// value from before the first switch. So an entry switched on elsewhere after Norvel switched it
// off goes off again when asked to. An id the listing lacks answers "unknown_tweak", an entry that
// cannot be switched "not_applicable" (one outcome "startup:<id>", reboot "none").
tweaks::TweakReport startup_toggle(const Env& env, std::string_view id, bool enabled);
// The same over a given engine (its environment, system access and journal), an approval value
// switched off stamped with `unix_seconds`; the switching tweak replaces any tweak of its id in the
// engine's list. The journal is loaded once, under its lock, both to choose and for the change.
tweaks::TweakReport startup_toggle(tweaks::Tweaks& engine, std::string_view id, bool enabled,
                                   std::uint64_t unix_seconds);

// Removable entries first, then by name lower-cased (Unicode) compared as UTF-8 bytes; stable.
void sort_items(std::vector<StartupItem>& items);

// The 12 bytes of an Explorer approval value: 02 00 00 00 and eight zero bytes for on; 03 00 00 00
// and the little-endian FILETIME of `unix_seconds` for off.
std::vector<std::uint8_t> approval_bytes(bool enabled, std::uint64_t unix_seconds);

// True when a file found in a startup folder may be moved to the Recycle Bin: it lies strictly
// inside the folder, is not protected, and is neither a folder nor a link (metadata read without
// following links). Any failure gives false.
bool removable_file(const Env& env, const std::filesystem::path& path, const std::filesystem::path& folder);

// The last component of a path given as text ("\" and "/" both separate), "" when there is none.
std::string file_name(std::string_view path);

// The name of the first path component ending in ".app" (case counts), without those four
// characters; nothing when no component does.
std::optional<std::string> owner_app(std::string_view path);

// The file name without its last extension; a name whose only dot is its first character is its
// own stem.
std::string stem_of(std::string_view name);

// The extension after the last dot ("" for none, and for a name whose only dot is the first).
std::string_view extension_of(std::string_view name);

// The text of a desktop entry or launch definition, read with a cap of 1 MiB (they are a few
// kilobytes; anything far larger is not one); nothing when it cannot be read.
std::optional<std::string> read_definition(const std::filesystem::path& file);

namespace windows {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

enum class Approval { enabled, disabled, unknown };

// The user Run, user RunOnce and machine Run values (the process's own registry view), then the
// user Startup folder's entries. Never fails: a source that cannot be read gives nothing.
std::vector<StartupItem> items(const Env& env);
// The approval state of one value name in an Explorer approval list (tweaks::approval_key of
// tweaks::kApprovedRun or tweaks::kApprovedStartupFolder).
Approval approved(platform::RegistryHive hive, std::string_view list, std::string_view name);
// Deletes the user Run or RunOnce value that an item id names. Fails with "not a user key", "no
// value name", "not a Run key" or the system's error text.
Result<void> remove_value(std::string_view id);
// The user's Startup folder as text, or nothing without APPDATA.
std::optional<std::string> startup_folder(const Env& env);

}  // namespace windows

namespace linux {

// Entries are read with the one desktop-entry reader (settings::desktop_fields) and judged
// on or off as the switch judges them (settings::autostart_enabled).

// The entries of the user's and the system's autostart folders (folders::autostart_dir and
// folders::system_autostart_dir), after apply_overrides.
std::vector<StartupItem> items(const Env& env);
// Items of both folders with the same file name: the user's copy is left out and its `enabled`
// given to the system entry it overrides.
void apply_overrides(std::vector<StartupItem>& items);

}  // namespace linux

namespace mac {

// The launch agents of the user and of the system, then the system's launch daemons.
std::vector<StartupItem> items(const Env& env);
// The item of one launch definition file.
StartupItem item_from_file(const Env& env, const std::filesystem::path& file, StartupLocation location,
                           const std::filesystem::path& folder);

}  // namespace mac

}  // namespace norvel::apps
