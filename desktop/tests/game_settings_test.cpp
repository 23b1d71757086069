// Game-mode settings: strict reading, the exact file, the lock that keeps concurrent changes.
#include "game_settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "portable.h"
#include "test_support.h"

namespace norvel {
namespace {

using game_mode::GameSettings;

// Checks how the settings text is parsed and written, how the session options are derived from it,
// and how the file behaves when it is missing, too large or changed by several threads. `with`
// builds the expected record for the table and the text tests, which need no disk. The file tests
// use a temporary home and go through `load`, `update` and `game_mode_settings`. A fault in the
// text gives the complete default record, never a partly read one.
GameSettings with(bool automatic, std::optional<bool> power, bool priority,
                  std::map<std::string, std::string> names = {}) {
  GameSettings settings;
  settings.automatic = automatic;
  settings.power = power;
  settings.priority = priority;
  settings.processes.names = std::move(names);
  return settings;
}

struct ReadCase {
  // Printed when the case fails, to tell which row it was.
  const char* shows;
  const char* text;
  GameSettings expected;
};

// The rejected rows often hold valid fields beside the fault, such as `"auto":true`, so a reader
// that kept what it could would fail them. Unknown keys and a null `power` are no faults, while a
// null `priority` is.
const ReadCase kReadCases[] = {
    {"only auto", R"({"auto":true})", with(true, std::nullopt, true)},
    {"all four", R"({"auto":true,"power":false,"priority":false,"processes":{"Hades":"Hades.exe"}})",
     with(true, false, false, {{"Hades", "Hades.exe"}})},
    {"power null is not chosen", R"({"power":null})", with(false, std::nullopt, true)},
    {"other keys ignored", R"({"auto":true,"theme":"dark"})", with(true, std::nullopt, true)},
    {"empty object", "{}", GameSettings{}},
    {"auto as text spoils the whole file", R"({"auto":"yes","priority":false,"processes":{"A":"a.exe"}})", GameSettings{}},
    {"priority null", R"({"priority":null,"auto":true})", GameSettings{}},
    {"a learned name that is no text", R"({"auto":true,"processes":{"A":1}})", GameSettings{}},
    {"processes as a list", R"({"auto":true,"processes":["a.exe"]})", GameSettings{}},
    {"a key given twice", R"({"auto":true,"auto":true})", GameSettings{}},
    {"a learned folder given twice", R"({"auto":true,"processes":{"A":"a.exe","A":"b.exe"}})", GameSettings{}},
    {"text after the object", R"({"auto":true} x)", GameSettings{}},
    {"white space after the object", "{\"auto\":true}\n ", with(true, std::nullopt, true)},
    {"an array of the fields", "[true,false,false,{}]", GameSettings{}},
    {"not JSON", "auto=true", GameSettings{}},
    {"empty", "", GameSettings{}},
    {"not UTF-8", "{\"auto\":true,\"processes\":{\"\xff\":\"a.exe\"}}", GameSettings{}},
};

TEST(GameSettingsRead, FaultsGiveTheWholeDefaultRecord) {
  for (const auto& c : kReadCases) EXPECT_EQ(game_mode::parse(c.text), c.expected) << c.shows;
}

TEST(GameSettingsWrite, KeysInOrderLearnedNamesSortedByBytes) {
  // The order is that of the bytes, not of the alphabet: `Z` (0x5A) comes before `a` (0x61), and
  // `É` comes last because its UTF-8 form begins with 0xC3.
  GameSettings settings = with(true, std::nullopt, false, {{"b", "b.exe"}, {"Z", "z.exe"}, {"a", "a.exe"}, {"É", "e.exe"}});
  EXPECT_EQ(game_mode::text(settings),
            "{\n"
            "  \"auto\": true,\n"
            "  \"power\": null,\n"
            "  \"priority\": false,\n"
            "  \"processes\": {\n"
            "    \"Z\": \"z.exe\",\n"
            "    \"a\": \"a.exe\",\n"
            "    \"b\": \"b.exe\",\n"
            "    \"\xc3\x89\": \"e.exe\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(game_mode::text(with(false, true, true)),
            "{\n  \"auto\": false,\n  \"power\": true,\n  \"priority\": true,\n  \"processes\": {}\n}");
}

TEST(GameSettingsOptions, PowerFollowsTheChassisUntilChosen) {
  struct Case {
    const char* shows;
    std::optional<bool> power;
    bool laptop;
    // Power first, then boost. Boost is false throughout because `with` is called with priority
    // off.
    game_mode::SessionOptions expected;
  } cases[] = {
      {"laptop, not chosen", std::nullopt, true, {false, false}},
      {"desktop, not chosen", std::nullopt, false, {true, false}},
      {"laptop, chosen on", true, true, {true, false}},
      {"desktop, chosen off", false, false, {false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game_mode::options(with(false, c.power, false), c.laptop), c.expected) << c.shows;
  }
}

class GameSettingsFile : public testing::TempHome {
 protected:
  std::filesystem::path file() const { return home_ / ".config" / "app.norvel.desktop" / "game-mode.json"; }
};

TEST_F(GameSettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(game_mode::load(), GameSettings{});
  // Reading must not create even the parent folder.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".config"));
}

TEST_F(GameSettingsFile, TheCommandStoresPowerExplicitlyAndKeepsLearnedNames) {
  // The null `power` becomes the explicit choice, the learned name is carried over, and the
  // unknown key `old` is gone once the file is rewritten.
  testing::write_file(file(), R"({"auto":false,"power":null,"processes":{"Hades":"Hades.exe"},"old":1})");
  ASSERT_TRUE(game_mode::game_mode_settings(true, false, true));
  EXPECT_EQ(testing::read_file(file()),
            "{\n  \"auto\": true,\n  \"power\": false,\n  \"priority\": true,\n"
            "  \"processes\": {\n    \"Hades\": \"Hades.exe\"\n  }\n}");
}

TEST_F(GameSettingsFile, AnOversizedFileReadsAsDefaults) {
  // The text is valid JSON with `auto` true, and the one value alone fills the limit, so the
  // defaults can only come from the size check.
  std::string big = R"({"auto":true,"processes":{"a":")" + std::string(game_mode::kMaxFileBytes, 'x') + "\"}}";
  testing::write_file(file(), big);
  EXPECT_EQ(game_mode::load(), GameSettings{});
}

TEST_F(GameSettingsFile, NoConfigurationFolderFailsTheCommand) {
  // Without the folder there is no path for the file. Saving has to report that, while loading
  // falls back to the defaults.
  fake_.folders.erase(platform::KnownFolder::config);
  auto saved = game_mode::game_mode_settings(true, true, true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "No se encontró la carpeta de configuración.");
  EXPECT_EQ(game_mode::load(), GameSettings{});
}

// Many threads each add their own learned name while others flip the options: every name and the
// last options survive, since each load-change-save runs whole under the lock.
TEST_F(GameSettingsFile, ConcurrentChangesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        auto updated = game_mode::update([&](GameSettings& settings) {
          settings.processes.names["game " + std::to_string(t) + "-" + std::to_string(i)] = "g.exe";
          // Returning true asks for the change to be saved.
          return true;
        });
        ASSERT_TRUE(updated.saved) << updated.saved.error();
        // True for `i` = 0, 5, 10, 15 and 20, so each thread also changes the options five times
        // among its 25 names.
        if (i % 5 == 0) {
          ASSERT_TRUE(game_mode::game_mode_settings(true, t % 2 == 0, true));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  GameSettings stored = game_mode::load();
  // 8 threads with 25 different names each make 200. One save based on an old copy would lose
  // names and lower the count.
  EXPECT_EQ(stored.processes.names.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(stored.automatic);
  // Even and odd threads store different values, and which one is last depends on the timing, so
  // only the presence of a choice can be checked.
  EXPECT_TRUE(stored.power.has_value());
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".bad"));
}

TEST_F(GameSettingsFile, AnUnchangedUpdateWritesNothing) {
  // Returning false means nothing changed: the result is still a success, and no file is created.
  auto updated = game_mode::update([](GameSettings&) { return false; });
  EXPECT_TRUE(updated.saved);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace norvel
