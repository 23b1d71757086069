// A path as a reply carries it and the page sends it back: its text (`path`) and, where that text
// cannot name it, its own bytes (`path_bytes`), so that a path in a reply names exactly one entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "result.h"

namespace norvel {

// The `path_bytes` of a reply beside the path's text: the Base64 text of the path's own form
// (Linux: its bytes; Windows: its UTF-16 code units, low byte first) when its text (path_text)
// names another entry or none (a name that is not valid Unicode); nothing when the text names it.
std::optional<std::string> path_bytes(const std::filesystem::path& path);

// A path the page sends back as a reply gave it: the `path` text and the `path_bytes` beside it.
// JSON: {"path": text, "path_bytes": text or null}, or the text alone (no bytes).
struct SentPath {
  std::string path;
  std::optional<std::string> path_bytes;

  static constexpr std::string_view json_name = "SentPath";
  static SentPath read_json(const json::Reader& reader);
  bool operator==(const SentPath&) const = default;
};

// The path a sent path names: the one its bytes give when it has them (its text is then only
// shown), else its text. Fails when the bytes are no Base64 text of a path's own form, or when
// the path would hold a NUL (the system would read only its leading part, another entry).
Result<std::filesystem::path> path_of(const SentPath& sent);

}  // namespace norvel
