// The environment snapshot and the path-pattern grammar of the cleanup rules.
#include "env.h"

#include "glob.h"
#include "paths.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel {

namespace {

// Builds the snapshot of home folder, variables, named folders and mounts, and expands path
// patterns against it. from_system collects the parts and passes home and variables through make,
// which normalizes names and fills in standard places; the named folders are read after that,
// because reading them uses the finished snapshot. expand substitutes through var, and
// literal_base cuts a pattern at its first wildcard piece before handing the rest to expand. This
// test decides where a bare name ends, and it accepts ASCII only, so a letter such as "é" ends a
// name.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Wraps each glob character of a put-in text as a one-character bracket set.
void put_in(std::string& out, std::string_view text, bool escape) {
  if (!escape) {
    out += text;
    return;
  }
  for (const char c : text) {
    // Inside a bracket set each of these characters stands for itself: a home of "/home/a[1]" is
    // put in as "/home/a[[]1[]]", which matches that folder and no other.
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string_view platform_name(Platform platform) {
  // The enumerator's value is the index, so the order of Platform and the order of the texts in
  // json_names must change together.
  return json_names(platform)[static_cast<std::size_t>(platform)];
}

std::optional<Platform> platform_from_name(std::string_view name) {
  // The argument only selects the overload; its value is not read.
  const auto names = json_names(Platform{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Platform>(i);
  }
  return std::nullopt;
}

Env Env::from_system() {
  platform::Os& system = platform::os();
  std::filesystem::path home = system.known_folder(platform::KnownFolder::home).value_or(std::filesystem::path("."));
  std::map<std::string, std::string> vars;
  // emplace leaves an entry that is already there, so the first value of a repeated name stands.
  for (auto& [name, value] : system.environment()) vars.emplace(std::move(name), std::move(value));
  Env env = make(platform::kSystem, std::move(home), std::move(vars));
  // Needs the platform, home and variables that make has just set: the linux branch looks up
  // XDG_CONFIG_HOME, and both it and the windows branch compare with home.
  env.user_folders = env.read_user_folders();
  env.mounts = platform::mounted_file_systems();
  return env;
}

std::map<UserFolder, std::filesystem::path> Env::read_user_folders() const {
  std::map<UserFolder, std::filesystem::path> folders;
  platform::Os& system = platform::os();
  switch (platform) {
    case Platform::windows:
      // A Downloads folder equal to home counts as none, so downloads() falls back to home's
      // "Downloads" instead of treating the whole home folder as downloads.
      if (auto downloads = system.known_folder(platform::KnownFolder::downloads);
          downloads && !downloads->empty() && !paths::same_path(*downloads, home, paths::Case::insensitive)) {
        folders.emplace(UserFolder::downloads, std::move(*downloads));
      }
      break;
    case Platform::linux: {
      // A relative XDG_CONFIG_HOME is no place (the XDG rule): the standard one is used then.
      std::string config = std::string(var("XDG_CONFIG_HOME").value_or(""));
      // The dereference relies on the linux row for this name in standard_place's table; removing
      // that row would leave nothing to dereference here.
      if (config.empty() || config[0] != '/') config = *standard_place("XDG_CONFIG_HOME");
      constexpr std::uint64_t kMaxUserDirsBytes = 64 * 1024;
      if (auto text = system.read_file(text_path(config + "/user-dirs.dirs"), kMaxUserDirsBytes)) {
        folders = parse_user_dirs(*text);
      }
      break;
    }
    case Platform::macos:
      break;
  }
  return folders;
}

// Takes each line apart as blanks, name, "=", quoted value. A line that does not fit is skipped
// and leaves an earlier entry for the same folder alone. Text after the closing quote is ignored,
// and without a closing quote the value runs to the end of the line.
std::map<UserFolder, std::filesystem::path> Env::parse_user_dirs(std::string_view text) const {
  static constexpr std::pair<std::string_view, UserFolder> kNames[] = {
      {"XDG_DESKTOP_DIR", UserFolder::desktop},     {"XDG_DOCUMENTS_DIR", UserFolder::documents},
      {"XDG_DOWNLOAD_DIR", UserFolder::downloads},  {"XDG_MUSIC_DIR", UserFolder::music},
      {"XDG_PICTURES_DIR", UserFolder::pictures},   {"XDG_VIDEOS_DIR", UserFolder::videos},
      {"XDG_TEMPLATES_DIR", UserFolder::templates}, {"XDG_PUBLICSHARE_DIR", UserFolder::public_share},
  };
  std::map<UserFolder, std::filesystem::path> folders;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line break still counts; start then moves past the end of the text and
    // the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    line = trim_blanks_start(line);
    std::size_t name_end = 0;
    while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
    const std::string_view name = line.substr(0, name_end);
    std::optional<UserFolder> folder;
    // A comment line gives an empty name, since "#" is no name character, and so matches no entry.
    for (const auto& [known, kind] : kNames) {
      if (known == name) folder = kind;
    }
    if (!folder) continue;
    line = trim_blanks_start(line.substr(name_end));
    if (line.empty() || line.front() != '=') continue;
    line = trim_blanks_start(line.substr(1));
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    std::string value;
    for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
      // An escaped quote becomes part of the value instead of ending it. A backslash that is the
      // last character of the line has nothing to escape and is kept.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    std::string path;
    // The sixth character is checked so that "$HOMES/x" is not read as "$HOME" followed by "S/x".
    // No other variable is expanded in a value.
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
      std::string_view below = std::string_view(value).substr(5);
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      if (below.empty()) {
        // Erasing, not just skipping, lets this line override an earlier one that named a folder.
        folders.erase(*folder);  // switched off
        continue;
      }
      path = home_text() + "/" + std::string(below);
    } else if (value.starts_with('/')) {
      path = value;
    } else {
      continue;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Slashes at the end are already gone, so "/home/ana/" is compared as "/home/ana".
    if (paths::same(path, home_text())) {
      folders.erase(*folder);
      continue;
    }
    // Assignment replaces an earlier line's folder, where emplace would keep it.
    folders[*folder] = text_path(path);
  }
  return folders;
}

std::filesystem::path Env::downloads() const {
  if (auto found = user_folders.find(UserFolder::downloads); found != user_folders.end()) return found->second;
  return home / "Downloads";
}

Env Env::make(Platform platform, std::filesystem::path home, std::map<std::string, std::string> vars) {
  Env env;
  env.platform = platform;
  env.home = std::move(home);
  if (platform == Platform::windows) {
    // With both "PATH" and "Path" given, "PATH" sorts first and its value stays.
    for (auto& [name, value] : vars) env.vars.emplace(upper_case(name), std::move(value));
  } else {
    env.vars = std::move(vars);
  }
  switch (platform) {
    case Platform::windows:
      // standard_place reads env.platform and env.home, so both must be set before this point.
      // emplace keeps a USERPROFILE that the environment already has.
      env.vars.emplace("USERPROFILE", *env.standard_place("USERPROFILE"));
      break;
    case Platform::linux:
      for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        // A base folder that is no absolute path is ignored (the XDG rule), as the platform layer's
        // known folders ignore it: otherwise a rule or a folder would lie below the current folder.
        auto [place, added] = env.vars.emplace(name, *env.standard_place(name));
        // An empty value fails this test too: XDG_CACHE_HOME="" with home "/home/ana" becomes
        // "/home/ana/.cache".
        if (!added && !place->second.starts_with('/')) place->second = *env.standard_place(name);
      }
      break;
    case Platform::macos:
      break;
  }
  return env;
}

std::optional<std::string> Env::standard_place(std::string_view name) const {
  struct Place {
    Platform platform;
    std::string_view name;
    std::string_view below_home;  // "" for the home folder itself
  };
  static constexpr Place kPlaces[] = {
      {Platform::linux, "XDG_CACHE_HOME", ".cache"},
      {Platform::linux, "XDG_DATA_HOME", ".local/share"},
      {Platform::linux, "XDG_CONFIG_HOME", ".config"},
      {Platform::linux, "XDG_STATE_HOME", ".local/state"},
      {Platform::windows, "USERPROFILE", ""},
      {Platform::windows, "LOCALAPPDATA", "AppData/Local"},
      {Platform::windows, "APPDATA", "AppData/Roaming"},
  };
  const std::string key = platform == Platform::windows ? upper_case(name) : std::string(name);
  for (const Place& place : kPlaces) {
    if (place.platform != platform || place.name != key) continue;
    std::string text = home_text();
    // USERPROFILE has no part below home, and skipping the slash returns home exactly as written.
    if (!place.below_home.empty()) {
      text += '/';
      text += place.below_home;
    }
    return text;
  }
  return std::nullopt;
}

// The result is a view into the pattern's own text, so it must not outlive that text.
std::optional<std::string_view> Env::leading_variable(std::string_view pattern) {
  std::string_view name;
  std::size_t end = 0;
  if (pattern.starts_with("${")) {
    const std::size_t close = pattern.find('}', 2);
    if (close == std::string_view::npos) return std::nullopt;
    name = pattern.substr(2, close - 2);
    end = close + 1;
  } else if (pattern.starts_with('$')) {
    end = 1;
    while (end < pattern.size() && is_name_char(pattern[end])) ++end;
    name = pattern.substr(1, end - 1);
  } else if (pattern.starts_with('%')) {
    const std::size_t close = pattern.find('%', 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = pattern.substr(1, close - 1);
    // Only the "%" form checks the characters between its marks; "${...}" accepts whatever stands
    // before the brace, as expand does.
    for (const char c : name) {
      if (!is_name_char(c)) return std::nullopt;
    }
    end = close + 1;
  } else {
    return std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  // The variable must fill the whole first piece: "${A}/b" gives "A", while "${A}b" gives nothing.
  if (end < pattern.size() && !glob::is_separator(static_cast<unsigned char>(pattern[end]))) return std::nullopt;
  return name;
}

std::string Env::home_text() const { return path_text(home); }

// The view points into vars, so it holds only while this snapshot and its entry live.
std::optional<std::string_view> Env::var(std::string_view name) const {
  const auto found = platform == Platform::windows ? vars.find(upper_case(name)) : vars.find(std::string(name));
  if (found == vars.end()) return std::nullopt;
  return std::string_view(found->second);
}

// Makes one pass from left to right and never rescans what it puts in, so a value containing "$X"
// or "%X%" stays as it is.
std::optional<std::string> Env::expand(std::string_view pattern, bool escape) const {
  std::string out;
  std::size_t i = 0;
  // "~" counts only at the very start; "~ana/x" and "a/~" keep theirs as plain text.
  if (!pattern.empty() && pattern[0] == '~' && (pattern.size() == 1 || pattern[1] == '/')) {
    put_in(out, home_text(), escape);
    i = 1;
  }
  const std::size_t n = pattern.size();
  while (i < n) {
    const char c = pattern[i];
    if (c == '$') {
      std::string_view name;
      std::size_t next = 0;
      if (i + 1 < n && pattern[i + 1] == '{') {
        if (i + 2 >= n) return std::nullopt;
        const std::size_t close = pattern.find('}', i + 2);
        if (close == std::string_view::npos) return std::nullopt;
        name = pattern.substr(i + 2, close - (i + 2));
        next = close + 1;
      } else {
        std::size_t end = i + 1;
        while (end < n && is_name_char(pattern[end])) ++end;
        // A "$" with no name after it is plain text, so "a$/b" comes out unchanged.
        if (end == i + 1) {
          out += '$';
          ++i;
          continue;
        }
        name = pattern.substr(i + 1, end - (i + 1));
        next = end;
      }
      const auto value = var(name);
      if (!value) return std::nullopt;
      put_in(out, *value, escape);
      i = next;
    } else if (c == '%') {
      if (i + 1 >= n) {
        out += '%';
        ++i;
        continue;
      }
      const std::size_t close = pattern.find('%', i + 1);
      bool reference = close != std::string_view::npos && close > i + 1;
      if (reference) {
        for (std::size_t k = i + 1; k < close; ++k) {
          if (!is_name_char(pattern[k])) {
            reference = false;
            break;
          }
        }
      }
      // Only this one "%" is copied, so the next one can still open a reference. In "100%/%TEMP%"
      // the first pair encloses "/", which is no name, and the scan then goes on to find "%TEMP%".
      // An empty pair "%%" stays as two signs.
      if (!reference) {
        out += '%';
        ++i;
        continue;
      }
      const auto value = var(pattern.substr(i + 1, close - (i + 1)));
      if (!value) return std::nullopt;
      put_in(out, *value, escape);
      i = close + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::optional<std::filesystem::path> Env::literal_base(std::string_view pattern) const {
  std::string literal;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    // The pieces between the separators the glob walk splits at: "/", on Windows "\\" too.
    std::size_t slash = start;
    while (slash < pattern.size() && !glob::is_separator(static_cast<unsigned char>(pattern[slash]))) ++slash;
    if (slash == pattern.size()) slash = std::string_view::npos;
    const std::string_view piece =
        pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.find_first_of("*?[") != std::string_view::npos) break;
    if (!first) literal += pattern[start - 1];
    literal += piece;
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Expanding after the cut means a "*" or "[" inside a variable's value does not shorten the
  // base. Nothing is escaped, because the result is a real path and not a pattern.
  auto expanded = expand(literal, false);
  if (!expanded) return std::nullopt;
  return text_path(*expanded);
}

}  // namespace norvel
