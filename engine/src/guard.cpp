// The path guard.
#include "guard.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths.h"
#include "platform/platform.h"
#include "platform/resolve.h"
#include "text.h"

namespace norvel::guard {

namespace {

// The user's main folders, below the home folder.
constexpr std::array<std::string_view, 19> kHomeNames = {
    "Desktop",   "Documents",    "Downloads", "Pictures",      "Movies",
    "Music",     "Videos",       "Library",   "Applications",  "AppData",
    "AppData/Local", "AppData/Roaming", ".ssh", ".gnupg",      ".config",
    ".local",    ".local/share", ".cache",    ".Trash",
};

// The system's own folders, lower case with "/" separators.
constexpr std::array<std::string_view, 18> kSystemPrefixes = {
    "/system",        "/usr",           "/bin",         "/sbin",        "/etc",
    "/applications",  "/library",       "/private/etc", "/private/var/db", "/boot",
    "/lib",           "/lib64",         "/opt",         "/var/lib",     "c:/windows",
    "c:/program files", "c:/program files (x86)", "c:/programdata",
};

// The path as lower-cased text with "/" separators, each run of separators one "/" and "."
// components left out, so that "//usr/lib", "/./usr" or "C:\\Windows" (other names of /usr/lib
// and C:\Windows) meet the prefixes too. The device forms "\\?\" and "\\.\" name the path that
// follows them ("\\?\UNC\" a share).
std::string system_form(std::string_view text) {
  std::string out;
  const bool device = text.size() >= 4 && paths::is_separator(text[0]) && paths::is_separator(text[1]) &&
                      (text[2] == '?' || text[2] == '.') && paths::is_separator(text[3]);
  if (device) {
    text.remove_prefix(4);
    if (text.size() >= 3 && ascii_lower(text.substr(0, 3)) == "unc" && (text.size() == 3 || paths::is_separator(text[3]))) {
      text.remove_prefix(3);
      out = "/";
    }
  } else if (!text.empty() && paths::is_separator(text[0])) {
    out = "/";
  }
  bool first = true;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && paths::is_separator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !paths::is_separator(text[end])) ++end;
    const std::string_view name = text.substr(i, end - i);
    if (!name.empty() && name != ".") {
      if (!first) out += '/';
      out += name;
      first = false;
    }
    i = end;
  }
  return lower_case(out);
}

// Folders of the running system that hold no user's cache: never a place to clean from, at or
// below them.
constexpr std::array<std::string_view, 5> kLiveSystemFolders = {"/dev", "/proc", "/sys", "/run", "/var/log"};
// Temporary folders every user and the system share: never cleaned from as a whole (a folder of
// one's own below them is fine).
constexpr std::array<std::string_view, 2> kSharedTemporaryFolders = {"/tmp", "/var/tmp"};

// Folders that hold every user's homes, mounts or served data: never a place to clean from as a
// whole (a folder of one's own below them is fine).
constexpr std::array<std::string_view, 5> kSharedRoots = {"/home", "/root", "/srv", "/mnt", "/media"};

// The folded text equals the folder or lies below it.
bool at_or_below(const std::string& folded, std::string_view folder) {
  if (folded == folder) return true;
  return folded.size() > folder.size() && folded.starts_with(folder) && folded[folder.size()] == '/';
}

bool under_system_prefix(const std::string& text) {
  const std::string folded = system_form(text);
  for (const std::string_view prefix : kSystemPrefixes) {
    if (at_or_below(folded, prefix)) return true;
  }
  return false;
}

// The path as Windows opens it: the system drops the periods and blanks at the end of a name, so
// "Desktop." and "Desktop " name the Desktop and ".. " the folder above. Each name loses them here
// too; a name of nothing but periods and blanks (beyond "." and "..") counts as "..", which the
// guard refuses.
std::string windows_form(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // A drive is no name: in "c:..\x" the ".." after the drive is the folder above the drive's
  // current folder, and stays "..".
  if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    out = text.substr(0, 2);
    i = 2;
  }
  while (i < text.size()) {
    if (paths::is_separator(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !paths::is_separator(text[end])) ++end;
    const std::string_view name = text.substr(i, end - i);
    std::string_view kept = name;
    if (kept != "." && kept != "..") {
      while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.remove_suffix(1);
      if (kept.empty()) kept = "..";
    }
    out += kept;
    i = end;
  }
  return out;
}

// The path without the device forms "\\?\", "\\.\" and "\??\", which name the path that
// follows them ("\\?\UNC\server\share" the share "\\server\share").
std::string_view without_device_prefix(std::string_view text, std::string& share) {
  const bool device = text.size() >= 4 && paths::is_separator(text[0]) &&
                      ((paths::is_separator(text[1]) && (text[2] == '?' || text[2] == '.')) ||
                       (text[1] == '?' && text[2] == '?')) &&
                      paths::is_separator(text[3]);
  if (!device) return text;
  text.remove_prefix(4);
  if (text.size() >= 4 && ascii_lower(text.substr(0, 3)) == "unc" && paths::is_separator(text[3])) {
    share = "//";
    share += text.substr(4);
    return share;
  }
  return text;
}

// The path in the one spelling the guard compares. Windows: without a device prefix, each name as
// Windows opens it. Elsewhere a leading run of separators is the root: Linux and macOS read
// "//home/ana" as "/home/ana" (only Windows has shares).
std::string guard_form(std::string_view text, Platform platform) {
  if (platform == Platform::windows) {
    std::string share;
    return windows_form(without_device_prefix(text, share));
  }
  if (text.size() >= 2 && paths::is_separator(text[0]) && paths::is_separator(text[1])) {
    std::size_t start = 0;
    while (start < text.size() && paths::is_separator(text[start])) ++start;
    return "/" + std::string(text.substr(start));
  }
  return std::string(text);
}

// A ".." between separators anywhere in the text, the leading names included: the server or share
// name of a share ("\\server\..\x") and a device path written after a device prefix ("\\?\" then
// "//./../x") would otherwise hide it in what paths::split takes for the root.
bool any_name_climbs(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && paths::is_separator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !paths::is_separator(text[end])) ++end;
    if (text.substr(i, end - i) == "..") return true;
    i = end;
  }
  return false;
}

// The home folder, a folder above it, a folder is_protected refuses, a system folder or a folder
// above one, a shared folder itself (/tmp, /var/tmp, /home, /root, /srv, /mnt, /media), or any
// account's home or a folder above one: the folder (in guard form) is no place whose entries a
// cleanup rule may take.
bool is_unsafe_place(const std::string& text, const std::vector<std::filesystem::path>& homes, const Env& env) {
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  if (is_protected(text_path(text), env)) return true;
  const std::string home = guard_form(env.home_text(), env.platform);
  if (paths::starts_with(home, text, letter_case)) return true;
  const std::string folded = system_form(text);
  // A system folder, or a folder above one ("/var" holds "/var/log").
  auto holds_or_under = [&folded](std::string_view system_folder) {
    return at_or_below(folded, system_folder) || at_or_below(std::string(system_folder), folded);
  };
  for (const std::string_view prefix : kSystemPrefixes) {
    if (holds_or_under(prefix)) return true;
  }
  for (const std::string_view system_folder : kLiveSystemFolders) {
    if (holds_or_under(system_folder)) return true;
  }
  for (const std::string_view shared : kSharedTemporaryFolders) {
    if (at_or_below(std::string(shared), folded)) return true;
  }
  for (const std::string_view shared : kSharedRoots) {
    if (folded == shared) return true;
  }
  // Another account's home, or a folder above one ("XDG_CACHE_HOME=/home" run as root, whose home
  // is /root, would offer every other user's home).
  for (const std::filesystem::path& other : homes) {
    if (is_at_or_above(text_path(text), other, env)) return true;
  }
  return false;
}

}  // namespace

namespace {

// The user's folders that are never junk, split once per thread for the texts of one Env: the
// collection asks for every candidate, a million of them in a large cache.
const std::vector<paths::Parts>& user_folder_parts(const Env& env) {
  struct Cache {
    std::string key;  // the texts the folders were made from
    std::vector<paths::Parts> folders;
  };
  thread_local Cache cache;
  std::string key = std::string(platform_name(env.platform)) + '\0' + env.home_text();
  for (const auto& [kind, folder] : env.user_folders) key += '\0' + path_text(folder);
  if (key != cache.key || cache.folders.empty()) {
    cache.folders.clear();
    const std::string home = guard_form(env.home_text(), env.platform);
    cache.folders.push_back(paths::split(home));
    for (const std::string_view name : kHomeNames) cache.folders.push_back(paths::split(home + "/" + std::string(name)));
    // The named folders the platform reports (on Linux the XDG ones, "Descargas", "Documentos"...).
    for (const auto& [kind, folder] : env.user_folders)
      cache.folders.push_back(paths::split(guard_form(path_text(folder), env.platform)));
    cache.key = std::move(key);
  }
  return cache.folders;
}

}  // namespace

bool is_protected(const std::filesystem::path& path, const Env& env) {
  const std::string text = guard_form(path_text(path), env.platform);
  if (!paths::parent(text)) return true;
  if (paths::has_parent_reference(text) || any_name_climbs(text)) return true;
  // Windows file names ignore letter case, so on Windows the user's folders do too.
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  // The home folder, its standard folders and the named folders the platform reports.
  const paths::Parts own = paths::split(text);
  for (const paths::Parts& folder : user_folder_parts(env)) {
    if (paths::same(own, folder, letter_case)) return true;
  }
  return under_system_prefix(text);
}

bool is_unsafe_variable_folder(std::string_view name, std::string_view folder, const Env& env) {
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  const std::string text = guard_form(folder, env.platform);
  // Where the folder leads once its links are followed: a link on the way (the folder itself being
  // one stops the walk of the rule anyway) must not make another user's home a place to clean.
  std::optional<std::string> resolved;
  if (auto real = platform::resolved_path(text_path(text))) resolved = guard_form(path_text(*real), env.platform);
  if (const auto standard = env.standard_place(name)) {
    const std::string place = guard_form(*standard, env.platform);
    if (paths::same(text, place, letter_case) || (resolved && paths::same(*resolved, place, letter_case))) {
      return false;
    }
  }
  platform::Os& system = platform::os();
  const std::vector<std::filesystem::path> homes = system.user_homes();
  if (is_unsafe_place(text, homes, env) || (resolved && is_unsafe_place(*resolved, homes, env))) return true;
  // A folder of another user (or of the system) is not this user's to clean; nor is one that is not
  // there. Only systems with numeric user ids tell the owner.
  if (env.platform != Platform::windows) {
    if (const std::optional<std::uint32_t> user = system.user_id()) {
      const auto info = system.target_info(text_path(text));
      if (!info || !info->owner || *info->owner != *user) return true;
    }
  }
  return false;
}

bool is_at_or_above(const std::filesystem::path& path, const std::filesystem::path& folder, const Env& env) {
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  return paths::starts_with(guard_form(path_text(folder), env.platform), guard_form(path_text(path), env.platform),
                            letter_case);
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string path_string = path_text(path);
  const std::string base_string = path_text(base);
  if (paths::same(path_string, base_string)) return false;
  if (!paths::starts_with(path_string, base_string)) return false;
  return !paths::has_parent_reference(path_string);
}

bool has_symlink(const std::filesystem::path& base, const std::filesystem::path& path) {
  const std::optional<std::string> base_string = platform::exact_text(base);
  std::optional<std::string> current = platform::exact_text(path);
  // A name that cannot be written as text cannot be checked folder by folder: count it as a link,
  // so that nothing is removed through it.
  if (!base_string || !current) return true;
  platform::Os& system = platform::os();
  for (;;) {
    if (!paths::starts_with(*current, *base_string)) return false;
    auto info = system.file_info(platform::exact_path(*current));
    if (info && info->is_link) return true;
    auto up = paths::parent(*current);
    if (!up) return false;
    current = std::move(*up);
  }
}

}  // namespace norvel::guard
