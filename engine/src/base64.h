// Base64 text of bytes (RFC 4648, standard alphabet, "=" padding, no line breaks) and back, and the
// UTF-16LE form of a script that PowerShell's -EncodedCommand expects. Header only: the platform
// layer, which links nothing of the engine, encodes its own scripts with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utf8.h"

namespace norvel {
// The Base64 text of `bytes`: 4 * ceil(n / 3) characters, padded with "=", never broken into
// lines. Any input, any thread.
inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(kAlphabet[group >> 6 & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = at(i) << 16;
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(kAlphabet[group >> 6 & 0x3F]);
    out.push_back('=');
  }
  return out;
}

// The bytes of a Base64 text as base64 writes it (standard alphabet, "=" padding, length a
// multiple of 4, no line breaks or other characters); nothing for any other text. Any thread.
inline std::optional<std::string> from_base64(std::string_view text) {
  const auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t padding = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int value = k < 4 - padding ? value_of(text[i + k]) : 0;
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16 & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
    // The bits that padding leaves over are zero in what base64 writes.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
  }
  return out;
}

// `text` (UTF-8) as UTF-16LE bytes: each UTF-16 code unit as two bytes, low byte first, no
// byte-order mark; characters outside the Basic Multilingual Plane become a surrogate pair. An
// invalid UTF-8 sequence is carried as U+FFFD.
inline std::string utf16le(std::string_view text) {
  std::string out;
  const auto put_unit = [&out](std::uint16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    // An invalid sequence gives U+FFFD for its first byte alone, so the next byte gets its own chance.
    const utf8::Sequence sequence = utf8::decode(text, i);
    const char32_t cp = sequence.value;
    i += sequence.valid ? sequence.length : 1;
    if (cp < 0x10000) {
      put_unit(static_cast<std::uint16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      put_unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      put_unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

// The argument of powershell.exe -EncodedCommand for `script`: base64(utf16le(script)).
inline std::string powershell_encoded(std::string_view script) { return base64(utf16le(script)); }

}  // namespace norvel
