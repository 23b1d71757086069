// Path comparison as text, component by component, the same on every platform, so Windows paths
// compare correctly on the Linux build (std::filesystem::path does not split at "\" there).
//
// Rules: "\" and "/" both separate components; repeated separators, a trailing separator and "."
// components other than a leading one do not count; a drive letter ("C:") matches in either case;
// every other component must match exactly (or, in Case::insensitive, after full Unicode
// lower-casing); ".." is an ordinary component and is never resolved.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::paths {

enum class Case { exact, insensitive };

// "\" or "/": the characters that separate components here.
constexpr bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

// A path taken apart. `root` is the leading part that is not a component: "" (relative), "/",
// "C:" (a bare drive, relative to its current folder), "C:/" (a drive with its root) or
// "//server/share/" (a share). Drive letters are kept as written; separators become "/".
struct Parts {
  std::string root;
  std::vector<std::string> names;  // the components, without "." past the first
};

Parts split(std::string_view text);

// The two paths are the same path under the rules above.
bool same(std::string_view a, std::string_view b, Case letter_case = Case::exact);
// The same for paths split already (a caller comparing one path with many splits each once).
bool same(const Parts& a, const Parts& b, Case letter_case = Case::exact);
// The same for paths, taken as text (path_text).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b,
               Case letter_case = Case::exact);

// `path` equals `base` or lies below it: base's root matches and its components are a leading run
// of path's (so "C:\ab" does not start with "C:\a").
bool starts_with(std::string_view path, std::string_view base, Case letter_case = Case::exact);
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base,
                      Case letter_case = Case::exact);

// The path without its last component, as text, or nothing when it has none to drop: the empty
// path, a root ("/", "C:\", "C:", "\\server\share"). "a" gives "" (the empty relative path).
// Trailing separators are dropped first; the text before the last component is kept as written
// (its own trailing separators removed, except the root's).
std::optional<std::string> parent(std::string_view text);

// The parent of a path (see parent).
std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path);

// The path forms of the above (templates so that a std::string argument is never ambiguous
// between text and path).
template <std::same_as<std::filesystem::path> P>
bool same(const P& a, const P& b, Case letter_case = Case::exact) {
  return same_path(a, b, letter_case);
}
template <std::same_as<std::filesystem::path> P>
bool starts_with(const P& path, const P& base, Case letter_case = Case::exact) {
  return path_starts_with(path, base, letter_case);
}
template <std::same_as<std::filesystem::path> P>
std::optional<P> parent(const P& path) {
  return parent_path(path);
}

// One of the path's components is "..".
bool has_parent_reference(std::string_view text);

}  // namespace norvel::paths
