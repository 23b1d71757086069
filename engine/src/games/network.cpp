// The per-game network-priority tweak, its switch, the list of games that have it, read from the
// journal, and the network-priority rows: running games, idle library folders, leftover journal
// entries.
#include "games/network.h"

#include <algorithm>

#include "games/libraries.h"
#include "settings/journal.h"
#include "text.h"
#include "tweaks/engine.h"  // the switch runs through the tweak engine, as the startup switch does
#include "tweaks/runtime.h"

namespace norvel::games {
namespace {

// The catalogue tweak that lets Windows apply quality-of-service policies outside a company domain.
constexpr const char* kQosMarking = "win.network.qos_marking";

// Ignores ASCII case because the journal's names are lower case while a detected process keeps its
// own spelling: "Game.exe" is found as "game.exe".
bool has_priority(const std::vector<std::string>& network_priority, std::string_view process) {
  return std::any_of(network_priority.begin(), network_priority.end(),
                     [&](const std::string& name) { return ascii_equal_ignoring_case(name, process); });
}

}  // namespace

std::vector<std::string> network_priority(const Env& env) {
  std::vector<std::string> names;
  const settings::journal::Journal journal = settings::journal::Journal::load(settings::journal::path(env));
  for (const settings::journal::JournalEntry& entry : journal.entries) {
    // The prefix keeps the other tweaks' entries out, among them the catalogue tweak that
    // switching on applies too. With the prefix cut off, "qos:game.exe" gives "game.exe".
    if (entry.tweak_id.starts_with(tweaks::kQosTweakPrefix)) {
      names.push_back(entry.tweak_id.substr(tweaks::kQosTweakPrefix.size()));
    }
  }
  return names;
}

tweaks::Tweak network_priority_tweak(std::string_view executable, std::string_view display_name) {
  tweaks::Tweak tweak;
  // The id comes from the executable alone and the display name reaches only the title, so
  // switching off finds the same tweak even when the game is shown under another name.
  tweak.id = tweaks::qos_tweak_id(executable);
  tweak.platform = Platform::windows;
  tweak.category = tweaks::TweakCategory::network;
  tweak.title = {"Prioridad de red para " + std::string(display_name),
                 "Network priority for " + std::string(display_name)};
  tweak.description = {
      "Marca el tráfico del juego como interactivo para que el router lo envíe primero, si lo respeta.",
      "Tags the game's traffic as interactive so the router sends it first, if it honors the tag."};
  tweak.impact = tweaks::Impact::low;
  tweak.reboot = tweaks::Reboot::restart;
  tweak.recommended = false;
  const std::string key = tweaks::qos_policy_key(executable);
  // Every value is text, the numbers included. The "*" entries leave protocol, ports and addresses
  // open, so "Application Name" is what limits the policy to one program.
  const std::pair<const char*, std::string> values[] = {
      {"Version", "1.0"},
      {"Application Name", std::string(executable)},
      {"Protocol", "*"},
      {"Local Port", "*"},
      {"Local IP", "*"},
      {"Local IP Prefix Length", "*"},
      {"Remote Port", "*"},
      {"Remote IP", "*"},
      {"Remote IP Prefix Length", "*"},
      {"DSCP Value", "46"},
      {"Throttle Rate", "-1"},
  };
  for (const auto& [name, data] : values) {
    tweak.actions.push_back(tweaks::Action(
        tweaks::Action::Registry{settings::Hive::HKLM, key, name, settings::RegValue::string(data)}));
  }
  return tweak;
}

std::optional<std::string> network_executable_problem(std::string_view executable) {
  const std::string refused = "El nombre del ejecutable no vale para una regla de red: " + quoted_text(executable);
  // An empty name gets its own message, since quoting it in the general refusal would show
  // nothing.
  if (executable.empty()) return "Falta el nombre del ejecutable";
  if (!tweaks::is_policy_program(executable)) return refused;
  return std::nullopt;
}

Result<tweaks::TweakReport> network_priority_toggle(const Env& env, std::string_view executable,
                                                   std::string_view display_name, bool on) {
  // The name becomes part of a policy key and the policy's program: anything but a plain ".exe"
  // file name ("*", "", a path) is refused before anything is written.
  if (auto problem = network_executable_problem(executable)) return make_error(*problem);
  tweaks::Tweak tweak = network_priority_tweak(executable, display_name);
  // Copied before the move below, which leaves the tweak's own id unspecified.
  const std::string id = tweak.id;
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(env);
  // Apply and undo take ids, so the engine needs this game's tweak in its list first. The engine
  // is local, and the addition ends with the call.
  engine.tweaks.push_back(std::move(tweak));
  const EventSink drop = [](Event) {};
  if (on) return engine.apply({kQosMarking, id}, false, drop);
  // Undoes only the game's tweak. The catalogue tweak stays applied because the policies of other
  // games may still depend on it.
  return engine.undo({id}, drop);
}

void to_json(json::Value& json, const NetworkRow& row) {
  json = {{"name", row.name}, {"process", row.process}, {"running", row.running}, {"on", row.on}};
}

std::vector<NetworkRow> network_rows(const std::vector<RunningGame>& running, const std::vector<std::string>& roots,
                                     const std::vector<std::string>& network_priority,
                                     const std::map<std::string, std::string>& learned) {
  const std::vector<GameFolder> folders = library_folders(roots);
  std::vector<NetworkRow> rows;
  // Names of library folders from which a running game runs. A name is enough as key, as
  // library_folders keeps one folder per name.
  std::vector<std::string> busy;
  for (const RunningGame& game : running) {
    rows.push_back({game.name, game.process, true, has_priority(network_priority, game.process)});
    // Without a path the game keeps its row but marks no folder as busy.
    if (!game.exe) continue;
    if (const GameFolder* folder = folder_of(folders, *game.exe)) busy.push_back(folder->name);
  }
  for (const GameFolder& folder : folders) {
    if (std::find(busy.begin(), busy.end(), folder.name) != busy.end()) continue;
    // With no learned executable the row stays without a process and off, as there is nothing to
    // look up.
    NetworkRow row{folder.name, std::nullopt, false, false};
    if (auto found = learned.find(folder.name); found != learned.end()) {
      row.process = found->second;
      row.on = has_priority(network_priority, found->second);
    }
    rows.push_back(std::move(row));
  }
  // Must come last, because it looks for names that the rows above lack. With priority for "a.exe"
  // and "b.exe" and a running "A.exe", only "b.exe" gets a row here, on and with the executable as
  // its name. Rows added by this loop count too, so a repeated name gives one row.
  for (const std::string& name : network_priority) {
    bool named = std::any_of(rows.begin(), rows.end(),
                             [&](const NetworkRow& row) { return row.process && ascii_equal_ignoring_case(*row.process, name); });
    if (!named) rows.push_back({name, name, false, true});
  }
  return rows;
}

}  // namespace norvel::games
