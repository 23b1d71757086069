// Game library folders: Steam's library file, Epic's manifests and the per-platform folders, the
// game folders inside them and the names learned from running games, on fixtures in a temporary
// folder.
#include "games/libraries.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_home.h"
#include "json.h"
#include "portable.h"
#include "temp_folder.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// Checks how library folders are found from store files and environment variables, how game
// folders below them are listed, and how running games teach a map from folder to executable. The
// parsers get literal text or a folder of small files, `libraries` gets an Env whose home and
// variables point into a temporary tree, and `library_folders` and `learn` get roots built by the
// fixture. Results are compared as whole vectors or maps, so order and duplicates matter as much
// as content.
TEST(SteamLibraryFile, PathLines) {
  struct Case {
    const char* what;
    const char* text;
    // An empty vector means the line yields nothing, which differs from a vector holding one empty
    // string: `"path" ""` is still an entry.
    std::vector<std::string> paths;
  };
  // Escaping happens twice here. The C++ literal `D:\\\\SteamLibrary` is `D:\\SteamLibrary` in the
  // file, and the parser must return `D:\SteamLibrary`. The later cases pin the line's shape: the
  // closing quote has to exist, be a different character from the opening one, and end the line.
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
  // In a raw string the doubled backslashes are JSON escapes, so the decoded path has single ones
  // and equals the ordinary literal expected below.
  write_file(folder / "a.item", R"({"DisplayName": "A", "InstallLocation": "C:\\Games\\A"})");
  write_file(folder / "b.ITEM", R"({"InstallLocation": "C:\\Games\\B"})");     // extension in capitals
  write_file(folder / "c.item", R"({"InstallLocation": 5})");                 // not a string
  write_file(folder / "d.item", R"({"InstallLocation": )");                   // not JSON
  write_file(folder / "e.txt", R"({"InstallLocation": "C:\\Games\\E"})");     // not a manifest
  // One path from five files: an unusable manifest is skipped by itself and does not end the scan.
  // The absence of b.ITEM shows that the extension is compared with case.
  EXPECT_EQ(epic_manifest_locations(folder), std::vector<fs::path>{"C:\\Games\\A"});
  EXPECT_TRUE(epic_manifest_locations(temp / "missing").empty());
}

TEST(GameLibraries, LinuxSteamRootsAndGamesFolder) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path extra = temp.folder("mnt/Library");
  // A listed library counts only through its `steamapps/common` folder, so that folder has to
  // exist on disk, not just the path named in the library file.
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
  // The result is in path order, not in the order of discovery: `home/.local` comes before
  // `home/Games` because a dot sorts before a letter, and `mnt` follows `home`.
  EXPECT_EQ(libraries(env), (std::vector<fs::path>{home / ".local/share/Steam/steamapps/common", home / "Games",
                                                   extra / "steamapps" / "common"}));
}

TEST(GameLibraries, LibraryFileThatIsNotTextIsSkipped) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path extra = temp.folder("lib");
  // The library is really there, so only the content of the library file can explain an empty
  // result.
  fs::create_directories(extra / "steamapps" / "common");
  // The path line is well formed, but the bytes FF and FE can never occur in UTF-8. One bad line
  // rejects the whole file, including the good line before it. No `common` folder is made under
  // the Steam root, so the root adds nothing either.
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
  // This game lies outside the store folders, so only its manifest can lead to it. The install
  // folder itself becomes the entry, not its parent.
  const fs::path epic_game = temp.folder("elsewhere/Fortnite");
  // Building the manifest with the JSON writer escapes the backslashes that a temporary path
  // contains on Windows.
  write_file(data / "Epic/EpicGamesLauncher/Data/Manifests/f.item",
             json::compact({{"InstallLocation", epic_game.string()}}));

  const Env env = Env::make(Platform::windows, temp / "home",
                            {{"ProgramFiles(x86)", x86.string()}, {"ProgramFiles", programs.string()},
                             {"ProgramData", data.string()}});
  // Path order again: elsewhere, programs, x86, and within x86 "GOG Galaxy" before "Steam".
  EXPECT_EQ(libraries(env), (std::vector<fs::path>{epic_game, programs / "Epic Games", x86 / "GOG Galaxy" / "Games",
                                                   x86 / "Steam" / "steamapps" / "common"}));

  // Without "ProgramFiles(x86)" there is no Steam root and no GOG folder.
  const Env without = Env::make(Platform::windows, temp / "home", {{"ProgramFiles", programs.string()}});
  // The x86 and manifest folders still exist on disk here. They drop out because their variables
  // are not passed, which shows that no default path replaces a missing variable.
  EXPECT_EQ(libraries(without), std::vector<fs::path>{programs / "Epic Games"});
}

TEST(GameLibraries, NoFolderExists) {
  testing::TempFolder temp;
  EXPECT_TRUE(libraries(Env::make(Platform::linux, temp / "home", {})).empty());
  EXPECT_TRUE(libraries(Env::make(Platform::macos, temp / "home", {})).empty());
  // None of the variables used in the test above is set, and a drive letter alone must not produce
  // a folder.
  EXPECT_TRUE(libraries(Env::make(Platform::windows, temp / "home", {{"SystemDrive", "C:"}})).empty());
}


// --- game folders and learning ---

class GameFolders : public testing::FakeHome {
 protected:
  // Creates a library root below the fixture's temporary root and returns it as a string, the form
  // `library_folders` and `learn` take. The root exists even when the folder list is empty.
  std::string root(const std::string& name, const std::vector<std::string>& folders) {
    auto path = root_ / name;
    fs::create_directories(path);
    for (const auto& folder : folders) fs::create_directories(path / folder);
    return path.string();
  }
};

// Keeps the order of the input, so a comparison of names also checks sorting.
std::vector<std::string> game_folder_names(const std::vector<GameFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& folder : folders) out.push_back(folder.name);
  return out;
}

TEST_F(GameFolders, SharedFoldersHiddenFoldersFilesAndLinksAreLeftOut) {
  NORVEL_NEEDS_SYMLINKS();
  // The names pin the exclusion rule: it ignores case, as REDIST is dropped, but it compares whole
  // names, as "directx2" stays while "DirectX" goes.
  std::string steam = root("steam", {".cache", "DirectX", "SteamVR", "REDIST", "steamworks shared", "CommonRedist",
                                     "Steam Controller Configs", "directx2", "Hades", "celeste"});
  write_file(fs::path(steam) / "readme.txt", "a file");
  // The link points at a real game folder, so following links would list Hades a second time under
  // the name "Linked".
  fs::create_directory_symlink(fs::path(steam) / "Hades", fs::path(steam) / "Linked");
  auto folders = library_folders({steam, (root_ / "missing").string()});
  // Sorting ignores case. Plain byte order would put "Hades" before "celeste", and the index 2
  // used below relies on this order.
  EXPECT_EQ(game_folder_names(folders), (std::vector<std::string>{"celeste", "directx2", "Hades"}));
  EXPECT_EQ(folders[2].path, (fs::path(steam) / "Hades").string());
}

TEST_F(GameFolders, TheFirstRootKeepsANameBothHoldInAnyCase) {
  std::string first = root("first", {"hades", "Zeta"});
  std::string second = root("second", {"Hades", "alpha"});
  auto folders = library_folders({first, second});
  // The duplicate is found without regard to case, and the surviving entry keeps the first root's
  // spelling and path. The roots are merged before sorting: "alpha" from the second root comes
  // first, and "Zeta" comes last although capitals precede small letters in byte order.
  EXPECT_EQ(game_folder_names(folders), (std::vector<std::string>{"alpha", "hades", "Zeta"}));
  EXPECT_EQ(folders[1].path, (fs::path(first) / "hades").string());
}

// A null `exe` gives a running game whose path is unknown, which `learn` cannot assign to a
// folder.
RunningGame game_in_library(const std::string& name, const std::string& process, std::optional<std::string> exe,
                            std::uint32_t pid) {
  return {name, process, std::move(exe), pid, GameSource::library};
}

TEST_F(GameFolders, LearningMapsTheContainingFolderToTheRunningExecutable) {
  std::string steam = root("steam", {"Hades", "Celeste"});
  auto in = [&](const std::string& rest) { return (fs::path(steam) / rest).string(); };
  struct Case {
    const char* shows;
    std::map<std::string, std::string> before;
    std::vector<RunningGame> running;
    // The value `learn` must return: whether this pass wrote an entry that differed from the one
    // it found.
    bool changed;
    // Keys are names of folders directly below a root, not game names: `Hades/x64/Hades.exe` is
    // learned under "Hades", and games "A" and "B" both land under "Celeste".
    std::map<std::string, std::string> after;
  } cases[] = {
      {"a new name", {}, {game_in_library("Hades", "Hades.exe", in("Hades/x64/Hades.exe"), 10)}, true, {{"Hades", "Hades.exe"}}},
      {"already known", {{"Hades", "Hades.exe"}}, {game_in_library("Hades", "Hades.exe", in("Hades/Hades.exe"), 10)}, false,
       {{"Hades", "Hades.exe"}}},
      {"remapped", {{"Hades", "Old.exe"}}, {game_in_library("Hades", "Hades.exe", in("Hades/Hades.exe"), 10)}, true,
       {{"Hades", "Hades.exe"}}},
      {"outside every folder", {}, {game_in_library("Other", "other.exe", (root_ / "elsewhere/other.exe").string(), 10)}, false, {}},
      {"no executable path", {}, {game_in_library("Hades", "Hades.exe", std::nullopt, 10)}, false, {}},
      {"two games of one folder: the later wins", {},
       {game_in_library("A", "a.exe", in("Celeste/a.exe"), 1), game_in_library("B", "b.exe", in("Celeste/b.exe"), 2)}, true,
       {{"Celeste", "b.exe"}}},
  };
  for (auto& c : cases) {
    // `learn` edits the map in place, so each case works on its own copy.
    std::map<std::string, std::string> learned = c.before;
    EXPECT_EQ(learn(learned, c.running, {steam}), c.changed) << c.shows;
    EXPECT_EQ(learned, c.after) << c.shows;
  }
}

TEST_F(GameFolders, TwoGamesOfOneFolderChangeSomethingOnEveryPass) {
  std::string steam = root("steam", {"Celeste"});
  auto in = [&](const std::string& rest) { return (fs::path(steam) / rest).string(); };
  std::vector<RunningGame> running{game_in_library("A", "a.exe", in("Celeste/a.exe"), 1),
                                   game_in_library("B", "b.exe", in("Celeste/b.exe"), 2)};
  std::map<std::string, std::string> learned;
  EXPECT_TRUE(learn(learned, running, {steam}));
  // The second pass finds b.exe, writes a.exe for the first game and then b.exe again for the
  // second. The map ends as it began, yet the result is true, so true means that something was
  // written on the way and not that the final map differs.
  EXPECT_TRUE(learn(learned, running, {steam}));
}

TEST_F(GameFolders, NoFoldersLearnNothing) {
  std::map<std::string, std::string> learned;
  // The game has a path, but with no roots there is no folder that could contain it.
  EXPECT_FALSE(learn(learned, {game_in_library("A", "a.exe", "/x/a.exe", 1)}, {}));
}

}  // namespace
}  // namespace norvel::games
