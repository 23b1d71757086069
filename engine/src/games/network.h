// Per-game network priority: one run-time tweak per game executable that makes Windows mark the
// game's traffic with DSCP 46 through a quality-of-service policy naming the executable, the
// switch that runs it through the tweak engine, and the rows of the list the Modo juego tab shows.
// The engine applies and undoes it, so the change journal ("qos:" entries) is the one record of
// which games have priority. Free functions without state; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "games/detect.h"
#include "json.h"
#include "result.h"
#include "tweaks/results.h"
#include "tweaks/tweak.h"  // a game's network priority is a tweak of the tweak engine

namespace norvel::games {

// The executable names whose priority is on: the text after "qos:" (exactly, lower case) of every
// journal entry, in journal order. A missing or unreadable journal gives none.
std::vector<std::string> network_priority(const Env& env);

// The per-game tweak: id tweaks::qos_tweak_id(executable), eleven string values written under
// HKLM tweaks::qos_policy_key(executable).
tweaks::Tweak network_priority_tweak(std::string_view executable, std::string_view display_name);

// Why an executable name cannot name a policy, or nothing when it can: it must be a plain file name
// ending in ".exe" (ASCII case ignored), not empty, with no "\" or "/", no wildcard ("*", "?"), no
// ":" and no control character. ("*" or "" would make a policy that matches every program.)
std::optional<std::string> network_executable_problem(std::string_view executable);

// Switches one game's network priority through a fresh tweak engine of the environment, without a
// restore point and dropping the engine's events: on applies the catalogue tweak that lets Windows
// honour quality-of-service policies outside a company domain, then the game's tweak; off undoes
// the game's tweak. An executable name that cannot name a policy fails with
// network_executable_problem's text before anything is written.
Result<tweaks::TweakReport> network_priority_toggle(const Env& env, std::string_view executable,
                                                   std::string_view display_name, bool on);

// One line of the network-priority list. JSON keys name, process (null when none is known),
// running, on; all always written.
struct NetworkRow {
  std::string name;                    // a running game's name, a library folder's name or an executable
  std::optional<std::string> process;  // the executable switching would use
  bool running = false;
  bool on = false;
  bool operator==(const NetworkRow&) const = default;
};
void to_json(json::Value& json, const NetworkRow& row);

// The rows: the running games (in their order), then the game folders of the library roots that no
// running game runs from (with the executable `learned` for them, game folder name to executable
// file name, if any), then the executables with priority that no row names yet. `on` when
// `network_priority` holds the row's executable, ASCII case ignored.
std::vector<NetworkRow> network_rows(const std::vector<RunningGame>& running, const std::vector<std::string>& roots,
                                     const std::vector<std::string>& network_priority,
                                     const std::map<std::string, std::string>& learned);

}  // namespace norvel::games
