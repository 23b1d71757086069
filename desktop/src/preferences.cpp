// Settings: read leniently (defaults stand in for any fault), replaced whole with two-space indentation.
#include "preferences.h"

#include "folders.h"
#include "text_file.h"

namespace norvel::preferences {

Settings Settings::read_json(json::Object& object) {
  Settings out;
  out.onboarding_done = object.defaulted<bool>("onboarding_done", false);
  out.tray = object.defaulted<bool>("tray", true);
  return out;
}

void to_json(json::Value& json, const Settings& settings) {
  json = json::Value::object();
  json["onboarding_done"] = settings.onboarding_done;
  json["tray"] = settings.tray;
}

std::optional<std::filesystem::path> path() { return folders::settings_file(); }

Settings parse(std::string_view text) {
  Result<Settings> read = json::decode<Settings>(text);
  return read ? *read : Settings{};
}

std::string text(const Settings& settings) { return json::pretty(json::Value(settings)); }

namespace {

ConfigFile config_file() {
  return {path(), kMaxFileBytes, [](std::string_view text) { return static_cast<bool>(json::decode<Settings>(text)); }};
}

}  // namespace

Settings load() {
  std::optional<std::string> content = load_config_text(config_file());
  return content ? parse(*content) : Settings{};
}

Result<void> save(const Settings& settings) { return save_config_text(config_file(), text(settings)); }

}  // namespace norvel::preferences
