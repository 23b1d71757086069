// Game-mode settings: strict reading (defaults for the whole record on any fault), the file replaced
// whole under one lock.
#include "game_settings.h"

#include <system_error>

#include "folders.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "text.h"
#include "state_store.h"
#include "utf8.h"

namespace norvel::game_mode {

// Faults go to the reader rather than into the return value. The partly filled map returned after
// one is never used, because read_text drops the whole record when decoding fails.
LearnedNames LearnedNames::read_json(const json::Reader& reader) {
  LearnedNames out;
  if (!reader.is_object()) {
    reader.invalid_type("a map");
    return out;
  }
  for (const json::Member& member : reader.node().members()) {
    json::Reader value(member.value, reader.context());
    std::string process = value.read<std::string>();
    // emplace leaves an existing entry alone and reports false, which is how a key repeated in the
    // file is noticed; plain assignment would silently let the last one win.
    if (!out.names.emplace(std::string(member.key()), std::move(process)).second) {
      value.fail("duplicate field " + json::quote_key(member.key()));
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
  json = {{"auto", settings.automatic},
          {"power", settings.power},
          {"priority", settings.priority},
          {"processes", settings.processes.names}};
}

SessionOptions options(const GameSettings& settings, bool laptop) {
  // With no stored choice a laptop gets power false and other machines true; a stored true stays
  // true on a laptop as well.
  return {settings.power.value_or(!laptop), settings.priority};
}

std::optional<std::filesystem::path> settings_path() { return folders::game_settings_file(); }

namespace {

// The settings of a text that is one JSON object (the record reader would also take an array of
// the fields), or nothing.
std::optional<GameSettings> read_text(std::string_view text) {
  // Lossy conversion alters only text that is not valid UTF-8, so any difference means the bytes
  // are invalid.
  if (utf8::lossy(text) != text) return std::nullopt;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The npos test has to come first, since empty or blank text has no character to index. For two
  // spaces followed by an object, first is 2 and the text goes on to the decoder.
  if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
  Result<GameSettings> read = json::decode<GameSettings>(text);
  if (!read) return std::nullopt;
  return *read;
}

// Reading goes through read_text and not parse: parse turns a damaged text into defaults, while
// the store needs an error to know the file is damaged and must be kept aside.
std::optional<state_store::File<GameSettings>> game_settings_store() {
  std::optional<std::filesystem::path> file = settings_path();
  if (!file) return std::nullopt;
  return state_store::File<GameSettings>{{*file, kMaxFileBytes, state_store::Damaged::keep_aside},
                                         [](std::string_view text) -> Result<GameSettings> {
                                           std::optional<GameSettings> read = read_text(text);
                                           if (!read) return make_error("not a game-mode settings record");
                                           return *read;
                                         },
                                         [](const GameSettings& settings) { return text(settings); }};
}

}  // namespace

GameSettings parse(std::string_view text) { return read_text(text).value_or(GameSettings{}); }

std::string text(const GameSettings& settings) { return json::pretty(json::Value(settings)); }

GameSettings load() {
  std::optional<state_store::File<GameSettings>> store = game_settings_store();
  return store ? store->load().value : GameSettings{};
}

Updated update(const std::function<bool(GameSettings&)>& change) {
  std::optional<state_store::File<GameSettings>> store = game_settings_store();
  if (!store) {
    Updated out{GameSettings{}, success()};
    // The change still runs on the defaults, so the caller gets usable settings for this run; the
    // missing folder is an error only if there was something to save.
    if (change(out.settings)) out.saved = make_error(std::string(state_store::kNoConfigurationFolder));
    return out;
  }
  // Other running instances change the file too: its lock spans the load and the save.
  Result<state_store::Cycle<GameSettings>> held = store->hold();
  if (!held) return {store->load().value, Error{held.error()}};
  Updated out{GameSettings{}, success()};
  // The save must precede the move below, which empties the held value. When change returns false
  // nothing is written and saved stays success, yet any edits it made are still returned.
  if (change(held->value())) out.saved = held->save();
  out.settings = std::move(held->value());
  return out;
}

// Only the three choices are assigned on the freshly loaded record, so names learned meanwhile by
// the watcher survive. Returning true saves even when nothing differs.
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
