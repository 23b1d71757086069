// Running-game detection: which processes of the machine are games, by the built-in catalogue, by
// the game library folders, or on macOS by an application bundle filed under games.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "games/game_catalogue.h"
#include "json.h"

namespace norvel::games {

// How a running game was recognised.
enum class GameSource {
  known,     // its process name is in the catalogue
  library,   // its executable lies inside a game library folder
  category,  // macOS: its application bundle declares a games category
};
constexpr std::array<std::string_view, 3> json_names(GameSource) { return {"known", "library", "category"}; }

// One process as detection sees it.
struct ProcessInfo {
  std::string name;                           // as the system reports it (Windows: with ".exe")
  std::optional<std::filesystem::path> exe;   // absent when the executable path cannot be read
  std::uint32_t pid = 0;
};

// One detected running game. JSON: {pid, name, process, exe (null when absent), source}, the same
// keys in replies and in the session file.
struct RunningGame {
  std::string name;                // catalogue name, library folder name or bundle name
  std::string process;             // the executable's file name, else the process name
  std::optional<std::string> exe;  // the executable's path as text (U+FFFD for what is not Unicode)
  std::uint32_t pid = 0;
  GameSource source = GameSource::known;

  static constexpr std::string_view json_name = "RunningGame";
  static RunningGame read_json(json::Object& o);
  bool operator==(const RunningGame&) const = default;
};
void to_json(json::Value& j, const RunningGame& game);

// The live processes of the machine (zombies and dead ones left out), in no particular order; an
// unreadable process table gives an empty list. Any thread.
std::vector<ProcessInfo> processes(const Env& env);

// The decision for one process, tests in this order: a launcher (by file name or process name,
// ASCII case ignored) is never a game; a catalogue name of the platform gives that game (source
// known); an executable inside a library folder gives the name of the folder directly inside it
// (or the file's own name when it lies directly in it; source library), the first matching folder
// deciding; on macOS an enclosing ".app" bundle whose Info.plist category contains "games" gives
// the bundle's name (source category). Otherwise nothing.
std::optional<RunningGame> classify(Platform platform, const GameFile& catalogue,
                                    const std::vector<std::filesystem::path>& libraries,
                                    const ProcessInfo& process);

// The running games: the built-in catalogue parsed afresh, the library folders of `libraries` and
// the process list, classified, sorted by name (byte order) then pid, and an entry dropped when
// its `process` equals that of the entry kept just before it (so two instances of one executable
// leave the one with the smaller pid). Throws std::logic_error for an invalid built-in catalogue.
// Keeps nothing between calls and takes no lock. Any thread.
std::vector<RunningGame> running(const Env& env);

// What running() does with a given catalogue, library list and process list.
std::vector<RunningGame> detect(Platform platform, const GameFile& catalogue,
                                const std::vector<std::filesystem::path>& libraries,
                                const std::vector<ProcessInfo>& processes);

}  // namespace norvel::games
