// Settings: read leniently (defaults stand in for any fault), replaced whole with two-space indentation.
#include "preferences.h"

#include "folders.h"
#include "state_store.h"

namespace norvel::preferences {

Settings Settings::read_json(json::Object& object) {
  Settings out;
  out.onboarding_done = object.defaulted<bool>("onboarding_done", false);
  out.tray = object.defaulted<bool>("tray", true);
  return out;
}

void to_json(json::Value& json, const Settings& settings) {
  json = {{"onboarding_done", settings.onboarding_done}, {"tray", settings.tray}};
}

std::optional<std::filesystem::path> path() { return folders::settings_file(); }

Settings parse(std::string_view text) {
  Result<Settings> read = json::decode<Settings>(text);
  return read ? *read : Settings{};
}

std::string text(const Settings& settings) { return json::pretty(json::Value(settings)); }

namespace {

std::optional<state_store::File<Settings>> settings_store() {
  std::optional<std::filesystem::path> file = path();
  if (!file) return std::nullopt;
  return state_store::File<Settings>{{*file, kMaxFileBytes, state_store::Damaged::keep_aside},
                                     [](std::string_view text) { return json::decode<Settings>(text); },
                                     [](const Settings& settings) { return text(settings); }};
}

}  // namespace

Settings load() {
  std::optional<state_store::File<Settings>> store = settings_store();
  return store ? store->load().value : Settings{};
}

Result<void> save(const Settings& settings) {
  std::optional<state_store::File<Settings>> store = settings_store();
  if (!store) return make_error(std::string(state_store::kNoConfigurationFolder));
  // The check of what stands there and the rename are one step for every running instance.
  Result<state_store::Cycle<Settings>> held = store->hold();
  if (!held) return Error{held.error()};
  held->value() = settings;
  return held->save();
}

}  // namespace norvel::preferences
