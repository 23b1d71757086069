// Game-mode settings: strict reading (defaults for the whole record on any fault), the file replaced
// whole under one lock.
#include "game_settings.h"

#include <system_error>

#include "folders.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "text.h"
#include "text_file.h"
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

ConfigFile config_file() {
  return {settings_path(), kMaxFileBytes, [](std::string_view text) { return read_text(text).has_value(); }};
}

GameSettings load_locked() {
  std::optional<std::string> content = load_config_text(config_file());
  return content ? parse(*content) : GameSettings{};
}

}  // namespace

GameSettings parse(std::string_view text) { return read_text(text).value_or(GameSettings{}); }

std::string text(const GameSettings& settings) { return json::pretty(json::Value(settings)); }

GameSettings load() {
  std::lock_guard guard(SETTINGS_LOCK);
  return load_locked();
}

Result<void> save_locked(const GameSettings& settings) { return save_config_text(config_file(), text(settings)); }

Updated update(const std::function<bool(GameSettings&)>& change) {
  std::lock_guard guard(SETTINGS_LOCK);
  // Other running instances change the file too: its lock spans the load and the save.
  std::optional<platform::StateFileLock> across;
  if (auto file = settings_path()) across.emplace(*file);
  Updated out{load_locked(), success()};
  if (change(out.settings)) out.saved = save_locked(out.settings);
  return out;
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
