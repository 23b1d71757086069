// The path guard.
#include "guard.h"

#include <array>
#include <optional>
#include <string>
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

bool under_system_prefix(const std::string& text) {
  const std::string folded = system_form(text);
  for (const std::string_view prefix : kSystemPrefixes) {
    if (folded == prefix) return true;
    if (folded.size() > prefix.size() && folded.starts_with(prefix) && folded[prefix.size()] == '/') return true;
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

}  // namespace

bool is_protected(const std::filesystem::path& path, const Env& env) {
  const std::string text = env.platform == Platform::windows ? windows_form(path_text(path)) : path_text(path);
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
