// The leftover search over data folders.
#include "apps/leftovers.h"

#include <algorithm>
#include <array>
#include <set>

#include "guard.h"
#include "paths.h"
#include "platform/platform.h"
#include "size.h"
#include "text.h"

namespace norvel::apps {
namespace {

// The array size has to follow the list. Too small does not compile, while too large would leave
// empty texts at the end, and is_generic_name would then accept an empty name.
constexpr std::array<std::string_view, 29> kGenericNames = {
    "applications", "autostart", "Trash",     "icons",     "fonts",         "mime",   "keyrings", "systemd",
    "dconf",        "pulse",     "flatpak",   "themes",    "sounds",        "recently-used.xbel",
    "user-dirs.dirs", "gtk-3.0", "gtk-4.0",   "Microsoft", "Packages",      "Programs", "Temp",   "Google",
    "Mozilla",      "Apple",     "Adobe",     "Intel",     "NVIDIA",        "Comms",  "Publishers"};

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx), so
// "Größe" has 7 bytes but 5 characters.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The name as Windows opens it: blanks and dots at its end dropped.
std::string_view windows_opened_name(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  return name;
}

// True for an empty text as well.
bool only_blanks_and_dots(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_space(c) || c == '.'; });
}

// The tests run in this order for a reason: the length test comes first and guarantees that
// front() below has a character to read.
bool searchable(const Env& env, std::string_view name) {
  if (character_count(name) < 3) return false;
  // A separator would let the joined path reach deeper than the root's direct entries, or replace
  // the root altogether.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.front() == '.') return false;
  if (only_blanks_and_dots(name)) return false;
  if (is_generic_name(name)) return false;
  // "Temp." is not in the list as written, but Windows opens "Temp" for it, so the shortened name
  // is tested too.
  if (env.platform == Platform::windows && is_generic_name(windows_opened_name(name))) return false;
  return true;
}

}  // namespace

bool is_generic_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  return std::any_of(kGenericNames.begin(), kGenericNames.end(),
                     [&](std::string_view generic) { return ascii_lower(generic) == lowered; });
}

std::vector<Leftover> named_leftovers(const Env& env, const std::vector<SearchRoot>& roots,
                                      const std::vector<SearchName>& names) {
  // Results keep the order of roots, then names. When several names lead to one path, the first of
  // them sets matched_by.
  std::vector<Leftover> found;
  std::set<std::string> taken;  // exact texts, and on windows ASCII-lowered ones too
  const bool windows = env.platform == Platform::windows;
  for (const auto& root : roots) {
    const std::filesystem::path root_path = text_path(root.folder);
    for (const auto& name : names) {
      if (!searchable(env, name.name)) continue;
      const std::filesystem::path candidate = root_path / text_path(name.name);
      auto info = platform::os().file_info(candidate);
      // Links are left out before measuring, so nothing behind a link is counted or offered.
      if (!info || info->is_link) continue;
      if (!is_inside(candidate, root_path) || is_protected(candidate, env)) continue;
      const std::string text = path_text(candidate);
      // The prefixes keep lowered and exact texts apart in the one set. On Windows "Editor" and
      // "EDITOR" share an "i:" key, so the folder is listed once; elsewhere the key is the exact
      // text again.
      const std::string key = windows ? "i:" + ascii_lower(text) : "e:" + text;
      if (taken.count("e:" + text) || taken.count(key)) continue;
      taken.insert("e:" + text);
      taken.insert(key);
      found.push_back(Leftover{text, root.kind, measure(candidate).bytes, name.matched_by});
    }
  }
  return found;
}

std::vector<Leftover> windows_leftovers(const Env& env, const std::vector<std::string>& names) {
  // A variable naming no folder of this user's own (C:\Users, another account's profile) is no
  // place to look: what matches there is not this app's.
  std::vector<SearchRoot> roots;
  // The order of the pairs is the order of the results: APPDATA before LOCALAPPDATA.
  for (const auto& [variable, kind] : {std::pair{"APPDATA", "application_data"}, std::pair{"LOCALAPPDATA", "local_data"}}) {
    if (auto folder = env.var(variable); folder && !is_unsafe_variable_folder(variable, *folder, env)) {
      roots.push_back({std::string(*folder), kind});
    }
  }
  std::vector<SearchName> search;
  for (const auto& name : names) search.push_back({name, "name"});
  return named_leftovers(env, roots, search);
}

// With ProgramFiles set to "C:\Program Files", "%ProgramFiles%\Tool" has its second "%" at 13 and
// becomes "C:\Program Files\Tool". Text without a closing "%", with an empty name ("%%") or with
// an unset variable stays as written.
std::string expand_leading_variable(const Env& env, const std::string& folder) {
  if (folder.size() < 3 || folder.front() != '%') return folder;
  const auto end = folder.find('%', 1);
  if (end == std::string::npos || end == 1) return folder;
  auto value = env.var(std::string_view(folder).substr(1, end - 1));
  if (!value) return folder;
  return std::string(*value) + folder.substr(end + 1);
}

std::vector<Leftover> own_leftovers(const Env& env, std::vector<Leftover> leftovers, const std::string& install_folder,
                                    const std::vector<std::string>& own, const std::vector<std::string>& others) {
  const bool windows = env.platform == Platform::windows;
  const paths::Case letter_case = windows ? paths::Case::insensitive : paths::Case::exact;
  // The registry text may still hold its variable, and leftover paths are already real ones, so it
  // is expanded before the two are compared.
  const std::string folder = expand_leading_variable(env, install_folder);
  auto same_name = [&](std::string_view a, std::string_view b) {
    if (windows) return ascii_lower(windows_opened_name(a)) == ascii_lower(windows_opened_name(b));
    return a == b;
  };
  auto is_own = [&](std::string_view name) {
    return std::any_of(own.begin(), own.end(), [&](const std::string& mine) { return same_name(mine, name); });
  };
  // Another program's name counts only if it could itself be searched and is not also a name of
  // this program. Two listed versions of one program therefore do not block each other through
  // their common name.
  std::vector<std::string> foreign;
  for (const auto& name : others) {
    if (searchable(env, name) && !is_own(name)) foreign.push_back(name);
  }
  auto holds_foreign = [&](const Leftover& leftover) {
    if (foreign.empty()) return false;
    auto entries = platform::os().list_directory(text_path(leftover.path));
    // A leftover that cannot be listed, such as a plain file, is not dropped by this test.
    if (!entries) return false;
    for (const auto& entry : *entries) {
      // Only folders directly inside count; a file that bears another program's name does not hold
      // the leftover back.
      if (!entry.info || entry.info->kind != platform::FileKind::directory) continue;
      const std::string name = path_text(entry.path.filename());
      if (std::any_of(foreign.begin(), foreign.end(), [&](const std::string& other) { return same_name(other, name); })) {
        return true;
      }
    }
    return false;
  };
  std::erase_if(leftovers, [&](const Leftover& leftover) {
    // The install folder is tested against the leftover, not the reverse: with the program in
    // "Local\Tool\bin", the leftover "Local\Tool" is dropped because removing it would take the
    // program along.
    if (!folder.empty() && paths::starts_with(folder, leftover.path, letter_case)) return true;
    return holds_foreign(leftover);
  });
  return leftovers;
}

std::string base_display_name(const std::string& display_name) {
  const std::vector<std::string_view> words = ascii_words(display_name);
  std::size_t keep = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // A digit alone is not enough: in "7-Tool 23.01 (x64)" the first word has no dot and stays,
    // "23.01" ends the name, and the result is "7-Tool".
    bool version = word[0] >= '0' && word[0] <= '9' && word.find('.') != std::string_view::npos;
    if (word[0] == '(' || version) {
      // For "3.0 Viewer" the cut falls at word 0 and is raised to 1, giving "3.0" instead of an
      // empty name.
      keep = std::max<std::size_t>(i, 1);  // the first word always stays
      break;
    }
  }
  std::string result;
  for (std::size_t i = 0; i < keep; ++i) {
    if (i > 0) result += ' ';
    result += words[i];
  }
  return result;
}

}  // namespace norvel::apps
