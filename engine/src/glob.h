// Glob patterns: testing a file name against a pattern, and walking a path pattern over the file
// system (through the platform layer).
//
// Syntax: "*" matches any run of characters within one path component (the empty run and names
// beginning with "." included); "?" one character; "[abc]", "[a-z]" one character of the set, "[!...]"
// one character outside it ("]" right after "[" or "[!" is a member: "[]]"); "**" as a whole
// component matches any number of folders. A set of one character matches that character literally
// ("[*]" is a literal asterisk), which is how variable values are kept from acting as wildcards.
// "\" is never an escape. Letter case counts in every wildcard match. A "[" that is not closed and a
// "**" inside a component make the pattern invalid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths.h"
#include "platform/platform.h"

namespace norvel::glob {

// The separators of a path pattern: "/", and on Windows "\\" too (the separators of the system's
// own paths; on Linux a "\\" is a character of a name).
constexpr bool is_separator(char32_t c) { return platform::kWindowsPaths ? paths::is_separator(c) : c == U'/'; }

// A compiled pattern for one path component (a file name).
class Pattern {
 public:
  // The pattern, or nothing when the text is invalid.
  static std::optional<Pattern> compile(std::string_view text);

  // The whole name matches, letter case counting. Characters are Unicode scalar values of UTF-8
  // text (invalid bytes count one each).
  bool matches(std::string_view name) const;

  // Whether the pattern holds a wildcard at all (otherwise it matches only its own text).
  bool has_wildcards() const { return wildcards_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { literal, any_char, any_sequence, any_recursive, within, except };
    Kind kind;
    char32_t ch = 0;                                    // literal
    std::vector<std::pair<char32_t, char32_t>> ranges;  // within / except: inclusive ranges
  };
  static Token token_of(Token::Kind kind, char32_t ch = 0) {
    Token token;
    token.kind = kind;
    token.ch = ch;
    return token;
  }
  std::vector<Token> tokens_;
  bool wildcards_ = false;
  // The ASCII characters of the leading literal tokens: a name that does not start with them
  // cannot match (an ASCII character comes only from its own byte), so most names of a large
  // folder are told apart without decoding them.
  std::string ascii_lead_;

  friend std::optional<std::vector<std::filesystem::path>> walk(std::string_view pattern);
};

// Every existing path that the pattern matches, or nothing when the pattern is invalid.
//
// The pattern is split into components at "/" (and on Windows also at "\"); a leading root ("/",
// and on Windows a drive "C:", "C:\" or a share "\\server\share\") is taken as it stands. A component
// without wildcards is joined as written and kept when that path exists (so it matches as the file
// system decides, on Windows regardless of letter case, and the result keeps the pattern's letters);
// a component with wildcards is matched against the names of the folder's entries, which are taken
// in ascending order of name. Folders are entered through links, as the matcher always has; "**"
// descends into every folder below but not through links. A folder that cannot be read adds nothing
// and the walk goes on. A relative pattern walks from the current folder; an empty one matches
// nothing. Reads the file system through the platform layer; any thread.
std::optional<std::vector<std::filesystem::path>> walk(std::string_view pattern);

}  // namespace norvel::glob
