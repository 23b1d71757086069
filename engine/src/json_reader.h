// The strict JSON reader: JSON text to a tree of nodes that keep their place in the text (byte
// offsets), so the record layer (json.h) can say where a fault lies. It refuses what the record
// layer refuses: invalid UTF-8, nesting deeper than 127 levels, numbers and escapes outside the
// grammar and anything but white space after the value. Any thread; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::json::detail {

struct Member;

// A parsed value with its place in the text (byte offsets; synthetic ones for values read from a Value).
struct Node {
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t signed_integer = 0;  // negative integers only
  double floating = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<Member> members;  // every member as written, duplicates included
  std::size_t begin = 0;        // offset of the first character
  std::size_t end = 0;          // offset just after the last character
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // offset just after the key's closing quote
  Node value;
};

// A syntax fault: where reading stopped (`order`, to compare with the faults of the records read so
// far), where it is reported, and the message.
struct SyntaxFault {
  std::size_t order = 0;
  std::size_t position = 0;
  std::string message;
};
// The end of a value that the text broke off inside.
inline constexpr std::size_t kIncomplete = static_cast<std::size_t>(-1);
// Parses as far as the text allows into `root`; the fault, if the text is not one whole JSON value.
std::optional<SyntaxFault> parse_partial(std::string_view text, Node& root);

}  // namespace norvel::json::detail
