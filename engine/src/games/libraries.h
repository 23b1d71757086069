// The game library folders: where the launchers (Steam, Epic, GOG, Xbox) install games. A process
// whose executable lies inside one of them counts as a game. Also the game folders inside them, and
// which executable was seen running from which.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "games/detect.h"

namespace norvel::games {

// The library folders of this environment, computed afresh on every call: per platform the Steam
// roots' "steamapps/common" and the libraries their "steamapps/libraryfolders.vdf" lists, plus on
// Windows the GOG, Epic (folder and manifests) and Xbox folders, and on Linux "~/Games". Sorted
// component by component (letter case significant), equal paths once, only folders that exist
// (links followed). Never fails: whatever cannot be read only leaves folders out. Any thread.
std::vector<std::filesystem::path> libraries(const Env& env);

// The library paths of a Steam library file: every line (trimmed) that begins with "path" in double
// quotes followed by one double-quoted value and nothing else, the value with each doubled backslash
// made single. The file's nesting is not read.
std::vector<std::string> vdf_paths(std::string_view text);

// The "InstallLocation" strings of the Epic manifests (files ending exactly in ".item") of the
// folder, in listing order; unreadable, unparsable or unfitting manifests are skipped, and a folder
// that cannot be listed gives nothing.
std::vector<std::filesystem::path> epic_manifest_locations(const std::filesystem::path& folder);

// One game folder of a library root: its own name and its path (the root joined with the name).
struct GameFolder {
  std::string name;
  std::string path;
  bool operator==(const GameFolder&) const = default;
};
// The folders directly inside the roots (in text form), listed through the platform layer: only
// real folders (a link to a folder does not count), none whose name starts with "." or is one of
// the launchers' shared folders (redist, DirectX, SteamVR, CommonRedist, Steamworks Shared, Steam
// Controller Configs; ASCII case ignored). Sorted stably by the lower-cased name; of names equal
// ignoring ASCII case the first stays. Unreadable roots and entries are skipped.
std::vector<GameFolder> library_folders(const std::vector<std::string>& roots);

// The first folder of the list whose path contains the executable, compared component by component.
const GameFolder* folder_of(const std::vector<GameFolder>& folders, std::string_view exe);

// Learns from the running games (in their order) which executable runs from which game folder of
// the library roots: in `learned` (game folder name to executable file name) the first containing
// folder of each game with an executable path is mapped to the game's `process`. True when a name
// was added or changed.
bool learn(std::map<std::string, std::string>& learned, const std::vector<RunningGame>& running,
           const std::vector<std::string>& roots);

}  // namespace norvel::games
