// Path comparison as text, component by component.
#include "paths.h"

#include "text.h"

namespace norvel::paths {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A component of the text: where it starts and ends.
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The length of the root at the start of the text and its normalised form.
std::size_t root_length(std::string_view text, std::string* normalised) {
  const std::size_t n = text.size();
  // A share: two separators, a server name, a separator and a share name.
  if (n >= 3 && is_separator(text[0]) && is_separator(text[1]) && !is_separator(text[2])) {
    std::size_t i = 2;
    std::size_t server_end = i;
    while (server_end < n && !is_separator(text[server_end])) ++server_end;
    std::size_t share_begin = server_end;
    while (share_begin < n && is_separator(text[share_begin])) ++share_begin;
    std::size_t share_end = share_begin;
    while (share_end < n && !is_separator(text[share_end])) ++share_end;
    if (normalised != nullptr) {
      *normalised = "//" + std::string(text.substr(i, server_end - i)) + "/" +
                    std::string(text.substr(share_begin, share_end - share_begin)) + "/";
    }
    std::size_t end = share_end;
    while (end < n && is_separator(text[end])) ++end;
    return end;
  }
  if (n >= 2 && is_drive_letter(text[0]) && text[1] == ':') {
    std::size_t end = 2;
    const bool rooted = end < n && is_separator(text[end]);
    while (end < n && is_separator(text[end])) ++end;
    if (normalised != nullptr) *normalised = std::string(text.substr(0, 2)) + (rooted ? "/" : "");
    return end;
  }
  if (n >= 1 && is_separator(text[0])) {
    std::size_t end = 0;
    while (end < n && is_separator(text[end])) ++end;
    if (normalised != nullptr) *normalised = "/";
    return end;
  }
  if (normalised != nullptr) normalised->clear();
  return 0;
}

// The components that count, with their places in the text.
std::vector<Span> spans(std::string_view text, std::size_t start, bool rooted) {
  std::vector<Span> out;
  std::size_t i = start;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view name = text.substr(i, end - i);
    // "." counts only as the first component of a relative path.
    if (name != "." || (!rooted && out.empty() && i == start)) out.push_back({i, end});
    i = end;
  }
  return out;
}

bool same_root(const std::string& a, const std::string& b, Case letter_case) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 2 && a[1] == ':') {
    // A drive letter matches in either case.
    return ascii_lower(a.substr(0, 1)) == ascii_lower(b.substr(0, 1)) && a.substr(1) == b.substr(1);
  }
  if (letter_case == Case::insensitive) return lower_case(a) == lower_case(b);
  return a == b;
}

bool same_name(const std::string& a, const std::string& b, Case letter_case) {
  if (a == b) return true;
  return letter_case == Case::insensitive && lower_case(a) == lower_case(b);
}

// The roots match and `lead`'s components are the first of `whole`'s.
bool leads(const Parts& whole, const Parts& lead, Case letter_case) {
  if (lead.names.size() > whole.names.size()) return false;
  if (!same_root(whole.root, lead.root, letter_case)) return false;
  for (std::size_t i = 0; i < lead.names.size(); ++i) {
    if (!same_name(whole.names[i], lead.names[i], letter_case)) return false;
  }
  return true;
}

}  // namespace

Parts split(std::string_view text) {
  Parts parts;
  const std::size_t start = root_length(text, &parts.root);
  for (const Span& span : spans(text, start, !parts.root.empty())) {
    parts.names.emplace_back(text.substr(span.begin, span.end - span.begin));
  }
  return parts;
}

bool same(std::string_view a, std::string_view b, Case letter_case) { return same(split(a), split(b), letter_case); }

bool same(const Parts& a, const Parts& b, Case letter_case) {
  return a.names.size() == b.names.size() && leads(a, b, letter_case);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b, Case letter_case) {
  return same(path_text(a), path_text(b), letter_case);
}

bool starts_with(std::string_view path, std::string_view base, Case letter_case) {
  return leads(split(path), split(base), letter_case);
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base, Case letter_case) {
  return starts_with(path_text(path), path_text(base), letter_case);
}

std::optional<std::string> parent(std::string_view text) {
  std::string root;
  const std::size_t start = root_length(text, &root);
  const std::vector<Span> names = spans(text, start, !root.empty());
  if (names.empty()) {
    // Nothing but a root, or the empty path. A relative path of only "." components (past the
    // first) has the empty path as its parent.
    if (!root.empty() || start == text.size()) return std::nullopt;
    return std::string();
  }
  if (names.size() == 1) return std::string(text.substr(0, start));
  return std::string(text.substr(0, names[names.size() - 2].end));
}

std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path) {
  auto text = parent(path_text(path));
  if (!text) return std::nullopt;
  return text_path(*text);
}

bool has_parent_reference(std::string_view text) {
  for (const std::string& name : split(text).names) {
    if (name == "..") return true;
  }
  return false;
}

}  // namespace norvel::paths
