// Game-mode settings: strict reading (defaults for the whole record on any fault), the file replaced
// whole under one lock, the game folders of the libraries and the names learned from running games.
#include "game_settings.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "folders.h"
#include "paths.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "text.h"
#include "state_store.h"
#include "utf8.h"

namespace norvel::game_mode {

std::mutex SETTINGS_LOCK;

LearnedNames LearnedNames::read_json(const json::Reader& reader) {
  LearnedNames out;
  if (!reader.is_object()) {
    reader.invalid_type("a map");
    return out;
  }
  for (const json::detail::Member& member : reader.node().members()) {
    json::Reader value(member.value, reader.context());
    std::string process = value.read<std::string>();
    if (!out.names.emplace(std::string(member.key()), std::move(process)).second) {
      value.fail("duplicate field " + json::detail::quote_key(member.key()));
    }
  }
  return out;
}

GameSettings GameSettings::read_json(json::Object& object) {
  GameSettings out;
  out.automatic = object.defaulted<bool>("auto", false);
  out.power = object.defaulted<std::optional<bool>>("power", std::nullopt);
  out.priority = object.defaulted<bool>("priority", true);
  out.processes = object.defaulted<LearnedNames>("processes", LearnedNames{});
  return out;
}

void to_json(json::Value& json, const GameSettings& settings) {
  json = json::Value::object();
  json["auto"] = settings.automatic;
  json["power"] = settings.power ? json::Value(*settings.power) : json::Value(nullptr);
  json["priority"] = settings.priority;
  json::Value names = json::Value::object();
  for (const auto& [folder, process] : settings.processes.names) names[folder] = process;
  json["processes"] = std::move(names);
}

SessionOptions options(const GameSettings& settings, bool laptop) {
  return {settings.power.value_or(!laptop), settings.priority};
}

std::optional<std::filesystem::path> settings_path() { return folders::game_settings_file(); }

namespace {

// The settings of a text that is one JSON object (the record reader would also take an array of
// the fields), or nothing.
std::optional<GameSettings> read_text(std::string_view text) {
  if (utf8::lossy(text) != text) return std::nullopt;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
  Result<GameSettings> read = json::decode<GameSettings>(text);
  if (!read) return std::nullopt;
  return *read;
}

std::optional<state_store::Store> game_settings_store() {
  std::optional<std::filesystem::path> file = settings_path();
  if (!file) return std::nullopt;
  return state_store::Store{*file, kMaxFileBytes, state_store::Damaged::keep_aside};
}

state_store::Loaded<GameSettings> load_game_settings(const state_store::Store& store) {
  return state_store::load<GameSettings>(store, [](std::string_view text) -> Result<GameSettings> {
    std::optional<GameSettings> read = read_text(text);
    if (!read) return make_error("not a game-mode settings record");
    return *read;
  });
}

// The launchers' shared folders, never games.
constexpr std::array<std::string_view, 6> kSharedFolders = {
    "redist", "directx", "steamvr", "commonredist", "steamworks shared", "steam controller configs"};

bool is_shared_folder(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::find(kSharedFolders.begin(), kSharedFolders.end(), lower) != kSharedFolders.end();
}

}  // namespace

GameSettings parse(std::string_view text) { return read_text(text).value_or(GameSettings{}); }

std::string text(const GameSettings& settings) { return json::pretty(json::Value(settings)); }

GameSettings load() {
  std::lock_guard guard(SETTINGS_LOCK);
  std::optional<state_store::Store> store = game_settings_store();
  return store ? load_game_settings(*store).value : GameSettings{};
}

Updated update(const std::function<bool(GameSettings&)>& change) {
  std::lock_guard guard(SETTINGS_LOCK);
  std::optional<state_store::Store> store = game_settings_store();
  if (!store) {
    Updated out{GameSettings{}, success()};
    if (change(out.settings)) out.saved = make_error(std::string(state_store::kNoConfigurationFolder));
    return out;
  }
  // Other running instances change the file too: its lock spans the load and the save.
  Result<state_store::Held> held = state_store::hold(*store);
  if (!held) return {load_game_settings(*store).value, Error{held.error()}};
  state_store::Loaded<GameSettings> loaded = load_game_settings(*store);
  Updated out{std::move(loaded.value), success()};
  if (change(out.settings)) out.saved = state_store::save(*held, loaded.found, text(out.settings));
  return out;
}

std::vector<GameFolder> library_folders(const std::vector<std::string>& roots) {
  std::vector<GameFolder> folders;
  for (const std::string& root : roots) {
    const std::filesystem::path root_path = text_path(root);
    auto entries = platform::os().list_directory(root_path);
    if (!entries) continue;
    for (const platform::DirEntry& entry : *entries) {
      if (!entry.info || entry.info->kind != platform::FileKind::directory || entry.info->is_link) continue;
      std::string name = path_text(entry.path.filename());
      if (name.empty() || name.front() == '.' || is_shared_folder(name)) continue;
      folders.push_back({name, path_text(root_path / text_path(name))});
    }
  }
  std::vector<std::pair<std::string, GameFolder>> keyed;
  keyed.reserve(folders.size());
  for (GameFolder& folder : folders) keyed.emplace_back(lower_case(folder.name), std::move(folder));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GameFolder> out;
  for (auto& [key, folder] : keyed) {
    if (!out.empty() && ascii_lower(out.back().name) == ascii_lower(folder.name)) continue;
    out.push_back(std::move(folder));
  }
  return out;
}

const GameFolder* folder_of(const std::vector<GameFolder>& folders, std::string_view exe) {
  for (const GameFolder& folder : folders) {
    if (paths::starts_with(exe, std::string_view(folder.path))) return &folder;
  }
  return nullptr;
}

bool learn(GameSettings& settings, const std::vector<games::RunningGame>& running,
           const std::vector<std::string>& roots) {
  const std::vector<GameFolder> folders = library_folders(roots);
  if (folders.empty()) return false;
  bool changed = false;
  for (const games::RunningGame& game : running) {
    if (!game.exe) continue;
    const GameFolder* folder = folder_of(folders, *game.exe);
    if (!folder) continue;
    auto [place, added] = settings.processes.names.try_emplace(folder->name, game.process);
    if (added) {
      changed = true;
    } else if (place->second != game.process) {
      place->second = game.process;
      changed = true;
    }
  }
  return changed;
}

Result<void> game_mode_settings(bool automatic, bool power, bool priority) {
  Updated updated = update([&](GameSettings& settings) {
    settings.automatic = automatic;
    settings.power = power;
    settings.priority = priority;
    return true;
  });
  return updated.saved;
}

}  // namespace norvel::game_mode
