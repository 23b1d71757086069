// The network-priority rows: running games, idle library folders, leftover journal entries.
#include "game_network.h"

#include <algorithm>

#include "text.h"

namespace norvel::game_mode {

void to_json(json::Value& json, const NetworkRow& row) {
  json = json::Value::object();
  json["name"] = row.name;
  json["process"] = row.process ? json::Value(*row.process) : json::Value(nullptr);
  json["running"] = row.running;
  json["on"] = row.on;
}

namespace {

bool has_priority(const std::vector<std::string>& network_priority, std::string_view process) {
  return std::any_of(network_priority.begin(), network_priority.end(),
                     [&](const std::string& name) { return ascii_equal_ignoring_case(name, process); });
}

}  // namespace

std::vector<NetworkRow> network_rows(const std::vector<games::RunningGame>& running,
                                     const std::vector<std::string>& roots,
                                     const std::vector<std::string>& network_priority,
                                     const GameSettings& settings) {
  const std::vector<GameFolder> folders = library_folders(roots);
  std::vector<NetworkRow> rows;
  // Folders are matched by name alone: if two library roots each hold a folder with the same name,
  // a game running from one keeps both out of the idle rows below.
  std::vector<std::string> busy;
  for (const games::RunningGame& game : running) {
    rows.push_back({game.name, game.process, true, has_priority(network_priority, game.process)});
    // Without an executable path the game keeps its row, but its folder can't be found, so that
    // folder may also be listed below as idle.
    if (!game.exe) continue;
    if (const GameFolder* folder = folder_of(folders, *game.exe)) busy.push_back(folder->name);
  }
  for (const GameFolder& folder : folders) {
    if (std::find(busy.begin(), busy.end(), folder.name) != busy.end()) continue;
    NetworkRow row{folder.name, std::nullopt, false, false};
    // A folder with nothing learned keeps a null process and stays off. If its executable does
    // have priority, the last loop lists it under the executable's own name.
    if (auto learned = settings.processes.names.find(folder.name); learned != settings.processes.names.end()) {
      row.process = learned->second;
      row.on = has_priority(network_priority, learned->second);
    }
    rows.push_back(std::move(row));
  }
  for (const std::string& name : network_priority) {
    // The search covers rows added by this same loop, so "Game.exe" followed by "game.exe" in the
    // list gives one row, spelled as the first.
    bool named = std::any_of(rows.begin(), rows.end(),
                             [&](const NetworkRow& row) { return row.process && ascii_equal_ignoring_case(*row.process, name); });
    if (!named) rows.push_back({name, name, false, true});
  }
  return rows;
}

}  // namespace norvel::game_mode
