// The "\\?\" and plain spellings of Windows paths (long_path.h).
#include "platform/long_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace norvel::platform {

namespace {

// Rewrites the text of Windows paths into the "\\?\" form, and back into the plain form where that
// still names the same entry. Both directions split the text into a root and a list of names, then
// join these again in the wanted spelling. A relative path is laid over the split current folder.
// The text functions keep no state and ask the system nothing; the overloads for filesystem paths,
// built on Windows only, fetch the process's current folder and pass it in.
constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
constexpr std::size_t kMaxPlainPath = 260;  // MAX_PATH, its final NUL included

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

wchar_t upper_ascii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// A path split into its root (in the long form, without a final separator: "\\?\C:",
// "\\?\UNC\server\share") and its names, "." and ".." already applied.
struct LongParts {
  std::wstring root;
  std::vector<std::wstring> names;
};

// Appends to names that may already be there, so a ".." can also remove names of the current
// folder put in by split. With no name left it does nothing, which keeps it from climbing above
// the root. "a\.\b\..\c" adds a and b, takes b away and leaves a, c.
void add_names(std::wstring_view rest, std::vector<std::wstring>& names) {
  std::size_t at = 0;
  // The last round may start at the very end of the text; it yields an empty name, which is
  // dropped.
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::wstring_view name = rest.substr(at, end - at);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.emplace_back(name);
    }
    at = end + 1;
  }
}

// The first `count` names of `rest` (separated by either separator), and what follows them.
std::pair<std::vector<std::wstring_view>, std::wstring_view> leading_names(std::wstring_view rest, std::size_t count) {
  std::vector<std::wstring_view> names;
  std::size_t at = 0;
  while (names.size() < count && at < rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    names.push_back(rest.substr(at, end - at));
    // Without a separator after the last name, the position stays at the end of the text, so the
    // substr below remains in range.
    at = end < rest.size() ? end + 1 : end;
  }
  return {names, rest.substr(at)};
}

// The separator after the colon is required: "C:a" depends on a current folder and is not
// absolute.
bool is_drive_absolute(std::wstring_view path) {
  return path.size() >= 3 && is_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
}

// Gives nothing for "\a", "C:a" and other relative paths. The "\\?\" and "\\.\" forms must be
// tested before the share form, which also begins with two separators and would take "?" for a
// server.
std::optional<LongParts> split_absolute(std::wstring_view path) {
  LongParts parts;
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      is_separator(path[3])) {
    std::wstring_view rest = path.substr(4);
    if (is_drive_absolute(rest) || (rest.size() == 2 && is_letter(rest[0]) && rest[1] == L':')) {
      parts.root = std::wstring(kLongPrefix) + upper_ascii(rest[0]) + L':';
      add_names(rest.substr(2), parts.names);
      return parts;
    }
    auto [lead, tail] = leading_names(rest, 1);
    if (!lead.empty() && lead[0].size() == 3 && upper_ascii(lead[0][0]) == L'U' && upper_ascii(lead[0][1]) == L'N' &&
        upper_ascii(lead[0][2]) == L'C') {
      auto [share, below] = leading_names(tail, 2);
      parts.root = std::wstring(kLongUnc.substr(0, kLongUnc.size() - 1));
      for (std::wstring_view name : share) parts.root.append(L"\\").append(name);
      add_names(below, parts.names);
      return parts;
    }
    // A volume or device: "\\?\Volume{...}\a", "\\.\pipe\name".
    parts.root = std::wstring(kLongPrefix);
    // The volume or device name belongs to the root, so a ".." in the tail cannot remove it.
    parts.root.append(lead.empty() ? std::wstring_view() : lead[0]);
    add_names(tail, parts.names);
    return parts;
  }
  if (is_drive_absolute(path)) {
    parts.root = std::wstring(kLongPrefix) + upper_ascii(path[0]) + L':';
    add_names(path.substr(3), parts.names);
    return parts;
  }
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    auto [share, below] = leading_names(path.substr(2), 2);
    // The constant's final separator is cut off because each name brings its own.
    // "\\server\share\a" gives the root "\\?\UNC\server\share" and the single name "a".
    parts.root = std::wstring(kLongUnc.substr(0, kLongUnc.size() - 1));
    for (std::wstring_view name : share) parts.root.append(L"\\").append(name);
    add_names(below, parts.names);
    return parts;
  }
  return std::nullopt;
}

std::optional<LongParts> split(std::wstring_view path, std::wstring_view current) {
  if (path.empty()) return std::nullopt;
  if (std::optional<LongParts> absolute = split_absolute(path)) return absolute;
  std::optional<LongParts> base = split_absolute(current);
  if (!base) {
    // No absolute folder to go from: the names alone, which the system takes as it will.
    return std::nullopt;
  }
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == L':') {
    // "C:a": in the current folder when that is on the same drive, else at the drive's root.
    const std::wstring drive = std::wstring(kLongPrefix) + upper_ascii(path[0]) + L':';
    // A plain text comparison is enough, because split_absolute writes a drive root in the long
    // form with a capital letter: "c:\x" also has the root "\\?\C:".
    if (base->root != drive) {
      base->root = drive;
      base->names.clear();
    }
    add_names(path.substr(2), base->names);
    return base;
  }
  // "\a" starts at the top of the current drive or share: the root stays and the folder's names
  // go.
  if (is_separator(path[0])) base->names.clear();
  add_names(path, base->names);
  return base;
}

std::wstring joined(const LongParts& parts) {
  std::wstring text = parts.root;
  // A drive root needs its final separator: "\\?\C:\" is the root folder, while "\\?\C:" is the
  // volume itself.
  if (parts.names.empty()) text.push_back(L'\\');
  for (const std::wstring& name : parts.names) text.append(L"\\").append(name);
  return text;
}

}  // namespace

bool is_device_name(std::wstring_view name) {
  // Cuts at the first dot, not the last, so "nul.tar.gz" is tested as "nul".
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  std::wstring upper;
  for (wchar_t c : base) upper.push_back(upper_ascii(c));
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" || upper == L"CONIN$" ||
      upper == L"CONOUT$") {
    return true;
  }
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t digit = upper[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
  }
  return false;
}

// When the path cannot be resolved, because it is empty or `current` is not absolute, it comes
// back with only its slashes changed.
std::wstring long_form(std::wstring_view path, std::wstring_view current) {
  std::wstring slashed(path);
  for (wchar_t& c : slashed)
    if (c == L'/') c = L'\\';
  // Already long: the system takes it literally, and so does this.
  if (slashed.starts_with(kLongPrefix)) return slashed;
  std::optional<LongParts> parts = split(slashed, current);
  if (!parts) return slashed;
  return joined(*parts);
}

std::optional<std::wstring> plain_form(std::wstring_view path, std::wstring_view current) {
  std::optional<LongParts> parts;
  std::wstring slashed(path);
  for (wchar_t& c : slashed)
    if (c == L'/') c = L'\\';
  if (slashed.starts_with(kLongPrefix)) {
    // Literal names: "." and ".." there are names the plain form cannot spell.
    parts = split_absolute(slashed);
    // Only the root of the split is used, since split_absolute has already applied "." and "..".
    // The names are read again from the text: "\\?\C:\a\.." has the root "\\?\C:", then "a", then
    // "..", and so gives nothing.
    if (parts) {
      LongParts literal;
      literal.root = parts->root;
      // Skips the root and the separator after it. The min covers a text that ends with its root:
      // "\\?\C:" has 6 characters, so the rest starts at 6, not 7, and is empty.
      std::wstring_view rest = std::wstring_view(slashed).substr(std::min(slashed.size(), literal.root.size() + 1));
      std::size_t at = 0;
      while (at < rest.size()) {
        std::size_t end = rest.find(L'\\', at);
        if (end == std::wstring_view::npos) end = rest.size();
        std::wstring_view name = rest.substr(at, end - at);
        if (name == L"." || name == L"..") return std::nullopt;
        if (!name.empty()) literal.names.emplace_back(name);
        at = end + 1;
      }
      parts = std::move(literal);
    }
  } else {
    parts = split(slashed, current);
  }
  if (!parts) return std::nullopt;
  std::wstring plain;
  const std::wstring_view root = parts->root;
  if (root.starts_with(kLongUnc)) {
    plain = L"\\\\" + std::wstring(root.substr(kLongUnc.size()));  // "\\?\UNC\s\sh" -> "\\s\sh"
  } else if (root.size() == kLongPrefix.size() + 2 && root[kLongPrefix.size() + 1] == L':') {
    plain = std::wstring(root.substr(kLongPrefix.size()));
  } else {
    return std::nullopt;
  }
  for (const std::wstring& name : parts->names) {
    // back() needs a name that is not empty; both ways of filling the list drop empty names.
    if (name.back() == L'.' || name.back() == L' ' || is_device_name(name)) return std::nullopt;
    plain.append(L"\\").append(name);
  }
  if (parts->names.empty()) plain.push_back(L'\\');
  // The limit counts the final NUL, so 259 characters still fit and 260 do not.
  if (plain.size() >= kMaxPlainPath) return std::nullopt;
  return plain;
}

#ifdef _WIN32

namespace {

// Returns an empty text when the path does not need the folder or the folder cannot be read. In
// the second case split finds no base, and long_form leaves the path relative.
std::wstring current_folder_for(std::wstring_view path) {
  const bool absolute = is_drive_absolute(path) || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
  if (absolute || path.empty()) return {};
  // Asked for the size, the call counts the final NUL; the second call does not. For "C:\a" these
  // are 5 and 4, and the resize below drops the spare character.
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring folder(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, folder.data());
  // A length that does not fit means the current folder changed to a longer one between the two
  // calls.
  if (length == 0 || length >= needed) return {};
  folder.resize(length);
  return folder;
}

}  // namespace

std::wstring long_form(const std::filesystem::path& path) {
  return long_form(path.native(), current_folder_for(path.native()));
}

std::optional<std::wstring> plain_form(const std::filesystem::path& path) {
  return plain_form(path.native(), current_folder_for(path.native()));
}

#endif

}  // namespace norvel::platform
