// Text helpers: the Unicode trim, path conversion from the platform layer (which has no ICU), UTF-8
// repair from utf8.h; case mapping is ICU's full, locale-independent mapping.
#include "text.h"

#include <algorithm>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/platform.h"
#include "utf8.h"

namespace norvel {

std::string path_text(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

std::filesystem::path text_path(std::string_view text) { return platform::utf8_to_path(text); }

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

icu::UnicodeString unicode(std::string_view text) {
  const std::string valid = utf8::lossy(text);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
}

std::string text_of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The character at text[i] and its length. A sequence that the text cuts short is read as if its
// missing bytes were continuation bytes 0x80, so nothing is read past the end.
char32_t character_at(std::string_view text, std::size_t i, std::size_t& length) {
  char padded[4] = {'\x80', '\x80', '\x80', '\x80'};
  const std::size_t left = std::min<std::size_t>(text.size() - i, 4);
  std::copy_n(text.data() + i, left, padded);
  const utf8::Sequence sequence = utf8::decode(std::string_view(padded, 4), 0);
  length = sequence.length;
  return sequence.value;
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_space(character_at(text, begin, length))) break;
    begin = std::min(begin + length, text.size());  // a sequence cut short ends with the text
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t length = 0;
    const char32_t c = character_at(text, i, length);
    i = std::min(i + length, text.size());
    if (!is_unicode_space(c)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string upper_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  icu::UnicodeString value = unicode(text);
  value.toUpper(icu::Locale::getRoot());
  return text_of(value);
}

std::string lower_case(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  icu::UnicodeString value = unicode(text);
  value.toLower(icu::Locale::getRoot());
  return text_of(value);
}

std::string program_key(std::string_view name, ExeEnding ending) {
  if (ending == ExeEnding::any_case) {
    while (name.size() >= 4 && ascii_equal_ignoring_case(name.substr(name.size() - 4), ".exe")) name.remove_suffix(4);
  } else {
    while (name.ends_with(".exe")) name.remove_suffix(4);
    while (name.ends_with(".EXE")) name.remove_suffix(4);
  }
  return lower_case(name);
}

// A text as the messages quote it: in double quotes, with quotes, backslashes and control characters
// escaped.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", u);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace norvel
