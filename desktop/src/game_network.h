// Per-game network priority on the shell's side: the rows of the list the Modo juego tab shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_settings.h"
#include "games/detect.h"
#include "json.h"

namespace norvel::game_mode {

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
// running game runs from (with the executable learned for them, if any), then the executables with
// priority that no row names yet. `on` when `network_priority` holds the row's executable, ASCII
// case ignored.
std::vector<NetworkRow> network_rows(const std::vector<games::RunningGame>& running,
                                     const std::vector<std::string>& roots,
                                     const std::vector<std::string>& network_priority,
                                     const GameSettings& settings);

}  // namespace norvel::game_mode
