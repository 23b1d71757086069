// Text helpers: path conversion comes from the platform layer (which has no ICU), UTF-8 repair from utf8.h;
// case mapping is ICU's full, locale-independent mapping.
#include "text.h"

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

}  // namespace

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

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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
