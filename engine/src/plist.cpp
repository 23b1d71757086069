// A small reader of XML property lists.
#include "plist.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>

#include "platform/state_file.h"
#include "text.h"

namespace norvel::plist {

namespace {

// Turns the text of an XML property list into a json::Value by recursive descent over a single
// forward position. After the prolog, the value inside the plist tag is read by one function that
// calls itself for the items of arrays and dicts, while smaller helpers consume tags, space and
// character data. A failure anywhere gives up the whole parse, so there are no partial results and
// helpers need not restore the position when they fail.
constexpr std::uint64_t kMaxBytes = 8 * 1024 * 1024;
// The outermost value has depth 0, so a value at depth 64 is still read and one at 65 fails the
// parse; this bounds the recursion of nested arrays and dicts.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<json::Value> document() {
    // Prolog: the XML declaration, the doctype and comments, up to <plist ...>.
    for (;;) {
      skip_space();
      if (at("<?")) { if (!skip_past("?>")) return std::nullopt; continue; }
      // skip_space has already passed every closed comment, so one still standing here has no end
      // and fails the document. The test must precede the one for "<!", which would match it too.
      if (at("<!--")) { if (!skip_past("-->")) return std::nullopt; continue; }
      if (at("<!")) { if (!skip_past(">")) return std::nullopt; continue; }
      break;
    }
    std::string name;
    bool empty = false;
    // An empty plist tag is refused because it holds no value.
    if (!open_tag(name, empty) || name != "plist" || empty) return std::nullopt;
    std::optional<json::Value> value = element(0);
    // Exactly one value may stand before the closing tag; what follows that tag is not looked at.
    if (!value || !close_tag("plist")) return std::nullopt;
    return value;
  }

 private:
  // The position never passes the end of the text, so substr cannot throw; near the end it gives a
  // shorter piece, which compares unequal.
  bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void skip_space() {
    for (;;) {
      while (pos_ < text_.size() && is_ascii_space(text_[pos_])) ++pos_;
      if (at("<!--")) {
        // An unclosed comment leaves the position on its "<", where the caller's tag check then
        // fails.
        if (!skip_past("-->")) return;
        continue;
      }
      return;
    }
  }

  bool skip_past(std::string_view end) {
    const std::size_t found = text_.find(end, pos_);
    if (found == std::string_view::npos) return false;
    pos_ = found + end.size();
    return true;
  }

  // <name attr="..."> or <name/>; attributes are skipped.
  bool open_tag(std::string& name, bool& empty) {
    skip_space();
    if (!at("<") || at("</")) return false;
    ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-')) ++pos_;
    name = std::string(text_.substr(start, pos_ - start));
    const std::size_t end = text_.find('>', pos_);
    if (name.empty() || end == std::string_view::npos) return false;
    // For <true/> the character before ">" is the slash, so the element has no content and no
    // closing tag to read.
    empty = end > 0 && text_[end - 1] == '/';
    pos_ = end + 1;
    return true;
  }

  bool close_tag(std::string_view name) {
    skip_space();
    if (!at("</")) return false;
    pos_ += 2;
    if (text_.substr(pos_, name.size()) != name) return false;
    pos_ += name.size();
    // Only space or comments may follow the name, so </strings> does not close a string element.
    skip_space();
    if (!at(">")) return false;
    ++pos_;
    return true;
  }

  // Character data up to the next "<", with entities decoded.
  std::optional<std::string> characters() {
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '<') {
      if (text_[pos_] != '&') {
        out.push_back(text_[pos_++]);
        continue;
      }
      const std::size_t end = text_.find(';', pos_);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      if (entity == "amp") out.push_back('&');
      else if (entity == "lt") out.push_back('<');
      else if (entity == "gt") out.push_back('>');
      else if (entity == "quot") out.push_back('"');
      else if (entity == "apos") out.push_back('\'');
      else if (!entity.empty() && entity[0] == '#') {
        // A numeric reference: "&#x41;" leaves the digits "41", read in base 16 as 65, the letter
        // A. Missing digits, trailing characters and values above 0x10ffff are refused.
        std::uint32_t code = 0;
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (ec != std::errc() || p != digits.data() + digits.size() || code > 0x10ffff) return std::nullopt;
        append_utf8(out, code);
      } else {
        return std::nullopt;
      }
    }
    // The loop stopped at a "<". A CDATA section is copied without decoding entities, then the
    // call repeats for the text after it: a<![CDATA[b&c]]>d gives "ab&cd". Any other tag is left
    // for the caller.
    if (at("<![CDATA[")) {
      pos_ += 9;
      const std::size_t end = text_.find("]]>", pos_);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(text_.substr(pos_, end - pos_));
      pos_ = end + 3;
      std::optional<std::string> rest = characters();
      if (!rest) return std::nullopt;
      out += *rest;
    }
    return out;
  }

  // Writes 1 to 4 bytes by the size of the code: 0xe9 becomes 0xc3 0xa9, its upper bits in the
  // first byte and its low six in the second.
  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0x800) { out.push_back(static_cast<char>(0xc0 | (c >> 6))); out.push_back(static_cast<char>(0x80 | (c & 0x3f))); }
    else if (c < 0x10000) { out.push_back(static_cast<char>(0xe0 | (c >> 12))); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f))); out.push_back(static_cast<char>(0x80 | (c & 0x3f))); }
    else { out.push_back(static_cast<char>(0xf0 | (c >> 18))); out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f))); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f))); out.push_back(static_cast<char>(0x80 | (c & 0x3f))); }
  }

  // Space around the content is kept; callers that don't want it remove it themselves.
  std::optional<std::string> text_element(const std::string& name, bool empty) {
    if (empty) return std::string();
    std::optional<std::string> content = characters();
    if (!content || !close_tag(name)) return std::nullopt;
    return content;
  }

  // Reads one value and leaves the position just after its closing tag. An unknown element name
  // fails the parse.
  std::optional<json::Value> element(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    std::string name;
    bool empty = false;
    if (!open_tag(name, empty)) return std::nullopt;
    if (name == "true" || name == "false") {
      if (!empty && !close_tag(name)) return std::nullopt;
      return json::Value(name == "true");
    }
    if (name == "string" || name == "date" || name == "data") {
      std::optional<std::string> content = text_element(name, empty);
      if (!content) return std::nullopt;
      // The encoded text is not decoded, only stripped of the line breaks and indentation inside
      // it.
      if (name == "data") std::erase_if(*content, is_ascii_space);
      return json::Value(*content);
    }
    if (name == "integer" || name == "real") {
      std::optional<std::string> content = text_element(name, empty);
      if (!content) return std::nullopt;
      const std::string_view digits = trim_ascii(*content);
      if (name == "integer") {
        std::int64_t number = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole trimmed text must be a number that fits 64 signed bits: "-5" passes, while
        // "12a" and an empty element fail.
        if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
        return json::Value(number);
      }
      // stod throws on empty or out-of-range text, and stops quietly at the first character it
      // can't use: "1.5x" uses 3 of 4 characters and is refused.
      try {
        std::size_t used = 0;
        const double number = std::stod(std::string(digits), &used);
        if (used != digits.size()) return std::nullopt;
        return json::Value(number);
      } catch (...) {
        return std::nullopt;
      }
    }
    if (name == "array") {
      json::Value out = json::Value::array();
      if (empty) return out;
      for (;;) {
        // The closing tag is recognised only at the exact position, so space and comments before
        // it must go first.
        skip_space();
        if (at("</")) break;
        std::optional<json::Value> item = element(depth + 1);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      if (!close_tag("array")) return std::nullopt;
      return out;
    }
    if (name == "dict") {
      json::Value out = json::Value::object();
      if (empty) return out;
      for (;;) {
        skip_space();
        if (at("</")) break;
        std::string key_tag;
        bool key_empty = false;
        if (!open_tag(key_tag, key_empty) || key_tag != "key") return std::nullopt;
        std::optional<std::string> key = text_element("key", key_empty);
        if (!key) return std::nullopt;
        std::optional<json::Value> value = element(depth + 1);
        if (!value) return std::nullopt;
        // The first of duplicate keys wins; a later value is still parsed, to move past it and
        // check its form.
        if (!out.contains(*key)) out[*key] = std::move(*value);
      }
      if (!close_tag("dict")) return std::nullopt;
      return out;
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<json::Value> parse(std::string_view text) { return Parser(text).document(); }

std::optional<json::Value> read_file(const std::filesystem::path& file) {
  // An unreadable file and a malformed one both give the caller an empty result.
  auto content = platform::read_state_file(file, kMaxBytes);
  if (!content) return std::nullopt;
  return parse(*content);
}

}  // namespace norvel::plist
