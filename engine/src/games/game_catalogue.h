// The built-in game and launcher catalogue "rules/games.json": which process names are never games
// and, per platform, the process names of the known games.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "result.h"

namespace norvel::games {

// One known game: its display name and its process names per platform, compared whole and without
// regard to ASCII letter case. A platform list left out of the file is empty.
struct KnownGame {
  std::string name;
  std::vector<std::string> windows;
  std::vector<std::string> macos;
  std::vector<std::string> linux;

  // The process names of that platform.
  const std::vector<std::string>& for_platform(Platform platform) const;

  static constexpr std::string_view json_name = "KnownGame";
  static KnownGame read_json(json::Object& o);
  bool operator==(const KnownGame&) const = default;
};

// The whole catalogue. "launchers" and "games" are required; other keys ("version", "notes") are
// ignored. Read only, never written back.
struct GameFile {
  std::vector<std::string> launchers;  // never games, on every platform
  std::vector<KnownGame> games;        // in the order detection tries them

  static constexpr std::string_view json_name = "GameFile";
  static GameFile read_json(json::Object& o);
};

// Reads a catalogue text. The error is the JSON reader's message with its line and column.
Result<GameFile> parse(std::string_view text);

// What builtin() does with a catalogue text: the catalogue, or, for an invalid one, a
// std::logic_error whose message is "rules/games.json is valid; see the gaming tests: " followed by
// the reader's error (a programming error, reported by the command's job boundary as its failure).
GameFile load(std::string_view text);

// The embedded catalogue, parsed afresh on every call (no cache; it is about 7 KB). Any thread.
GameFile builtin();

}  // namespace norvel::games
