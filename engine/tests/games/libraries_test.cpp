// Game library folders: Steam's library file, Epic's manifests and the per-platform folders, on
// fixtures in a temporary folder.
#include "games/libraries.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_home.h"
#include "json.h"
#include "temp_folder.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

TEST(SteamLibraryFile, PathLines) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"doubled backslashes become single", "\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\r\n", {"D:\\SteamLibrary"}},
      {"four backslashes become two", "\"path\" \"a\\\\\\\\b\"", {"a\\\\b"}},
      {"every entry of the file, nesting not read",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n\t}\n"
       "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n",
       {"/home/u/.local/share/Steam", "/mnt/games"}},
      {"no closing quote", "\"path\" \"/mnt/games", {}},
      {"further text after the value", "\"path\" \"/mnt/games\" x", {}},
      {"another key", "\"paths\" \"/mnt/games\"", {}},
      {"a value of one quote", "\"path\" \"", {}},
      {"an empty value", "\"path\" \"\"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(vdf_paths(c.text), c.paths) << c.what;
}

TEST(EpicManifests, InstallLocations) {
  testing::TempFolder temp;
  const fs::path folder = temp.folder("Manifests");
  write_file(folder / "a.item", R"({"DisplayName": "A", "InstallLocation": "C:\\Games\\A"})");
  write_file(folder / "b.ITEM", R"({"InstallLocation": "C:\\Games\\B"})");     // extension in capitals
  write_file(folder / "c.item", R"({"InstallLocation": 5})");                 // not a string
  write_file(folder / "d.item", R"({"InstallLocation": )");                   // not JSON
  write_file(folder / "e.txt", R"({"InstallLocation": "C:\\Games\\E"})");     // not a manifest
  EXPECT_EQ(epic_manifest_locations(folder), std::vector<fs::path>{"C:\\Games\\A"});
  EXPECT_TRUE(epic_manifest_locations(temp / "missing").empty());
}

TEST(GameLibraries, LinuxSteamRootsAndGamesFolder) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path extra = temp.folder("mnt/Library");
  fs::create_directories(extra / "steamapps" / "common");
  fs::create_directories(home / ".local/share/Steam/steamapps/common");
  fs::create_directories(home / "Games");
  // The library file lists the root itself (returned once) and a second library.
  write_file(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
             "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (home / ".local/share/Steam").string() +
                 "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + extra.string() + "\"\n\t}\n}\n");
  // A library listed but missing, and a Flatpak root that does not exist, give nothing.
  write_file(home / ".steam/steam/steamapps/libraryfolders.vdf", "\"path\" \"" + (temp / "gone").string() + "\"\n");

  const Env env = Env::make(Platform::linux, home, {});
  EXPECT_EQ(libraries(env), (std::vector<fs::path>{home / ".local/share/Steam/steamapps/common", home / "Games",
                                                   extra / "steamapps" / "common"}));
}

TEST(GameLibraries, LibraryFileThatIsNotTextIsSkipped) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path extra = temp.folder("lib");
  fs::create_directories(extra / "steamapps" / "common");
  write_file(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
             "\"path\" \"" + extra.string() + "\"\n\xff\xfe\n");
  EXPECT_TRUE(libraries(Env::make(Platform::linux, home, {})).empty());
}

TEST(GameLibraries, WindowsFoldersFromTheVariables) {
  testing::TempFolder temp;
  const fs::path x86 = temp.folder("x86");
  const fs::path programs = temp.folder("programs");
  const fs::path data = temp.folder("data");
  fs::create_directories(x86 / "Steam" / "steamapps" / "common");
  fs::create_directories(x86 / "GOG Galaxy" / "Games");
  fs::create_directories(programs / "Epic Games");
  const fs::path epic_game = temp.folder("elsewhere/Fortnite");
  write_file(data / "Epic/EpicGamesLauncher/Data/Manifests/f.item",
             json::compact({{"InstallLocation", epic_game.string()}}));

  const Env env = Env::make(Platform::windows, temp / "home",
                            {{"ProgramFiles(x86)", x86.string()}, {"ProgramFiles", programs.string()},
                             {"ProgramData", data.string()}});
  EXPECT_EQ(libraries(env), (std::vector<fs::path>{epic_game, programs / "Epic Games", x86 / "GOG Galaxy" / "Games",
                                                   x86 / "Steam" / "steamapps" / "common"}));

  // Without "ProgramFiles(x86)" there is no Steam root and no GOG folder.
  const Env without = Env::make(Platform::windows, temp / "home", {{"ProgramFiles", programs.string()}});
  EXPECT_EQ(libraries(without), std::vector<fs::path>{programs / "Epic Games"});
}

TEST(GameLibraries, NoFolderExists) {
  testing::TempFolder temp;
  EXPECT_TRUE(libraries(Env::make(Platform::linux, temp / "home", {})).empty());
  EXPECT_TRUE(libraries(Env::make(Platform::macos, temp / "home", {})).empty());
  EXPECT_TRUE(libraries(Env::make(Platform::windows, temp / "home", {{"SystemDrive", "C:"}})).empty());
}

}  // namespace
}  // namespace norvel::games
