// Running-game detection: classification by catalogue, library folder and macOS bundle, the order
// and reduction of the list, and the live list through the fake process table.
#include "games/detect.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_home.h"
#include "json.h"
#include "platform/fake.h"
#include "portable.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// Without exe the process has no known path, which leaves classify only the process name to go by.
ProcessInfo proc(std::uint32_t pid, std::string name, std::optional<fs::path> exe = std::nullopt) {
  return {std::move(name), std::move(exe), pid};
}

// One folder is written with backslashes and the other with forward slashes; process paths written
// with backslashes must match both.
const std::vector<fs::path> kWindowsLibraries = {"C:\\Program Files (x86)\\Steam\\steamapps\\common",
                                                 "D:/SteamLibrary/steamapps/common"};

// The platform is an argument of classify, so these Windows rules can be checked on a host of
// another system. The cases also fix an order of precedence: a launcher or helper is refused even
// inside a library folder, a catalogue name comes next, and the library folder decides only for
// what is left.
TEST(ClassifyProcess, Windows) {
  const GameFile catalogue = builtin();
  struct Case {
    const char* what;
    ProcessInfo process;
    // Empty when the process must not be reported as a game.
    std::optional<RunningGame> game;
  };
  // For a library game the name is the first path part below the library folder:
  // d:\SteamLibrary\steamapps\common\Hades\x64\Hades.exe gives "Hades" and skips x64. The drive
  // letter may differ in case, the folder names may not. When a path is known, the reported
  // process is its file name, so Wow.exe running from WowClassic-renamed.exe is matched by the
  // first and shown as the second.
  const Case cases[] = {
      {"a launcher in capitals", proc(1, "STEAM.EXE", "C:\\Program Files (x86)\\Steam\\STEAM.EXE"), std::nullopt},
      {"a known name in other case", proc(2, "cs2.EXE"), RunningGame{"Counter-Strike 2", "cs2.EXE", std::nullopt, 2, GameSource::known}},
      {"no extension is no Windows name", proc(3, "cs2"), std::nullopt},
      {"the executable's file name matches", proc(4, "launcher-stub.exe", "C:\\Games\\eldenring.exe"),
       RunningGame{"Elden Ring", "eldenring.exe", "C:\\Games\\eldenring.exe", 4, GameSource::known}},
      {"the process name matches", proc(5, "Wow.exe", "C:\\Games\\WowClassic-renamed.exe"),
       RunningGame{"World of Warcraft", "WowClassic-renamed.exe", "C:\\Games\\WowClassic-renamed.exe", 5, GameSource::known}},
      {"a known game in a library is known",
       proc(6, "dota2.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta\\game\\bin\\win64\\dota2.exe"),
       RunningGame{"Dota 2", "dota2.exe",
                   "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta\\game\\bin\\win64\\dota2.exe", 6,
                   GameSource::known}},
      {"a game inside a library folder", proc(7, "Hades.exe", "d:\\SteamLibrary\\steamapps\\common\\Hades\\x64\\Hades.exe"),
       RunningGame{"Hades", "Hades.exe", "d:\\SteamLibrary\\steamapps\\common\\Hades\\x64\\Hades.exe", 7, GameSource::library}},
      {"directly in the library folder", proc(8, "tool.exe", "D:\\SteamLibrary\\steamapps\\common\\tool.exe"),
       RunningGame{"tool.exe", "tool.exe", "D:\\SteamLibrary\\steamapps\\common\\tool.exe", 8, GameSource::library}},
      {"a crash reporter in a game's folder",
       proc(9, "CrashReportClient.exe", "D:\\SteamLibrary\\steamapps\\common\\Hades\\CrashReportClient.exe"), std::nullopt},
      {"anti-cheat in a game's folder",
       proc(10, "EasyAntiCheat.exe", "D:\\SteamLibrary\\steamapps\\common\\Hades\\EasyAntiCheat.exe"), std::nullopt},
      {"the library folder itself", proc(11, "common", "D:\\SteamLibrary\\steamapps\\common"), std::nullopt},
      {"a folder name differing in case is another folder",
       proc(12, "x.exe", "D:\\steamlibrary\\steamapps\\common\\X\\x.exe"), std::nullopt},
      {"no executable path and no catalogue name", proc(13, "System"), std::nullopt},
      {"a bundle is never looked at on Windows", proc(14, "x.exe", "C:\\Apps\\Game.app\\x.exe"), std::nullopt},
      {"names with blanks and !", proc(15, "League of Legends.exe"),
       RunningGame{"League of Legends", "League of Legends.exe", std::nullopt, 15, GameSource::known}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify(Platform::windows, catalogue, kWindowsLibraries, c.process), c.game) << c.what;
  }
}

// The first folder in the list that contains the executable wins, not the deepest one. For
// /games/steam/common/G/g, listing /games/steam first leaves common/G/g and so the name "common";
// listing /games/steam/common first leaves G/g and the name "G". The order in which library
// folders are passed therefore changes the result.
TEST(ClassifyProcess, FirstLibraryFolderDecides) {
  const GameFile catalogue = builtin();
  const ProcessInfo process = proc(1, "g", "/games/steam/common/G/g");
  EXPECT_EQ(classify(Platform::linux, catalogue, {"/games/steam", "/games/steam/common"}, process)->name, "common");
  EXPECT_EQ(classify(Platform::linux, catalogue, {"/games/steam/common", "/games/steam"}, process)->name, "G");
}

TEST(ClassifyProcess, LinuxNamesAndSharedLaunchers) {
  const GameFile catalogue = builtin();
  EXPECT_EQ(classify(Platform::linux, catalogue, {}, proc(1, "cs2"))->name, "Counter-Strike 2");
  // Each platform has its own names: the Windows spelling with its extension means nothing on
  // Linux.
  EXPECT_FALSE(classify(Platform::linux, catalogue, {}, proc(2, "cs2.exe")));
  // The path lies inside a library folder, yet the launcher name rules it out before the folder is
  // considered.
  EXPECT_FALSE(classify(Platform::linux, catalogue, {"/home/u/Games"}, proc(3, "steam", "/home/u/Games/steam")));
  EXPECT_FALSE(classify(Platform::macos, catalogue, {}, proc(4, "Steam Helper")));
}

// On macOS the bundle around the executable can make it a game: from
// Hades.app/Contents/MacOS/Hades the category is read in Hades.app/Contents/Info.plist. Both the
// plain games category and the role-playing one count, productivity doesn't.
TEST(ClassifyProcess, MacBundleFiledUnderGames) {
  testing::TempFolder temp;
  const auto plist = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
  };
  // There is no CFBundleDisplayName here, so the name comes from CFBundleName and differs from the
  // bundle folder's.
  write_file(temp / "Apps/Hades.app/Contents/Info.plist",
             plist("<key>LSApplicationCategoryType</key><string>public.app-category.role-playing-games</string>"
                   "<key>CFBundleName</key><string>Hades II</string>"));
  write_file(temp / "Apps/Notes.app/Contents/Info.plist",
             plist("<key>LSApplicationCategoryType</key><string>public.app-category.productivity</string>"));
  // A display name of the wrong type doesn't fall through to CFBundleName, so "X" must not appear
  // as the result.
  write_file(temp / "Apps/Quiet.app/Contents/Info.plist",
             plist("<key>LSApplicationCategoryType</key><string>public.app-category.games</string>"
                   "<key>CFBundleDisplayName</key><integer>3</integer><key>CFBundleName</key><string>X</string>"));
  const GameFile catalogue = builtin();
  // The process name "p" matches no catalogue entry and no library folder is given, so the bundle
  // alone decides.
  const auto mac = [&](const fs::path& exe) { return classify(Platform::macos, catalogue, {}, proc(9, "p", exe)); };

  const fs::path hades = temp / "Apps/Hades.app/Contents/MacOS/Hades";
  EXPECT_EQ(mac(hades), (RunningGame{"Hades II", "Hades", hades.string(), 9, GameSource::category}));
  EXPECT_FALSE(mac(temp / "Apps/Notes.app/Contents/MacOS/Notes"));
  // The display name key exists but is not text: the bundle folder's name.
  EXPECT_EQ(mac(temp / "Apps/Quiet.app/Contents/MacOS/Quiet")->name, "Quiet");
  // No Info.plist was written for this bundle; a file that can't be read means no game, not an
  // error.
  EXPECT_FALSE(mac(temp / "Apps/Missing.app/Contents/MacOS/Missing"));
  // The same path that counts on macOS is ignored on Linux, where bundles are not looked at.
  EXPECT_FALSE(classify(Platform::linux, catalogue, {}, proc(9, "p", hades)));
}

// Sorting comes first and reduction second: after the sort, an entry with the same process name as
// the one before it is dropped. The three dota2.exe entries become neighbours in the order 20, 40,
// 41, so pid 20 stays.
TEST(DetectGames, SortedByNameBytesThenPidAndReduced) {
  const GameFile catalogue = builtin();
  const std::vector<fs::path> libraries = {"/lib"};
  const std::vector<ProcessInfo> list = {
      proc(30, "eldenring.exe"),
      proc(20, "dota2.exe"),
      proc(13, "x.exe", "/lib/zeta/x.exe"),   // small letters sort after capitals
      proc(11, "z.exe", "/lib/Zeta/z.exe"),
      proc(12, "x.exe", "/lib/Aaa/x.exe"),    // shares "x.exe" with "zeta", but they are no neighbours
      proc(41, "dota2.exe"),                  // a second instance: one entry, the smaller pid
      proc(40, "dota2.exe"),
      proc(50, "explorer.exe"),
  };
  // Names are compared as bytes, without regard to language or case: "Zeta" starts with 5A and
  // "zeta" with 7A, so they are two games with "Elden Ring" before both.
  const std::vector<RunningGame> games = detect(Platform::windows, catalogue, libraries, list);
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  for (const RunningGame& game : games) seen.emplace_back(game.name, game.pid);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"Aaa", 12}, {"Dota 2", 20}, {"Elden Ring", 30}, {"Zeta", 11}, {"zeta", 13}}));
}

// Reduction looks at the process name alone, so two different games that both run game.exe merge
// when they sort side by side. Beta comes first in the input, which shows that the sorted order
// picks the survivor.
TEST(DetectGames, SameExecutableOfTwoGamesNextToEachOther) {
  const GameFile catalogue = builtin();
  const std::vector<ProcessInfo> list = {proc(2, "game.exe", "/b/Beta/game.exe"), proc(1, "game.exe", "/a/Alpha/game.exe")};
  const auto games = detect(Platform::linux, catalogue, {"/a", "/b"}, list);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].name, "Alpha");
}

// Nothing passes a library folder in: running has to find the Steam one below the home folder of
// the Env.
TEST(RunningGames, FromTheProcessTableAndTheLibraryFolders) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path common = temp.folder("home/.local/share/Steam/steamapps/common");
  platform::FakeOs fake;
  // The fields are pid, name, path and whether the process is alive. Only two rows come out: the
  // two hades processes merge into pid 100, and cs2 is known by name although it also lies in the
  // library.
  fake.process_list = {
      {100, "hades", common / "Hades" / "hades", true},
      {101, "hades", common / "Hades" / "hades", true},
      {200, "cs2", common / "Counter-Strike Global Offensive" / "game" / "bin" / "linuxsteamrt64" / "cs2", true},
      {300, "steamwebhelper", common / ".." / "steamwebhelper", true},
      {400, "factorio", std::nullopt, false},  // a zombie
      {500, "bash", fs::path("/usr/bin/bash"), true},
  };
  // The fake answers for the platform layer while this object lives, so it must exist before
  // running is called.
  platform::ScopedOs use(fake);
  const auto games = running(Env::make(Platform::linux, home, {}));
  json::Value rows = json::Value::array();
  for (const RunningGame& game : games) rows.push_back(game);
  // make_preferred gives the path the host's separators and json_escaped escapes it as JSON does,
  // so the expected text also holds where the separator is a backslash.
  const std::string cs2 = testing::json_escaped(
      path_text((common / "Counter-Strike Global Offensive/game/bin/linuxsteamrt64/cs2").make_preferred()));
  const std::string hades = testing::json_escaped(path_text((common / "Hades/hades").make_preferred()));
  EXPECT_EQ(json::compact(rows),
            R"([{"pid":200,"name":"Counter-Strike 2","process":"cs2","exe":")" + cs2 + R"(","source":"known"},)"
            R"({"pid":100,"name":"Hades","process":"hades","exe":")" + hades + R"(","source":"library"}])");
}

// The keys start with pid although the struct starts with the name. A missing path is written as
// null and must read back as no value, or the comparison of the whole struct fails.
TEST(RunningGames, JsonFormReadsBack) {
  const RunningGame game{"Dota 2", "dota2.exe", std::nullopt, 7, GameSource::known};
  json::Value value = game;
  EXPECT_EQ(json::compact(value), R"({"pid":7,"name":"Dota 2","process":"dota2.exe","exe":null,"source":"known"})");
  auto back = json::decode<RunningGame>(json::compact(value));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, game);
}

}  // namespace
}  // namespace norvel::games
