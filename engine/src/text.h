// Text helpers of the engine: white space and trims, ASCII case, paths as UTF-8 text, full Unicode
// case mapping and quoting.
//
// The small helpers with their body here (white space, trims, ASCII case) need nothing but the
// standard library and the UTF-8 codec, so the platform layer, which builds without the engine
// library, uses them too. The functions declared without a body are defined in text.cpp, in the
// engine library; case mapping is ICU's, and ICU is used there and nowhere else.
// Any thread; nothing here keeps state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace norvel {

// ASCII white space: space, tab, line feed, vertical tab, form feed and carriage return (what
// isspace means in the "C" locale, whatever locale the process runs in).
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A blank: a space or a tab, the separators of a line's fields.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text without ASCII white space at its start, at its end, or at both. A byte beyond ASCII is
// never white space here.
constexpr std::string_view trim_ascii_start(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  return text;
}
constexpr std::string_view trim_ascii_end(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view trim_ascii(std::string_view text) { return trim_ascii_end(trim_ascii_start(text)); }

// The text without blanks (spaces and tabs) at its start.
constexpr std::string_view trim_blanks_start(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

// The words of the text: the runs of characters between ASCII white space, in order (none for a
// text that is empty or all white space).
inline std::vector<std::string_view> ascii_words(std::string_view text) {
  std::vector<std::string_view> words;
  for (text = trim_ascii_start(text); !text.empty(); text = trim_ascii_start(text)) {
    std::size_t end = 0;
    while (end < text.size() && !is_ascii_space(text[end])) ++end;
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// The lines of the text, split at line feeds, a carriage return before a line feed removed (a
// tool's output written either way); a last line feed ends the last line rather than starting an
// empty one.
inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Unicode's White_Space property: U+0009 to U+000D, U+0020, U+0085 (next line), U+00A0 (no-break
// space), U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000; not U+001C to
// U+001F, which some libraries count, nor the zero-width U+200B and U+FEFF.
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length in bytes of the Unicode white-space character that starts at text[at] (at <
// text.size()); 0 when another character or an invalid sequence starts there.
constexpr std::size_t unicode_space_at(std::string_view text, std::size_t at) {
  const utf8::Sequence sequence = utf8::decode(text, at);
  return sequence.valid && is_unicode_space(sequence.value) ? sequence.length : 0;
}

// The text without Unicode white space at either end; what is left is kept byte for byte, invalid
// sequences included (they are not white space). A sequence that the end of the text cuts short
// reads as if its missing bytes were continuation bytes 0x80, so nothing past the end is read and
// a cut lead of U+2000 or U+3000 goes with the white space. Text that may not be UTF-8 and should
// come out repaired is taken through utf8::lossy first.
std::string trim_unicode(std::string_view text);

// ASCII-only lower-casing, for texts whose comparisons the system defines in ASCII.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether the texts are equal once their ASCII letters are lower-cased.
constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A path as UTF-8 text; any part that is not valid Unicode becomes U+FFFD (an unpaired surrogate
// on Windows, an invalid byte sequence on Linux).
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path text_path(std::string_view text);

// Full Unicode upper- and lower-casing of UTF-8 text (locale-independent, so "ß" upper-cases to
// "SS"). Invalid input is taken lossily first.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// The key under which program names are compared (a rule's `requires_closed`, a process name):
// every trailing ".exe" removed, then every trailing ".EXE" (with `ExeEnding::any_case`, every
// trailing ".exe" in any letter case instead), the rest lower-cased. White space is kept; a name
// someone typed is trimmed first.
enum class ExeEnding { exact_case, any_case };
std::string program_key(std::string_view name, ExeEnding ending = ExeEnding::exact_case);

// The text in double quotes, with quotes, backslashes and control characters escaped, as error
// messages quote a value ("\"a\\nb\"").
std::string quoted_text(std::string_view text);

}  // namespace norvel
