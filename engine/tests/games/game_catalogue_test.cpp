// The game and launcher catalogue: the embedded file's counts and entries, the reader's defaults and
// refusals, and the failure message of an invalid catalogue.
#include "games/game_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "catalogue.h"
#include "json.h"

namespace norvel::games {
namespace {

// These counts change with the embedded file, so adding or removing a launcher, a game or an
// executable name means updating them here.
TEST(GameCatalogue, EmbeddedFileHasTheLaunchersAndGamesInOrder) {
  const GameFile file = builtin();
  ASSERT_EQ(file.launchers.size(), 29u);
  ASSERT_EQ(file.games.size(), 40u);
  EXPECT_EQ(file.launchers.front(), "steam.exe");
  EXPECT_EQ(file.launchers.back(), "Epic Games Launcher");
  EXPECT_EQ(file.games.front().name, "Counter-Strike 2");
  EXPECT_EQ(file.games.back().name, "Factorio");

  // Totals over all games: 46 Windows names for 40 games, since a game such as Baldur's Gate 3 has
  // more than one.
  std::size_t windows = 0, macos = 0, linux = 0;
  std::set<std::string> names;
  for (const KnownGame& game : file.games) {
    EXPECT_FALSE(game.windows.empty()) << game.name;  // every game has a Windows name
    windows += game.windows.size();
    macos += game.macos.size();
    linux += game.linux.size();
    names.insert(game.name);
  }
  EXPECT_EQ(names.size(), 40u);  // no game twice
  EXPECT_EQ(windows, 46u);
  EXPECT_EQ(macos, 9u);
  EXPECT_EQ(linux, 6u);
}

TEST(GameCatalogue, EntriesAreKeptAsWritten) {
  const GameFile file = builtin();
  // Returns a reference into file, which must stay alive while the result is used. An unknown name
  // throws and so fails the test, as there is no entry to refer to.
  const auto game = [&](std::string_view name) -> const KnownGame& {
    for (const KnownGame& g : file.games) {
      if (g.name == name) return g;
    }
    throw std::runtime_error("no game " + std::string(name));
  };
  EXPECT_EQ(game("Baldur's Gate 3"), (KnownGame{"Baldur's Gate 3", {"bg3.exe", "bg3_dx11.exe"}, {"Baldur's Gate 3"}, {}}));
  EXPECT_EQ(game("Terraria"), (KnownGame{"Terraria", {"Terraria.exe"}, {"Terraria"}, {"Terraria.bin.x86_64"}}));
  EXPECT_EQ(game("osu!").windows, std::vector<std::string>{"osu!.exe"});
  EXPECT_EQ(game("League of Legends").for_platform(Platform::windows), std::vector<std::string>{"League of Legends.exe"});
  EXPECT_EQ(game("Counter-Strike 2").for_platform(Platform::linux), std::vector<std::string>{"cs2"});
  // An empty list means that the game has no catalogue name on that platform.
  EXPECT_TRUE(game("Counter-Strike 2").for_platform(Platform::macos).empty());
}

// Works on the raw text, because key order and indentation are gone once the file is read into
// structs. Writing the parsed value out again must give the same bytes plus one final newline, so
// a hand edit with other spacing fails here.
TEST(GameCatalogue, EmbeddedFileIsLaidOutWithItsKeysInOrder) {
  const std::string_view text = catalogue_text("games.json");
  auto value = json::parse(text);
  ASSERT_TRUE(value) << value.error();
  std::vector<std::string> keys;
  for (const auto& [key, _] : value->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "notes", "launchers", "games"}));
  EXPECT_EQ((*value)["version"], 1);
  for (const auto& game : (*value)["games"]) {
    std::vector<std::string> game_keys;
    for (const auto& [key, _] : game.items()) game_keys.push_back(key);
    EXPECT_EQ(game_keys, (std::vector<std::string>{"name", "windows", "macos", "linux"})) << game["name"];
  }
  // Two-space indentation, as the state files are written.
  EXPECT_EQ(std::string(text), json::pretty(*value) + "\n");
}

// Absent platform lists read as empty, unknown keys are skipped at both levels, and version and
// notes may be missing.
TEST(GameCatalogue, ReaderDefaultsAndIgnoredKeys) {
  auto file = parse(R"({"extra": 3, "launchers": [], "games": [{"name": "A", "linux": ["a"], "other": true}]})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(file->launchers.empty());
  ASSERT_EQ(file->games.size(), 1u);
  EXPECT_EQ(file->games[0], (KnownGame{"A", {}, {}, {"a"}}));
}

// Both launchers and games are required, even if empty, and each game needs a name.
TEST(GameCatalogue, InvalidCataloguesAreRefused) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  };
  // The column is where the problem becomes certain. In {"games": []} that is the closing brace,
  // character 13; for a repeated key it is the closing quote of the second one, character 29. In
  // [1] the number at column 2 is refused, not the array around it.
  const Case cases[] = {
      {"no launchers", R"({"games": []})", "missing field `launchers` at line 1 column 13"},
      {"no games", R"({"launchers": []})", "missing field `games` at line 1 column 17"},
      {"game without a name", R"({"launchers": [], "games": [{"windows": []}]})",
       "missing field `name` at line 1 column 43"},
      {"document of the wrong type", R"([1])", "invalid type: integer `1`, expected a sequence at line 1 column 2"},
      {"game of the wrong type", R"({"launchers": [], "games": [3]})",
       "invalid type: integer `3`, expected struct KnownGame at line 1 column 29"},
      {"a key twice", R"({"launchers": [], "launchers": [], "games": []})",
       "duplicate field `launchers` at line 1 column 29"},
      {"not JSON", R"({"launchers": )", ""},
  };
  for (const Case& c : cases) {
    auto file = parse(c.text);
    ASSERT_FALSE(file) << c.what;
    // An empty expected text means that only the refusal is checked and the wording is left open.
    if (c.error[0] != '\0') {
      EXPECT_EQ(file.error(), c.error) << c.what;
    }
  }
}

// Where parse returns its error, load throws a std::logic_error whose text is a fixed opening
// followed by the message from parse.
TEST(GameCatalogue, InvalidCatalogueStopsWithItsMessage) {
  try {
    (void)load(R"({"launchers": []})");
    // Reached only if load returns; an exception of an unrelated type passes the catch below and
    // fails the test as well.
    FAIL() << "an invalid catalogue must stop the load";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "rules/games.json is valid; see the gaming tests: missing field `games` at line 1 column 17");
  }
}

}  // namespace
}  // namespace norvel::games
