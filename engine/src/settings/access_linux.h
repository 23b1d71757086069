// The Linux backends of the system-access layer: GNOME settings through gsettings, and the
// enabled state of XDG autostart entries (the user copy in the configuration folder's
// "autostart", the system copy in "/etc/xdg/autostart"). Also the desktop-entry text functions
// they use. Any thread; blocks while gsettings runs; two writes of one entry are not coordinated
// here, but the user copy is always one complete file (written aside, then renamed over).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folders.h"
#include "settings/observed.h"

namespace norvel::settings {

// The (key, value) pairs of the "[Desktop Entry]" group, trimmed, in file order, duplicates kept;
// comment lines ("#"), lines without "=" and localised keys (holding "[") left out. The one reader
// of desktop entries: the installed-apps inventory's, the startup list's and its switch's. Keys of
// other groups ("[Desktop Action ...]") say nothing about the entry.
std::vector<std::pair<std::string, std::string>> desktop_fields(std::string_view text);
// The value of the first field named `key`, or nothing.
const std::string* first_entry_field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key);
// True when the entry starts at sign-in, read from its desktop_fields: false when the first
// "Hidden" says exactly "true", or else the first "X-GNOME-Autostart-enabled" says exactly "false".
// The startup list and the switch both judge an entry by this.
bool autostart_enabled(std::string_view entry);
// The text with one "Hidden=true"/"Hidden=false" line in its "[Desktop Entry]" group: in place of
// the first Hidden line there (later ones dropped), else at the group's end, else at the end of
// the text. Lines joined with line feeds (carriage returns dropped), one after the last line.
std::string set_hidden(std::string_view entry, bool hidden);
// The lines that are neither empty (after trimming their end) nor Hidden lines, in order.
std::vector<std::string> without_hidden(std::string_view entry);

// An autostart `file` is taken only as a plain file name: not empty, not "." or "..", no "/" or
// "\" and no NUL. Anything else reads and writes as Unsupported before any file is touched.
bool plain_file_name(std::string_view file);

namespace linux {

// The autostart folders in use: the user's (nothing when the system names no configuration
// folder) and the system's.
struct AutostartFolders {
  std::optional<std::filesystem::path> user;
  std::filesystem::path system = folders::system_autostart_dir();
};
// folders::autostart_dir and folders::system_autostart_dir: the folders the startup listing reads.
AutostartFolders autostart_folders();

// Present with the text gsettings prints for the key, trimmed; Unsupported when gsettings cannot
// start or fails (the schema or key is not installed).
AccessResult<Observed> read(const std::string& schema, const std::string& key);
// A present JSON string is set as it stands (a value read earlier goes back exactly); absent or
// any other value resets the key. The write counts only when gsettings then reads the key back as
// the string set (or, for a reset, reads it at all, and changed or without a warning from
// gsettings); otherwise it failed (Failed, with gsettings' warning when it gave one), as when
// dconf cannot store the change though gsettings ends well.
AccessResult<void> write(const std::string& schema, const std::string& key, const Observed& wanted);

// Present {"enabled": ...} of the user copy when it exists, else of the system copy; Unsupported
// when the chosen file cannot be read.
AccessResult<Observed> read_autostart(const std::string& file);
AccessResult<Observed> read_autostart(const AutostartFolders& folders, const std::string& file);
// Switches the entry off (absent, or "enabled" exactly false) or on. Switching on deletes a user
// copy that differs from the system copy only in Hidden lines; otherwise the user copy is written
// with its Hidden line set, through a temporary file in the same folder renamed over it. The
// switch counts only when the entry then reads as switched (Failed otherwise).
AccessResult<void> write_autostart(const std::string& file, const Observed& wanted);
AccessResult<void> write_autostart(const AutostartFolders& folders, const std::string& file, const Observed& wanted);

}  // namespace linux

}  // namespace norvel::settings
