// The game-mode settings in "game-mode.json" of the application configuration folder: whether the
// watcher starts game mode by itself, the two session options, and the learned names (for each game
// folder of a library, the executable seen running from it). Read afresh at every use; every load,
// change and save goes through one process-wide lock and the file's lock that other running
// instances respect, so the watcher, the games report and the settings command, of this instance
// or another, never undo each other's changes or read a file that is being replaced.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env.h"
#include "json.h"
#include "result.h"

namespace norvel::game_mode {

// Learned names: game folder name (as listed on disk) to executable file name, ordered by the
// names' UTF-8 bytes. A name written twice in the file makes it invalid.
struct LearnedNames {
  std::map<std::string, std::string> names;

  static LearnedNames read_json(const json::Reader& reader);
  bool operator==(const LearnedNames&) const = default;
};

struct GameSettings {
  bool automatic = false;          // "auto": the watcher starts game mode for a running game
  std::optional<bool> power;       // null: not chosen yet (on unless the machine is a laptop)
  bool priority = true;            // a session raises the game's priority (Linux: GameMode)
  LearnedNames processes;

  static constexpr std::string_view json_name = "GameSettings";
  // Missing keys take their defaults, other keys are ignored; a key given twice, a value of the
  // wrong type ("power" may be null) or text after the object make the whole record invalid.
  static GameSettings read_json(json::Object& object);
  bool operator==(const GameSettings&) const = default;
};
// Keys auto, power (true, false or null), priority, processes (ascending key order).
void to_json(json::Value& json, const GameSettings& settings);

// The options a session is started with: power (the stored choice, else the opposite of the laptop
// flag) and priority.
struct SessionOptions {
  bool power = true;
  bool priority = true;
  bool operator==(const SessionOptions&) const = default;
};
SessionOptions options(const GameSettings& settings, bool laptop);

// "game-mode.json" in the shell's configuration folder (folders::game_settings_file), or nothing.
std::optional<std::filesystem::path> settings_path();
// The settings of the text; the defaults when it is invalid.
GameSettings parse(std::string_view text);
// The file's text: two-space indentation, keys in order, no final line break.
std::string text(const GameSettings& settings);
// The program writes a few bytes per learned game folder; a file this large is damaged.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// The stored settings; the defaults when the file is missing, unreadable, larger than kMaxFileBytes,
// not UTF-8 or invalid. Never fails and creates nothing. Takes no lock: the file is only ever
// replaced whole.
GameSettings load();
// Loads the settings, lets `change` modify them and saves them when it returns true, all under
// the file's lock (a state_store cycle), which orders the threads of this process and other running
// instances alike. It is never held while taking a lock of the game-mode state: the watcher takes
// it under its own step lock, and `change` may take none. The save replaces the file whole through a
// temporary file in its folder (creating the folder); a damaged file standing there is first
// copied aside as "game-mode.json.bad". Returns the settings as changed (also when the save failed:
// the caller decides whether that matters) and the save's result (success when nothing needed
// saving), which fails with "No se encontró la carpeta de configuración." or the system's error
// text. When the lock cannot keep other instances out, `change` is not called: the settings as
// read and the lock's text. Any thread.
struct Updated {
  GameSettings settings;
  Result<void> saved;
};
Updated update(const std::function<bool(GameSettings&)>& change);

// The settings command: stores the three choices (power from now on explicit), keeps the learned
// names as read. Fails with the save's text.
Result<void> game_mode_settings(bool automatic, bool power, bool priority);

}  // namespace norvel::game_mode
