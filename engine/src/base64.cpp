// Base64 and UTF-16LE encoders for PowerShell's encoded commands.
#include "base64.h"

#include <cstdint>

namespace norvel {
namespace {

// Turns a UTF-8 script into the argument form PowerShell takes. powershell_encoded chains the two
// steps: utf16le reads code points through next_code_point and writes them as 16-bit units with
// put_unit, and base64 then packs each three bytes into four characters. A character's position in
// this table is its 6-bit value, so the order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The low byte goes first whatever the machine's own byte order: 0x20AC is written as AC 20.
void put_unit(std::string& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// Decodes one UTF-8 sequence at `i`, advancing it; U+FFFD for an invalid, overlong, surrogate or
// truncated sequence (consuming one byte, so the next byte gets its own chance).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs a sequence of this length. The bytes C0 80 decode to 0, which is
  // below 0x80, and are therefore rejected as overlong.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Has to come before the loop, which reads up to byte i + length - 1 without a bounds check of
  // its own.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return value;
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The step through unsigned char matters: where char is signed, a byte of 0x80 or more would be
  // sign-extended and flood the upper bits of the group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(kAlphabet[group >> 6 & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills two characters, the second with four zero bits: "M" (0x4D) gives the indexes 19
  // and 16, so "TQ==".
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

std::string utf16le(std::string_view text) {
  std::string out;
  // Enough for any input, since no byte of UTF-8 yields more than two bytes here; four-byte
  // sequences become four.
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    if (cp < 0x10000) {
      put_unit(out, static_cast<std::uint16_t>(cp));
    } else {
      // For U+1F600, v is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, giving the
      // pair D83D DE00.
      const char32_t v = cp - 0x10000;
      put_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string powershell_encoded(std::string_view script) { return base64(utf16le(script)); }

}  // namespace norvel
