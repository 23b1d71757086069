// UTF-8 and UTF-16: decoding one sequence, encoding one code point, and the lossy conversions
// between bytes, UTF-8 and UTF-16. The one codec of the engine and of the platform layer; it lives
// in this header alone because the platform layer builds without the engine library.
//
// Validity is Unicode's: no overlong forms, no surrogates, nothing above U+10FFFF. An invalid
// sequence is replaced by as many U+FFFD as the maximal-subpart rule gives (Unicode's "best
// practice"); callers with a rule of their own read `valid` and `length` themselves.
// Any thread; nothing here keeps state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded sequence.
struct Sequence {
  char32_t value = kReplacement;  // the scalar value; U+FFFD when the sequence is invalid
  std::size_t length = 1;         // its bytes; when invalid, its maximal valid subpart (at least 1)
  bool valid = false;
};

// Decodes the sequence that starts at text[i] (i < text.size()).
constexpr Sequence decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t k = i + 1;
  for (std::size_t n = 1; n < length; ++n, ++k) {
    if (k >= text.size()) return {kReplacement, k - i, false};
    const unsigned char b = byte(k);
    if (b < (n == 1 ? low : 0x80) || b > (n == 1 ? high : 0xBF)) return {kReplacement, k - i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, length, true};
}

// Appends the UTF-8 form of a code point (at most U+10FFFF).
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes as UTF-8, each invalid or truncated sequence replaced by U+FFFD.
inline std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are copied directly: paths and variables are mostly ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    const Sequence sequence = decode(bytes, i);
    if (sequence.valid) out.append(bytes.substr(i, sequence.length));
    else append(out, kReplacement);
    i += sequence.length;
  }
  return out;
}

// UTF-16 to UTF-8, each unpaired surrogate replaced by U+FFFD.
inline std::string from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        append(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
        ++i;
      } else {
        append(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append(out, kReplacement);
    } else {
      append(out, unit);
    }
  }
  return out;
}

// UTF-8 (taken lossily) to UTF-16.
inline std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Sequence sequence = decode(text, i);
    const char32_t c = sequence.value;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace norvel::utf8
