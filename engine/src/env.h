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
#include <vector>

#include "platform/mounts.h"
#include "platform/platform.h"

namespace norvel {

// The platforms the engine knows are Platform (platform/platform.h), in this order: "macos",
// "windows", "linux". The one this program was built for and runs on is platform::kSystem.

// "macos", "windows" or "linux".
std::string_view platform_name(Platform platform);
// The platform of that exact name (case counts), or nothing.
std::optional<Platform> platform_from_name(std::string_view name);

// The three texts in declaration order. This is the JSON form of Platform through the JSON record
// layer (json.h): written as its text; read strictly, refusing any other text with "unknown variant
// `x`, expected one of `macos`, `windows`, `linux`".
constexpr std::array<std::string_view, 3> json_names(Platform) { return {"macos", "windows", "linux"}; }

// The user's named folders. On Linux the XDG user folders (localized: "Descargas", "Documentos"...).
enum class UserFolder { desktop, documents, downloads, music, pictures, videos, templates, public_share };

struct Env {
  std::filesystem::path home;                // "." when the system reports no home folder
  std::map<std::string, std::string> vars;   // on windows every name is upper case
  Platform platform = Platform::linux;
  // The named folders the platform reports for this user (read_user_folders); a folder it names
  // none for is absent. Empty in a snapshot from make.
  std::map<UserFolder, std::filesystem::path> user_folders;
  // The file systems mounted when the snapshot was taken, in mount table order
  // (platform::mounted_file_systems): where the disks' own Trashes are looked for. Empty in a
  // snapshot from make, so an engine operation of a made snapshot reads no disk but its home's.
  std::vector<platform::MountedFileSystem> mounts;

  // The snapshot of the running user on this machine, reporting the platform the program runs on
  // (windows on Windows, linux on Linux, macos on macOS). Reads the home folder, the process
  // environment, the user's named folders and the mount table through the platform layer. Never
  // fails.
  static Env from_system();

  // The user's named folders as this snapshot's platform reports them, read through the platform
  // layer: linux the XDG user-dirs file "$XDG_CONFIG_HOME/user-dirs.dirs" (parse_user_dirs; a
  // missing, unreadable or oversized file names none); windows the Downloads known folder; macos
  // none.
  std::map<UserFolder, std::filesystem::path> read_user_folders() const;

  // The folders a user-dirs file names, lines such as XDG_DOWNLOAD_DIR="$HOME/Descargas": a value
  // "$HOME/<path>" lies below the home folder, an absolute one stands as written; "$HOME" alone
  // (the folder switched off), a value equal to the home folder, any other value, comments and
  // unknown names name nothing. A backslash takes the next character as it stands; a later line
  // for the same folder wins.
  std::map<UserFolder, std::filesystem::path> parse_user_dirs(std::string_view text) const;

  // The user's Downloads folder: the one the platform names, else the home folder's "Downloads".
  std::filesystem::path downloads() const;

  // A snapshot from parts (the engine's "new"): on windows every variable name is upper-cased
  // (full Unicode; of two names that become equal the first in map order stays); then the
  // platform's variables are added when absent: windows USERPROFILE = home; linux
  // XDG_CACHE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME below home. Existing values
  // are never changed, except a linux XDG base value that is no absolute path, which the XDG rules
  // say to ignore: the standard place below home stands instead.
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

  // The folder this platform gives the variable when the environment does not, as text, or
  // nothing when it gives none: linux XDG_CACHE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
  // XDG_STATE_HOME below the home folder (what make fills in); windows USERPROFILE the home folder,
  // LOCALAPPDATA and APPDATA its "AppData/Local" and "AppData/Roaming". On windows the name
  // ignores case.
  std::optional<std::string> standard_place(std::string_view name) const;

  // The variable a pattern begins with: "$NAME", "${NAME}" or "%NAME%" followed by a separator of
  // the glob walk ("/", on Windows "\\" too) or by the end of the pattern; nothing when the pattern
  // begins otherwise.
  static std::optional<std::string_view> leading_variable(std::string_view pattern);

  // The expanded leading part of the pattern that holds no wildcard ("*", "?" or "[" in a piece
  // between the glob walk's separators stops it), as a path; nothing when that part names an
  // unset variable.
  std::optional<std::filesystem::path> literal_base(std::string_view pattern) const;
};

}  // namespace norvel
