// The strict JSON reader: text to positioned nodes.
#include "json_reader.h"

#include <algorithm>
#include <charconv>

#include "utf8.h"

namespace norvel::json {

namespace {

// Turns JSON text into a tree of nodes by recursive descent over a single cursor, `i_`.
// parse_partial hands the document's root to a Parser, whose value() picks a reading method by the
// first character and is called again by arrays and objects for what they hold. A method returns
// false once a fault is stored in `fault_`, and its callers then return at once, so the first
// fault is the one reported. Containers are closed even then, which leaves a usable partial tree.
// The nodes point into the text and the Document, so both must outlive any use of the tree.
constexpr int kMaxDepth = 127;  // nesting deeper than this is refused

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The reader of JSON text. A fault stops it; the tree keeps what was read up to there, values left
// unfinished ending at kIncomplete.
class Parser {
 public:
  Parser(std::string_view text, Document& document) : text_(text), document_(document) {}

  // Reads exactly one value and then demands the end of the text. For `1 2` the root is a complete
  // 1, yet the call still answers a fault, so a finished root alone does not mean the text was
  // accepted.
  std::optional<SyntaxFault> document(Node& root) {
    // Checked before anything is read, because offsets are stored in 32 bits. The limit is one
    // below kIncomplete, so no real offset can be mistaken for that mark.
    if (text_.size() > kMaxTextBytes) {
      fault_ = SyntaxFault{0, 0, "the text is larger than " + std::to_string(kMaxTextBytes) + " bytes"};
      root.end = kIncomplete;
      return fault_;
    }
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
    // The offending character is already consumed here, so both offsets lie just after it.
    fault_ = SyntaxFault{i_, i_, std::string(message)};
    return false;
  }
  // A fault at the character looked at but not consumed.
  bool peek_error(std::string_view message) {
    // The reported position is one past the unread character, matching what error() gives after
    // consuming it, while `order` stays at the cursor. At the end of the text there is no such
    // character, and min() keeps the position at the text's size.
    fault_ = SyntaxFault{i_, std::min(text_.size(), i_ + 1), std::string(message)};
    return false;
  }

  std::uint32_t at() const { return static_cast<std::uint32_t>(i_); }

  // Fills `out` in place. `depth` counts the containers around the value: the root gets 0 and a
  // container passes its own level to its contents, so 127 nested arrays are read and the 128th is
  // refused.
  bool value(Node& out, int depth) {
    skip_space();
    out.begin = at();
    // Set before reading, so the early returns below leave the node marked unfinished.
    out.end = kIncomplete;
    if (at_end()) return peek_error("EOF while parsing a value");
    char c = peek();
    bool ok;
    switch (c) {
      // The kind is set even when the word is cut short: `tru` leaves a boolean node whose end is
      // kIncomplete.
      case 'n': ok = ident("null"); out.kind = Node::Kind::null; break;
      case 't': ok = ident("true"); out.kind = Node::Kind::boolean; out.boolean = true; break;
      case 'f': ok = ident("false"); out.kind = Node::Kind::boolean; out.boolean = false; break;
      case '"': {
        ++i_;
        out.kind = Node::Kind::string;
        std::string_view text;
        ok = string(text);
        // Stored on a fault too, so a broken string keeps the part read before it.
        out.chars = text.data();
        out.count = static_cast<std::uint32_t>(text.size());
        break;
      }
      case '[': ok = array(out, depth + 1); break;
      case '{': ok = object(out, depth + 1); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = number(out);
        } else {
          return peek_error("expected value");
        }
    }
    out.end = ok ? at() : kIncomplete;
    return ok;
  }

  // Consumes the character that differs before faulting: `nulx` stops after the x, while `nul`
  // reports the end of the text.
  bool ident(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return error("EOF while parsing a value");
      char got = text_[i_++];
      if (got != expected) return error("expected ident");
    }
    return true;
  }

  // Reads exactly four digits of either case, shifting the sum one hex place per digit: `00e9`
  // gives 14 * 16 + 9 = 233.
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

  // The body of a string whose opening quote is consumed, as a view of the text when it holds no
  // escape, else of its decoded form kept in the document. On a fault `out` holds what was read.
  bool string(std::string_view& out) {
    const std::size_t start = i_;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"') {
        out = text_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      // An escape, a control character or invalid UTF-8 ends the fast scan without being consumed.
      // escaped() looks at the same character again and either decodes it or raises the fault.
      if (c == '\\' || u < 0x20) break;
      if (u < 0x80) {
        ++i_;
        continue;
      }
      const utf8::Sequence sequence = utf8::decode(text_, i_);
      if (!sequence.valid) break;
      i_ += sequence.length;
    }
    std::string decoded(text_.substr(start, i_ - start));
    const bool ok = escaped(decoded);
    // Taken before the string is moved into the document, since the moved-from string no longer
    // tells its size.
    const std::size_t size = decoded.size();
    out = std::string_view(document_.keep(std::move(decoded)), size);
    return ok;
  }

  // The rest of a string from its first escape (or fault) on, decoded onto `out`.
  bool escaped(std::string& out) {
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
        // One byte is stepped over so that the fault lies after it, as for a control character.
        ++i_;
        return error("invalid unicode code point");
      }
      out.append(text_.substr(i_, sequence.length));
      i_ += sequence.length;
    }
  }

  // Checks the grammar by hand first, then converts the literal it has delimited. Called with the
  // cursor on a minus sign or a digit, so the first peek() is within the text.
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
      // A leading zero must stand alone: `01` faults at the 1, while `0`, `0.5` and `0e1` go on.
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
    // Without a fraction or exponent the number stays an exact integer if it fits.
    // 18446744073709551615 is kept as unsigned; one more overflows from_chars and falls through to
    // the double below.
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
        // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
        // allowed and gives the smallest 64-bit integer.
        if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(1) << 63) {
          out.kind = Node::Kind::signed_integer;
          // Negation is done in unsigned arithmetic, which wraps instead of overflowing: for -5, 0
          // - 5 is 2^64 - 5, and the cast turns that into -5.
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
          // The sign survives: `-1e-400` becomes -0.0 and `1e-400` becomes 0.0. `1e400` has no
          // minus in its exponent, keeps its error and is refused below.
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

  // Moves what was parsed since `base` from a scratch stack into `run` (room for all of it).
  template <class T>
  static std::uint32_t move_run(std::vector<T>& stack, std::size_t base, T* run) {
    // Everything above `base` belongs to the container being closed, because inner containers have
    // already cut the stack back to their own base.
    const std::size_t count = stack.size() - base;
    std::copy(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), run);
    stack.resize(base);
    return static_cast<std::uint32_t>(count);
  }

  void close_array(Node& out, std::size_t base) {
    Node* run = document_.node_run(items_.size() - base);
    out.count = move_run(items_, base, run);
    out.first_item = run;
  }

  // May run with nothing on the stack, as when `{` is followed by the end of the text. The run is
  // then null and the count 0.
  void close_object(Node& out, std::size_t base) {
    Member* run = document_.member_run(members_.size() - base);
    out.count = move_run(members_, base, run);
    out.first_member = run;
  }

  // Items and members wait on a stack while their container is read (the containers inside them
  // take theirs off again), so that each container's run is made once, at its exact size. The tree
  // keeps what was read up to a fault.
  bool array(Node& out, int depth) {
    // Refused before the kind is set, so a container that is too deep stays a null node with an
    // unfinished end.
    if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
    out.kind = Node::Kind::array;
    // An empty array returns early with this null pointer and never writes `count`, so `out` must
    // be a fresh node whose count is still 0.
    out.first_item = nullptr;
    ++i_;  // [
    skip_space();
    if (at_end()) return peek_error("EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      return true;
    }
    const std::size_t base = items_.size();
    const bool ok = array_items(depth);
    // Runs whether or not the items were read well. Skipping it after a fault would lose the
    // partial items and leave them on the stack for the outer array to take as its own.
    close_array(out, base);
    return ok;
  }

  bool array_items(int depth) {
    while (true) {
      // Read into a local rather than straight into `items_`: nested arrays push onto the same
      // vector, and its growth would invalidate a reference into it.
      Node item;
      const bool read = value(item, depth);
      // Pushed before the result is tested, so an item broken off midway still appears in the
      // tree.
      items_.push_back(item);
      if (!read) return false;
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
      // Only a closing bracket is caught here. If the text ends after the comma, the next value()
      // reports it.
      if (!at_end() && peek() == ']') return peek_error("trailing comma");
    }
  }

  bool object(Node& out, int depth) {
    if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
    out.kind = Node::Kind::object;
    out.first_member = nullptr;
    ++i_;  // {
    skip_space();
    if (!at_end() && peek() == '}') {
      ++i_;
      return true;
    }
    const std::size_t base = members_.size();
    const bool ok = object_members(depth);
    close_object(out, base);
    return ok;
  }

  bool object_members(int depth) {
    while (true) {
      skip_space();
      if (at_end()) return peek_error("EOF while parsing an object");
      if (peek() != '"') return peek_error("key must be a string");
      ++i_;
      Member member;
      std::string_view key;
      // A member whose key is broken is dropped, unlike one whose value is broken.
      if (!string(key)) return false;
      member.key_chars = key.data();
      member.key_size = static_cast<std::uint32_t>(key.size());
      member.key_end = at();
      // A placeholder position for a member with no colon, which is kept with an unfinished null
      // value just after its key. value() overwrites it otherwise.
      member.value.begin = at();
      member.value.end = kIncomplete;
      skip_space();
      if (at_end() || peek() != ':') {
        members_.push_back(member);
        return peek_error(at_end() ? "EOF while parsing an object" : "expected `:`");
      }
      ++i_;
      const bool read = value(member.value, depth);
      members_.push_back(member);
      if (!read) return false;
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
      // Tested here because the check at the top of the loop would report the same end of text
      // with a different message.
      if (at_end()) return peek_error("EOF while parsing a value");
      if (peek() == '}') return peek_error("trailing comma");
    }
  }

  std::string_view text_;
  Document& document_;
  std::vector<Node> items_;      // items of the arrays being read, innermost last
  std::vector<Member> members_;  // members of the objects being read, innermost last
  // Offset of the next unread character; it never moves back.
  std::size_t i_ = 0;
  SyntaxFault fault_;
};

}  // namespace

// `document` should be new, since its root is filled in place. When a fault is returned, the root
// still holds the part read before it.
std::optional<SyntaxFault> parse_partial(std::string_view text, Document& document) {
  return Parser(text, document).document(document.root);
}

}  // namespace norvel::json
