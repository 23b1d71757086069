// The game and launcher catalogue records and the embedded catalogue.
#include "games/game_catalogue.h"

#include <stdexcept>

#include "catalogue.h"

namespace norvel::games {

// Turns the catalogue's JSON text into records and hands out a known game's process names for one
// platform. builtin passes the embedded text to load, which calls parse and turns a reading error
// into an exception, while parse itself returns the error to its caller.
const std::vector<std::string>& KnownGame::for_platform(Platform platform) const {
  switch (platform) {
    case Platform::macos: return macos;
    case Platform::windows: return windows;
    case Platform::linux: return linux;
  }
  return windows;
}

KnownGame KnownGame::read_json(json::Object& o) {
  KnownGame game;
  game.name = o.required<std::string>("name");
  // A game may leave out platforms where it has no process names; the empty list then matches
  // nothing there.
  game.windows = o.defaulted<std::vector<std::string>>("windows", {});
  game.macos = o.defaulted<std::vector<std::string>>("macos", {});
  game.linux = o.defaulted<std::vector<std::string>>("linux", {});
  return game;
}

GameFile GameFile::read_json(json::Object& o) {
  GameFile file;
  file.launchers = o.required<std::vector<std::string>>("launchers");
  file.games = o.required<std::vector<KnownGame>>("games");
  return file;
}

Result<GameFile> parse(std::string_view text) { return json::decode<GameFile>(text); }

GameFile load(std::string_view text) {
  Result<GameFile> file = parse(text);
  if (!file) throw std::logic_error("rules/games.json is valid; see the gaming tests: " + file.error());
  return std::move(*file);
}

GameFile builtin() { return load(catalogue_text("games.json")); }

}  // namespace norvel::games
