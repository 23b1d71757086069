// The environment snapshot and the path-pattern grammar of the cleanup rules.
#include "env.h"

#include "platform/platform.h"
#include "text.h"

namespace norvel {

namespace {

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
  return json_names(platform)[static_cast<std::size_t>(platform)];
}

std::optional<Platform> platform_from_name(std::string_view name) {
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
  for (auto& [name, value] : system.environment()) vars.emplace(std::move(name), std::move(value));
  Platform running = Platform::linux;
  switch (platform::kSystem) {
    case platform::System::linux: running = Platform::linux; break;
    case platform::System::windows: running = Platform::windows; break;
    case platform::System::macos: running = Platform::macos; break;
  }
  return make(running, std::move(home), std::move(vars));
}

Env Env::make(Platform platform, std::filesystem::path home, std::map<std::string, std::string> vars) {
  Env env;
  env.platform = platform;
  env.home = std::move(home);
  if (platform == Platform::windows) {
    for (auto& [name, value] : vars) env.vars.emplace(upper_case(name), std::move(value));
  } else {
    env.vars = std::move(vars);
  }
  const std::string home_text = env.home_text();
  switch (platform) {
    case Platform::windows:
      env.vars.emplace("USERPROFILE", home_text);
      break;
    case Platform::linux:
      env.vars.emplace("XDG_CACHE_HOME", home_text + "/.cache");
      env.vars.emplace("XDG_DATA_HOME", home_text + "/.local/share");
      env.vars.emplace("XDG_CONFIG_HOME", home_text + "/.config");
      env.vars.emplace("XDG_STATE_HOME", home_text + "/.local/state");
      break;
    case Platform::macos:
      break;
  }
  return env;
}

std::string Env::home_text() const { return path_text(home); }

std::optional<std::string_view> Env::var(std::string_view name) const {
  const auto found = platform == Platform::windows ? vars.find(upper_case(name)) : vars.find(std::string(name));
  if (found == vars.end()) return std::nullopt;
  return std::string_view(found->second);
}

std::optional<std::string> Env::expand(std::string_view pattern, bool escape) const {
  std::string out;
  std::size_t i = 0;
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
    const std::size_t slash = pattern.find('/', start);
    const std::string_view piece =
        pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.find_first_of("*?[") != std::string_view::npos) break;
    if (!first) literal += '/';
    literal += piece;
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto expanded = expand(literal, false);
  if (!expanded) return std::nullopt;
  return text_path(*expanded);
}

}  // namespace norvel
