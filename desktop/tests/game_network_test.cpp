// The network-priority rows.
#include "game_network.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace norvel {
namespace {

using game_mode::NetworkRow;

// Checks how running games, library folders, journal names and learned executables are merged into
// one list of rows. The fixture creates three game folders on disk, because idle rows come from
// the folders found under a library root. Rows are mostly compared as JSON text, which fixes their
// order and their nulls together.
class NetworkRows : public testing::TempHome {
 protected:
  void SetUp() override {
    testing::TempHome::SetUp();
    steam_ = root_ / "steam";
    for (const char* folder : {"Celeste", "Hades", "Portal"}) std::filesystem::create_directories(steam_ / folder);
  }
  std::string in(const std::string& rest) const { return (steam_ / rest).string(); }
  std::filesystem::path steam_;
};

games::RunningGame game(const std::string& name, const std::string& process, std::optional<std::string> exe,
                        std::uint32_t pid) {
  return {name, process, std::move(exe), pid, games::GameSource::library};
}

std::string compact(const std::vector<NetworkRow>& rows) { return json::compact(json::Value(rows)); }

TEST_F(NetworkRows, RunningGamesThenIdleFoldersThenLeftoverJournalEntries) {
  game_mode::GameSettings settings;
  settings.processes.names = {{"Portal", "portal.exe"}, {"Celeste", "Celeste.exe"}};
  std::vector<games::RunningGame> running{game("Hades", "Hades.exe", in("Hades/Hades.exe"), 20),
                                          game("Hades", "Hades.exe", in("Hades/Hades.exe"), 21),
                                          game("Dota 2", "dota2.exe", std::nullopt, 30)};
  // Pids 20 and 21 each keep a row, and the running Hades removes its idle folder from the second
  // group. Celeste and Portal follow in name order with their learned executables. Letter case is
  // ignored, so `PORTAL.EXE` turns Portal on, and only `old.exe` is left for the last group.
  auto rows = game_mode::network_rows(running, {steam_.string()}, {"hades.exe", "PORTAL.EXE", "old.exe"}, settings);
  EXPECT_EQ(compact(rows),
            R"([{"name":"Hades","process":"Hades.exe","running":true,"on":true},)"
            R"({"name":"Hades","process":"Hades.exe","running":true,"on":true},)"
            R"({"name":"Dota 2","process":"dota2.exe","running":true,"on":false},)"
            R"({"name":"Celeste","process":"Celeste.exe","running":false,"on":false},)"
            R"({"name":"Portal","process":"portal.exe","running":false,"on":true},)"
            R"({"name":"old.exe","process":"old.exe","running":false,"on":true}])");
}

TEST_F(NetworkRows, AFolderWithoutALearnedExecutableHasNoProcess) {
  auto rows = game_mode::network_rows({}, {steam_.string()}, {}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (NetworkRow{"Celeste", std::nullopt, false, false}));
  EXPECT_EQ(compact({rows[0]}), R"([{"name":"Celeste","process":null,"running":false,"on":false}])");
}

TEST_F(NetworkRows, AJournalEntryIsListedOnceAmongItsOwnRows) {
  auto rows = game_mode::network_rows({}, {}, {"old.exe", "OLD.exe"}, {});
  // The second spelling counts as the same name, and the row keeps the first one.
  EXPECT_EQ(compact(rows), R"([{"name":"old.exe","process":"old.exe","running":false,"on":true}])");
}

TEST_F(NetworkRows, NothingGivesNoRows) { EXPECT_TRUE(game_mode::network_rows({}, {}, {}, {}).empty()); }

}  // namespace
}  // namespace norvel
