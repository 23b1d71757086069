// The game library folders: where the launchers (Steam, Epic, GOG, Xbox) install games. A process
// whose executable lies inside one of them counts as a game.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "env.h"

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

}  // namespace norvel::games
