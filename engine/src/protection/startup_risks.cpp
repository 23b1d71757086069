// The risks of a startup entry's program: missing, in a hidden place, or unsigned.
#include "protection/startup_risks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "command_line.h"
#include "paths.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel::protection {
namespace {

using platform::os;

constexpr std::string_view kToolFolders[] = {".local", ".var", ".cargo", ".nvm", ".volta", ".sdkman", ".deno", ".bun"};
constexpr std::string_view kHiddenFragments[] = {"\\appdata\\local\\temp\\", "\\windows\\temp\\", "\\$recycle.bin\\"};
constexpr std::uint32_t kHiddenAttribute = 0x2;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "%NAME%" put in, as Windows expands a Run value: nothing when a named variable is not set; a
// percent sign that opens no name stays. Other forms ("$NAME") are left as written, so a program
// under "C:\$Recycle.Bin" keeps its path.
std::optional<std::string> expand_percent(const Env& env, std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%') {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      if (end > i + 1 && end < text.size() && text[end] == '%') {
        std::optional<std::string_view> value = env.var(text.substr(i + 1, end - i - 1));
        if (!value) return std::nullopt;
        out += *value;
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool is_absolute(const Env& env, std::string_view path) {
  if (env.platform != Platform::windows) return !path.empty() && path.front() == '/';
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2])) {
    return true;
  }
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// The folders of a search-path value: ";"-separated with double-quoted entries on Windows,
// ":"-separated elsewhere; empty entries are dropped.
std::vector<std::string> search_folders(const Env& env, std::string_view value) {
  std::vector<std::string> folders;
  std::string current;
  bool quoted = false;
  const char separator = env.platform == Platform::windows ? ';' : ':';
  for (char c : value) {
    if (env.platform == Platform::windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) folders.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) folders.push_back(current);
  return folders;
}

std::string joined_path(const Env& env, std::string folder, std::string_view name) {
  const char separator = env.platform == Platform::windows ? '\\' : '/';
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += separator;
  return folder + std::string(name);
}

bool is_regular_file(const std::string& path) {
  auto info = os().target_info(text_path(path));
  return info && info->kind == platform::FileKind::file;
}

// The program's path: as it stands when absolute, else the first search-path folder holding it,
// else unchanged (relative to the working folder).
std::string resolved(const Env& env, const std::string& program) {
  if (is_absolute(env, program)) return program;
  if (std::optional<std::string_view> path = env.var("PATH")) {
    for (const std::string& folder : search_folders(env, *path)) {
      std::string candidate = joined_path(env, folder, program);
      if (is_regular_file(candidate)) return candidate;
    }
  }
  return program;
}

}  // namespace

bool dot_folder(std::string_view path) {
  const std::optional<std::string> parent = paths::parent(path);
  if (!parent) return false;
  for (const std::string& name : paths::split(*parent).names) {
    if (name.size() < 2 || name.front() != '.' || name == "..") continue;
    if (std::find(std::begin(kToolFolders), std::end(kToolFolders), name) == std::end(kToolFolders)) return true;
  }
  return false;
}

bool hidden_location(const Env& env, const std::filesystem::path& path) {
  const std::string text = lower_case(path_text(path));
  for (std::string_view name : {"TEMP", "TMP"}) {
    if (std::optional<std::string_view> value = env.var(name)) {
      if (text.starts_with(lower_case(*value))) return true;
    }
  }
  for (std::string_view fragment : kHiddenFragments) {
    if (text.find(fragment) != std::string::npos) return true;
  }
  if (auto info = os().file_info(path); info && (info->attributes & kHiddenAttribute) != 0) return true;
  return dot_folder(path_text(path));
}

bool is_signed(const Env& env, const std::filesystem::path& path) {
  std::optional<std::string_view> root = env.var("SystemRoot");
  const std::string windows = lower_case(root ? *root : std::string_view("C:\\Windows"));
  if (lower_case(path_text(path)).starts_with(windows)) return true;
  return os().has_valid_signature(path);
}

std::vector<std::string> risks(const Env& env, const std::optional<std::string>& command) {
  if (!command) return {};
  const std::string program = split_command(*command).first;
  const std::optional<std::string> expanded =
      env.platform == Platform::windows ? expand_percent(env, program) : env.expand(program, false);
  if (!expanded || expanded->empty()) return {};
  const std::string path = resolved(env, *expanded);
  if (!os().target_info(text_path(path))) {
    if (is_absolute(env, path)) return {"missing_program"};
    return {};
  }
  std::vector<std::string> found;
  if (hidden_location(env, text_path(path))) found.push_back("hidden_location");
  // Only Windows can tell a signed program from an unsigned one.
  if (env.platform == Platform::windows && !is_signed(env, text_path(path))) found.push_back("unsigned");
  return found;
}

}  // namespace norvel::protection
