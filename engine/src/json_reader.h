// The strict JSON reader: JSON text to a tree of nodes that keep their place in the text (byte
// offsets), so the record layer (json.h) can say where a fault lies. It refuses what the record
// layer refuses: invalid UTF-8, nesting deeper than 127 levels, numbers and escapes outside the
// grammar and anything but white space after the value. Any thread; nothing here keeps state.
//
// The tree is small, since a state file near its cap is read whole: a node takes 24 bytes and an
// object member 40, strings and keys without escapes are views of the text itself, and all of a
// document's nodes live in a few large blocks of its Document. So a tree takes a little more than
// twice the memory of its text (a 60 MB journal: 138 MB), and the text must outlive the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::json {

struct Member;

// A parsed value with its place in the text (byte offsets; synthetic ones for values read from a
// Value). Plain data: it points into its Document and its text and owns nothing.
struct Node {
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint32_t count = 0;  // a string's bytes, an array's items, an object's members
  union {
    std::uint64_t unsigned_integer = 0;
    std::int64_t signed_integer;  // negative integers only
    double floating;
    const char* chars;            // a string's bytes
    const Node* first_item;       // an array's items, one after the other
    const Member* first_member;   // an object's members as written, duplicates included
  };
  std::uint32_t begin = 0;  // offset of the first character
  std::uint32_t end = 0;    // offset just after the last character

  // The string's text; empty for any other kind.
  std::string_view text() const { return kind == Kind::string ? std::string_view(chars, count) : std::string_view(); }
  // The array's items; none for any other kind.
  std::span<const Node> items() const {
    return kind == Kind::array ? std::span<const Node>(first_item, count) : std::span<const Node>();
  }
  // The object's members; none for any other kind.
  std::span<const Member> members() const;
};

struct Member {
  const char* key_chars = nullptr;
  std::uint32_t key_size = 0;
  std::uint32_t key_end = 0;  // offset just after the key's closing quote
  Node value;

  std::string_view key() const { return {key_chars, key_size}; }
};

inline std::span<const Member> Node::members() const {
  return kind == Kind::object ? std::span<const Member>(first_member, count) : std::span<const Member>();
}

// The storage of one tree: its root, every run of items and members (each kept in place until the
// document ends) and the strings that escapes made differ from the text. Move-only.
class Document {
 public:
  Node root;

  // Room for `count` nodes or members next to each other, default-initialised; null for none.
  Node* node_run(std::size_t count) { return nodes_.take(count); }
  Member* member_run(std::size_t count) { return members_.take(count); }
  // Keeps a decoded string; the bytes stay in place until the document ends.
  const char* keep(std::string text) {
    strings_.push_back(std::make_unique<std::string>(std::move(text)));
    return strings_.back()->data();
  }

 private:
  template <class T>
  class Runs {
   public:
    T* take(std::size_t count) {
      if (count == 0) return nullptr;
      if (count > kBlock / 8) {  // a long run gets a block of its own, the shared one goes on
        blocks_.push_back(std::make_unique<T[]>(count));
        return blocks_.back().get();
      }
      if (count > room_) {
        blocks_.push_back(std::make_unique<T[]>(kBlock));
        next_ = blocks_.back().get();
        room_ = kBlock;
      }
      T* run = next_;
      next_ += count;
      room_ -= count;
      return run;
    }

   private:
    static constexpr std::size_t kBlock = 8192;
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    std::size_t room_ = 0;
  };

  Runs<Node> nodes_;
  Runs<Member> members_;
  std::vector<std::unique_ptr<std::string>> strings_;
};

// A syntax fault: where reading stopped (`order`, to compare with the faults of the records read so
// far), where it is reported, and the message.
struct SyntaxFault {
  std::size_t order = 0;
  std::size_t position = 0;
  std::string message;
};
// The end of a value that the text broke off inside.
inline constexpr std::uint32_t kIncomplete = UINT32_MAX;
// The longest text read: offsets are 32-bit (state files are capped far below).
inline constexpr std::size_t kMaxTextBytes = UINT32_MAX - 1;
// Parses as far as the text allows into `document.root`; the fault, if the text is not one whole
// JSON value. Strings of the tree may point into `text`, which must outlive the document.
std::optional<SyntaxFault> parse_partial(std::string_view text, Document& document);

}  // namespace norvel::json
