// The path guard.
#include "guard.h"

#include <array>
#include <string_view>

#include "paths.h"
#include "platform/platform.h"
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

bool under_system_prefix(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c == '\\') c = '/';
  }
  folded = lower_case(folded);
  for (const std::string_view prefix : kSystemPrefixes) {
    if (folded == prefix) return true;
    if (folded.size() > prefix.size() && folded.starts_with(prefix) && folded[prefix.size()] == '/') return true;
  }
  return false;
}

}  // namespace

bool is_protected(const std::filesystem::path& path, const Env& env) {
  const std::string text = path_text(path);
  if (!paths::parent(text)) return true;
  if (paths::has_parent_reference(text)) return true;
  // Windows file names ignore letter case, so on Windows the user's folders do too.
  const paths::Case letter_case = env.platform == Platform::windows ? paths::Case::insensitive : paths::Case::exact;
  const std::string home = env.home_text();
  if (paths::same(text, home, letter_case)) return true;
  for (const std::string_view name : kHomeNames) {
    if (paths::same(text, home + "/" + std::string(name), letter_case)) return true;
  }
  return under_system_prefix(text);
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string path_string = path_text(path);
  const std::string base_string = path_text(base);
  if (paths::same(path_string, base_string)) return false;
  if (!paths::starts_with(path_string, base_string)) return false;
  return !paths::has_parent_reference(path_string);
}

bool has_symlink(const std::filesystem::path& base, const std::filesystem::path& path) {
  const std::string base_string = path_text(base);
  std::string current = path_text(path);
  platform::Os& system = platform::os();
  for (;;) {
    if (!paths::starts_with(current, base_string)) return false;
    auto info = system.file_info(text_path(current));
    if (info && info->is_link) return true;
    auto up = paths::parent(current);
    if (!up) return false;
    current = std::move(*up);
  }
}

}  // namespace norvel::guard
