// Paths in replies and back: the bytes beside a text that cannot name its path, and the path that
// the page's text and bytes name.
#include "reply_path.h"

#include "base64.h"
#include "text.h"

namespace norvel {

namespace fs = std::filesystem;

// Decides by a round trip: the path is turned into text and back, and the two native forms are
// compared. When they match, path_of can rebuild the path from the text alone, so no bytes are
// sent.
std::optional<std::string> path_bytes(const fs::path& path) {
  if (text_path(path_text(path)).native() == path.native()) return std::nullopt;
  const fs::path::string_type& native = path.native();
  std::string bytes;
  if constexpr (sizeof(fs::path::value_type) == 1) {
    bytes.assign(native.begin(), native.end());
  } else {
    bytes.reserve(native.size() * 2);
    for (const auto unit : native) {
      // Low byte first, the order path_of reads back: the unit 0xD800 becomes the bytes 00 D8.
      bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(unit) & 0xFF));
      bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(unit) >> 8));
    }
  }
  return base64(bytes);
}

SentPath SentPath::read_json(const json::Reader& reader) {
  if (reader.is_string()) return SentPath{std::string(reader.string()), std::nullopt};
  if (!reader.is_object()) {
    reader.invalid_type("a path text or an object with path and path_bytes");
    return {};
  }
  json::Object o(reader, json_name);
  SentPath sent{o.required<std::string>("path"), o.optional<std::string>("path_bytes")};
  o.finish();
  return sent;
}

// Bytes, when present, win outright: the text beside them is neither compared nor checked.
Result<fs::path> path_of(const SentPath& sent) {
  if (!sent.path_bytes) {
    if (sent.path.find('\0') != std::string::npos) return make_error("a path holds a NUL character");
    return text_path(sent.path);
  }
  const std::optional<std::string> bytes = from_base64(*sent.path_bytes);
  if (!bytes) return make_error("path_bytes is no Base64 text");
  if constexpr (sizeof(fs::path::value_type) == 1) {
    if (bytes->find('\0') != std::string::npos) return make_error("a path holds a NUL character");
    return fs::path(*bytes);
  } else {
    // An even count also keeps the read of byte i + 1 below inside the string.
    if (bytes->size() % 2 != 0) return make_error("path_bytes holds no whole UTF-16 code units");
    fs::path::string_type units;
    units.reserve(bytes->size() / 2);
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
      // Through unsigned char, because a signed char of 0x80 or more would widen to a negative
      // number whose set upper bits swamp the high byte.
      const auto low = static_cast<unsigned char>((*bytes)[i]);
      const auto high = static_cast<unsigned char>((*bytes)[i + 1]);
      units.push_back(static_cast<fs::path::value_type>(low | high << 8));
      // Tested on the whole unit, since one zero byte is normal: "A" arrives as 41 00, and only 00
      // 00 is a NUL.
      if (units.back() == 0) return make_error("a path holds a NUL character");
    }
    return fs::path(units);
  }
}

}  // namespace norvel
