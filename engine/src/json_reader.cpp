// The strict JSON reader: text to positioned nodes.
#include "json_reader.h"

#include <algorithm>
#include <charconv>

#include "utf8.h"

namespace norvel::json::detail {

namespace {

constexpr int kMaxDepth = 127;  // nesting deeper than this is refused

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The reader of JSON text. A fault stops it; the tree keeps what was read up to there, values left
// unfinished ending at kIncomplete.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<detail::SyntaxFault> document(Node& root) {
    if (!value(root, 0)) return fault_;
    skip_space();
    if (i_ < text_.size()) {
      peek_error("trailing characters");
      return fault_;
    }
    return std::nullopt;
  }

 private:
  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  void skip_space() {
    while (i_ < text_.size() && is_space(text_[i_])) ++i_;
  }
  // A fault after the characters consumed so far.
  bool error(std::string_view message) {
    fault_ = detail::SyntaxFault{i_, i_, std::string(message)};
    return false;
  }
  // A fault at the character looked at but not consumed.
  bool peek_error(std::string_view message) {
    fault_ = detail::SyntaxFault{i_, std::min(text_.size(), i_ + 1), std::string(message)};
    return false;
  }

  bool value(Node& out, int depth) {
    skip_space();
    out.begin = i_;
    out.end = detail::kIncomplete;
    if (at_end()) return peek_error("EOF while parsing a value");
    char c = peek();
    bool ok;
    switch (c) {
      case 'n': ok = ident("null"); out.kind = Node::Kind::null; break;
      case 't': ok = ident("true"); out.kind = Node::Kind::boolean; out.boolean = true; break;
      case 'f': ok = ident("false"); out.kind = Node::Kind::boolean; out.boolean = false; break;
      case '"':
        ++i_;
        out.kind = Node::Kind::string;
        ok = string(out.string);
        break;
      case '[': ok = array(out, depth + 1); break;
      case '{': ok = object(out, depth + 1); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = number(out);
        } else {
          return peek_error("expected value");
        }
    }
    out.end = ok ? i_ : detail::kIncomplete;
    return ok;
  }

  bool ident(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return error("EOF while parsing a value");
      char got = text_[i_++];
      if (got != expected) return error("expected ident");
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return error("EOF while parsing a string");
      char h = text_[i_++];
      int d;
      if (h >= '0' && h <= '9') d = h - '0';
      else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      else return error("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // The body of a string whose opening quote is consumed.
  bool string(std::string& out) {
    while (true) {
      if (at_end()) return error("EOF while parsing a string");
      char c = text_[i_];
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (at_end()) return error("EOF while parsing a string");
        char e = text_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xdc00 && cp <= 0xdfff) return error("lone leading surrogate in hex escape");
            if (cp >= 0xd800 && cp <= 0xdbff) {
              // A leading surrogate: "\\u" and a trailing one must follow. The character that
              // breaks the pair is consumed before the fault, as the reader has always placed it.
              for (char expected : {'\\', 'u'}) {
                if (at_end()) return error("EOF while parsing a string");
                if (text_[i_++] != expected) return error("unexpected end of hex escape");
              }
              std::uint32_t low;
              if (!hex4(low)) return false;
              if (low < 0xdc00 || low > 0xdfff) return error("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            }
            utf8::append(out, cp);
            break;
          }
          default: return error("invalid escape");
        }
        continue;
      }
      if (u < 0x20) {
        ++i_;
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      const utf8::Sequence sequence = utf8::decode(text_, i_);
      if (!sequence.valid) {
        ++i_;
        return error("invalid unicode code point");
      }
      out.append(text_.substr(i_, sequence.length));
      i_ += sequence.length;
    }
  }

  bool number(Node& out) {
    std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    if (at_end()) return error("EOF while parsing a value");
    char c = peek();
    if (c == '0') {
      ++i_;
      if (!at_end() && peek() >= '0' && peek() <= '9') return peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    } else {
      return peek_error("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return error("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return peek_error("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) return error("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return peek_error("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    std::string_view literal = text_.substr(start, i_ - start);
    if (!is_float) {
      std::string_view digits = negative ? literal.substr(1) : literal;
      std::uint64_t magnitude = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      (void)p;
      if (ec == std::errc()) {
        if (!negative) {
          out.kind = Node::Kind::unsigned_integer;
          out.unsigned_integer = magnitude;
          return true;
        }
        if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(1) << 63) {
          out.kind = Node::Kind::signed_integer;
          out.signed_integer = static_cast<std::int64_t>(0 - magnitude);
          return true;
        }
      }
      // -0 and integers beyond 64 bits are floating-point numbers, as the reader has always taken them.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    (void)p;
    if (ec == std::errc::result_out_of_range) {
      // Underflow to zero is fine; overflow is not.
      if (literal.find_first_of("eE") != std::string_view::npos) {
        std::string_view exponent = literal.substr(literal.find_first_of("eE") + 1);
        if (!exponent.empty() && exponent[0] == '-') {
          d = negative ? -0.0 : 0.0;
          ec = std::errc();
        }
      }
      if (ec != std::errc()) return error("number out of range");
    } else if (ec != std::errc()) {
      return error("invalid number");
    }
    out.kind = Node::Kind::floating;
    out.floating = d;
    return true;
  }

  bool array(Node& out, int depth) {
    if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
    out.kind = Node::Kind::array;
    ++i_;  // [
    skip_space();
    if (at_end()) return peek_error("EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      return true;
    }
    while (true) {
      out.items.emplace_back();
      if (!value(out.items.back(), depth)) return false;
      skip_space();
      if (at_end()) return peek_error("EOF while parsing a list");
      char c = peek();
      if (c == ']') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_error("expected `,` or `]`");
      ++i_;
      skip_space();
      if (!at_end() && peek() == ']') return peek_error("trailing comma");
    }
  }

  bool object(Node& out, int depth) {
    if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
    out.kind = Node::Kind::object;
    ++i_;  // {
    skip_space();
    if (!at_end() && peek() == '}') {
      ++i_;
      return true;
    }
    while (true) {
      skip_space();
      if (at_end()) return peek_error("EOF while parsing an object");
      if (peek() != '"') return peek_error("key must be a string");
      ++i_;
      Member member;
      if (!string(member.key)) return false;
      member.key_end = i_;
      member.value.begin = i_;
      member.value.end = detail::kIncomplete;
      out.members.push_back(std::move(member));
      skip_space();
      if (at_end()) return peek_error("EOF while parsing an object");
      if (peek() != ':') return peek_error("expected `:`");
      ++i_;
      if (!value(out.members.back().value, depth)) return false;
      skip_space();
      if (at_end()) return peek_error("EOF while parsing an object");
      char c = peek();
      if (c == '}') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_error("expected `,` or `}`");
      ++i_;
      skip_space();
      if (at_end()) return peek_error("EOF while parsing a value");
      if (peek() == '}') return peek_error("trailing comma");
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  detail::SyntaxFault fault_;
};

}  // namespace

std::optional<SyntaxFault> parse_partial(std::string_view text, Node& root) { return Parser(text).document(root); }

}  // namespace norvel::json::detail
