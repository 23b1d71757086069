// The glob matcher: pattern compilation, name matching and the walk over the file system.
#include "glob.h"

#include <algorithm>
#include <memory>

#include "paths.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "text.h"
#include "utf8.h"

namespace norvel::glob {

namespace fs = std::filesystem;

namespace {

// UTF-8 text as scalar values; each byte of an invalid sequence becomes a value of its own that no
// valid character equals.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Sequence sequence = utf8::decode(text, i);
    if (!sequence.valid) {
      // Outside Unicode: equal only to the same invalid byte.
      out.push_back(0x110000 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    out.push_back(sequence.value);
    i += sequence.length;
  }
  return out;
}

std::string name_text(const fs::path& path) { return path_text(path.filename()); }

}  // namespace

std::optional<Pattern> Pattern::compile(std::string_view text) {
  std::u32string chars = decode(text);
  Pattern pattern;
  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    char32_t c = chars[i];
    if (c == U'?') {
      pattern.tokens_.push_back(token_of(Token::Kind::any_char));
      pattern.wildcards_ = true;
      ++i;
    } else if (c == U'*') {
      std::size_t start = i;
      while (i < n && chars[i] == U'*') ++i;
      std::size_t count = i - start;
      if (count > 2) return std::nullopt;
      pattern.wildcards_ = true;
      if (count == 2) {
        // "**" must be a whole component.
        bool starts_component = start == 0 || is_separator(chars[start - 1]);
        if (!starts_component) return std::nullopt;
        if (i < n && is_separator(chars[i])) {
          ++i;
        } else if (i != n) {
          return std::nullopt;
        }
        if (pattern.tokens_.empty() || pattern.tokens_.back().kind != Token::Kind::any_recursive) {
          pattern.tokens_.push_back(token_of(Token::Kind::any_recursive));
        }
      } else {
        pattern.tokens_.push_back(token_of(Token::Kind::any_sequence));
      }
    } else if (c == U'[') {
      // "[!" + at least one member + "]", or "[" + at least one member + "]"; a "]" right after the
      // opening is a member.
      bool negated = i + 1 < n && chars[i + 1] == U'!';
      std::size_t first = i + (negated ? 2 : 1);
      if (first >= n) return std::nullopt;
      std::size_t close = std::u32string::npos;
      for (std::size_t j = first + 1; j < n; ++j) {
        if (chars[j] == U']') {
          close = j;
          break;
        }
      }
      if (close == std::u32string::npos) return std::nullopt;
      Token token = token_of(negated ? Token::Kind::except : Token::Kind::within);
      for (std::size_t j = first; j < close;) {
        if (j + 2 < close && chars[j + 1] == U'-') {
          token.ranges.emplace_back(chars[j], chars[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(chars[j], chars[j]);
          ++j;
        }
      }
      // A set of one character is that character: "[*]" is a literal "*".
      if (!negated && token.ranges.size() == 1 && token.ranges[0].first == token.ranges[0].second) {
        pattern.tokens_.push_back(token_of(Token::Kind::literal, token.ranges[0].first));
      } else {
        pattern.tokens_.push_back(std::move(token));
      }
      pattern.wildcards_ = true;
      i = close + 1;
    } else {
      pattern.tokens_.push_back(token_of(Token::Kind::literal, c));
      ++i;
    }
  }
  for (const Token& token : pattern.tokens_) {
    if (token.kind != Token::Kind::literal || token.ch >= 0x80) break;
    pattern.ascii_lead_ += static_cast<char>(token.ch);
  }
  return pattern;
}

bool Pattern::matches(std::string_view name) const {
  if (!name.starts_with(ascii_lead_)) return false;
  std::u32string chars = decode(name);
  const std::size_t n = chars.size();
  // reachable[j]: the tokens so far can match the first j characters.
  std::vector<char> reachable(n + 1, 0);
  reachable[0] = 1;
  for (const Token& token : tokens_) {
    std::vector<char> next(n + 1, 0);
    switch (token.kind) {
      case Token::Kind::any_sequence:
      case Token::Kind::any_recursive: {
        bool on = false;
        for (std::size_t j = 0; j <= n; ++j) {
          on = on || reachable[j];
          next[j] = on;
        }
        break;
      }
      default:
        for (std::size_t j = 0; j < n; ++j) {
          if (!reachable[j]) continue;
          char32_t c = chars[j];
          bool ok = false;
          if (token.kind == Token::Kind::any_char) {
            ok = true;
          } else if (token.kind == Token::Kind::literal) {
            ok = c == token.ch;
          } else {
            bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                  [c](const auto& r) { return r.first <= c && c <= r.second; });
            ok = token.kind == Token::Kind::within ? in : !in;
          }
          if (ok) next[j + 1] = 1;
        }
    }
    reachable.swap(next);
  }
  return reachable[n] != 0;
}

namespace {

// The walk's view of a component: "**", a literal name, or a pattern.
struct Component {
  std::string text;
  Pattern pattern;
  bool recursive = false;
};

// Splits off the leading root: "/" (and on Windows "\", "C:", "C:\", "\\server\share\").
std::string_view split_root(std::string_view text, std::string& root) {
  if (!platform::kWindowsPaths) {
    if (!text.empty() && text[0] == '/') {
      root = "/";
      return text.substr(1);
    }
    return text;
  }
  auto sep = [](char c) { return paths::is_separator(static_cast<unsigned char>(c)); };
  if (text.size() >= 2 && sep(text[0]) && sep(text[1])) {
    // A share: \\server\share\ .
    std::size_t i = 2;
    int parts = 0;
    while (i < text.size() && parts < 2) {
      std::size_t j = i;
      while (j < text.size() && !sep(text[j])) ++j;
      i = j;
      ++parts;
      if (parts < 2 && i < text.size()) ++i;
    }
    root = std::string(text.substr(0, i));
    if (i < text.size()) root += '\\', ++i;
    return text.substr(std::min(i, text.size()));
  }
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    root = std::string(text.substr(0, 2));
    text.remove_prefix(2);
    if (!text.empty() && sep(text[0])) {
      root += '\\';
      text.remove_prefix(1);
    }
    return text;
  }
  if (!text.empty() && sep(text[0])) {
    root = "\\";
    return text.substr(1);
  }
  return text;
}

std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (is_separator(static_cast<unsigned char>(c))) {
      // Empty components and inner "." components do not count.
      if (!current.empty() && (current != "." || out.empty())) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && (current != "." || out.empty())) out.push_back(std::move(current));
  return out;
}

fs::path child(const fs::path& folder, const fs::path& name) { return folder.empty() ? name : folder / name; }

// The entries of a folder, sorted by name; nothing when it cannot be listed.
std::vector<platform::DirEntry> sorted_listing(const fs::path& folder) {
  auto listing = platform::os().list_directory(folder.empty() ? fs::path(".") : folder);
  if (!listing) return {};
  std::vector<platform::DirEntry> entries = std::move(*listing);
  std::sort(entries.begin(), entries.end(), [](const platform::DirEntry& a, const platform::DirEntry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  return entries;
}

// The folder and every folder below it (not through links), depth first in name order.
void folders_below(const fs::path& folder, std::vector<fs::path>& out, int depth) {
  out.push_back(folder);
  if (depth > 256) return;
  for (const platform::DirEntry& entry : sorted_listing(folder)) {
    if (entry.info && entry.info->is_walkable_dir()) {
      folders_below(child(folder, entry.path.filename()), out, depth + 1);
    }
  }
}

// Whether a walk may go on below an entry: a folder, or a link (which may lead to one).
bool may_be_folder(const platform::DirEntry& entry) {
  if (!entry.info) return false;
  return entry.info->kind == platform::FileKind::directory || entry.info->is_link;
}

}  // namespace

std::optional<std::vector<fs::path>> walk(std::string_view pattern) {
  if (!Pattern::compile(pattern)) return std::nullopt;
  std::vector<fs::path> results;
  if (pattern.empty()) return results;

  std::string root;
  std::string_view rest = split_root(pattern, root);
  std::vector<Component> components;
  for (std::string& text : split_components(rest)) {
    Component component;
    component.recursive = text == "**";
    auto compiled = Pattern::compile(text);
    if (!compiled) return std::nullopt;
    component.pattern = std::move(*compiled);
    component.text = std::move(text);
    components.push_back(std::move(component));
  }

  std::vector<fs::path> current{text_path(root)};
  if (components.empty()) {
    if (platform::os().file_info(current.front())) results = current;
    return results;
  }
  // Below the pattern's literal start, a network or FUSE share is never listed nor read: its root
  // may never answer. (Listings leave such entries unread, so wildcards never lead into one.)
  std::size_t literal = 0;
  while (literal < components.size() && !components[literal].recursive &&
         !components[literal].pattern.has_wildcards())
    ++literal;
  const std::shared_ptr<const platform::RemoteMounts> remote = platform::remote_mounts();
  for (std::size_t k = 0; k < components.size(); ++k) {
    const Component& component = components[k];
    const bool last = k + 1 == components.size();
    std::vector<fs::path> next;
    for (const fs::path& folder : current) {
      if (k > literal && remote->is_remote(folder)) continue;
      if (component.recursive) {
        // Any number of folders, none included.
        std::vector<fs::path> below;
        folders_below(folder, below, 0);
        if (last) {
          for (fs::path& p : below) {
            if (!p.empty()) next.push_back(std::move(p));
          }
        } else {
          next.insert(next.end(), below.begin(), below.end());
        }
      } else if (!component.pattern.has_wildcards()) {
        fs::path path = child(folder, text_path(component.text));
        if (last && k >= literal && remote->is_remote(path)) continue;
        if (!last || platform::os().file_info(path)) next.push_back(std::move(path));
      } else {
        for (const platform::DirEntry& entry : sorted_listing(folder)) {
          if (!component.pattern.matches(name_text(entry.path))) continue;
          if (!last && !may_be_folder(entry)) continue;
          next.push_back(child(folder, entry.path.filename()));
        }
      }
    }
    current = std::move(next);
    if (current.empty()) break;
  }
  bool recursive = std::any_of(components.begin(), components.end(), [](const Component& c) { return c.recursive; });
  if (!recursive) return current;
  // After "**" the same path can be reached more than once; keep the first.
  for (fs::path& path : current) {
    if (std::find(results.begin(), results.end(), path) == results.end()) results.push_back(std::move(path));
  }
  return results;
}

}  // namespace norvel::glob
