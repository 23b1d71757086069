// Portable parts of registry access: value encoders and decoders, UTF-8/UTF-16 conversion, and
// the test override (the live registries are registry_windows.cpp and registry_linux.cpp).
#include "platform/registry.h"
#include "utf8.h"

#include <atomic>

namespace norvel::platform {

namespace {

// Null means no override. The pointer is borrowed, so a face must outlive the guard that installed
// it.
std::atomic<Registry*> g_override{nullptr};

// Shifts fix the order as low byte first whatever the host's own: U+0041 becomes 41 00. A
// character outside the basic plane arrives as two units and takes four bytes.
void append_le16(std::vector<std::uint8_t>& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

std::u16string units_of(std::span<const std::uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Testing i + 1 keeps the second read in range: five bytes give two units, and an empty span
  // gives none.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return units;
}

}  // namespace

std::vector<std::uint8_t> string_bytes(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  append_le16(out, utf8::to_utf16(utf8));
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> multi_string_bytes(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> out;
  for (const auto& text : texts) {
    append_le16(out, utf8::to_utf16(text));
    out.push_back(0);
    out.push_back(0);
  }
  // Ends the list: "a", "b" give 61 00 00 00 62 00 00 00 00 00. An empty text adds only its own
  // NUL, so decode_multi_string does not bring it back.
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> dword_bytes(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

std::vector<std::uint8_t> qword_bytes(std::uint64_t n) {
  std::vector<std::uint8_t> out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return out;
}

std::string decode_string(std::span<const std::uint8_t> bytes) {
  std::u16string units = units_of(bytes);
  while (!units.empty() && units.back() == 0) units.pop_back();
  return utf8::from_utf16(units);
}

std::vector<std::string> decode_multi_string(std::span<const std::uint8_t> bytes) {
  std::u16string units = units_of(bytes);
  while (!units.empty() && units.back() == 0) units.pop_back();
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start <= units.size()) {
    std::size_t end = units.find(u'\0', start);
    // The trailing NULs are gone, so the last piece runs to the end; start then becomes size + 1
    // and the loop stops. For a, NUL, NUL, b the pieces are 0-1, 2-2 (dropped) and 3-4.
    if (end == std::u16string::npos) end = units.size();
    if (end > start) texts.push_back(utf8::from_utf16(std::u16string_view(units).substr(start, end - start)));
    start = end + 1;
  }
  return texts;
}

Registry& registry() {
  // Acquire pairs with the guard's release, so a thread that sees the pointer also sees the face's
  // construction.
  Registry* face = g_override.load(std::memory_order_acquire);
  return face ? *face : live_registry();
}

// Each guard restores what it found, so nested guards must end in reverse order.
ScopedRegistry::ScopedRegistry(Registry& face)
    : previous_(g_override.exchange(&face, std::memory_order_acq_rel)) {}

ScopedRegistry::~ScopedRegistry() { g_override.store(previous_, std::memory_order_release); }

}  // namespace norvel::platform
