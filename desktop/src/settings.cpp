// Settings: read leniently (defaults stand in for any fault), replaced whole with two-space indentation.
#include "settings.h"

#include <system_error>

#include "app_config.h"
#include "platform/platform.h"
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

std::optional<std::filesystem::path> path() {
  auto folder = platform::os().known_folder(platform::KnownFolder::config);
  if (!folder || folder->empty()) return std::nullopt;
  return *folder / platform::utf8_to_path(config::identifier) / "settings.json";
}

Settings parse(std::string_view text) {
  Result<Settings> read = json::decode<Settings>(text);
  return read ? *read : Settings{};
}

std::string text(const Settings& settings) { return json::pretty(json::Value(settings)); }

namespace {

// The stored settings, or nothing when the file is unreadable, larger than kMaxFileBytes or invalid.
std::optional<Settings> read_file(const std::filesystem::path& file) {
  std::optional<std::string> content = read_text_file(file, kMaxFileBytes);
  if (!content) return std::nullopt;
  Result<Settings> read = json::decode<Settings>(*content);
  if (!read) return std::nullopt;
  return *read;
}

}  // namespace

Settings load() {
  auto file = path();
  if (!file) return {};
  return read_file(*file).value_or(Settings{});
}

Result<void> save(const Settings& settings) {
  auto file = path();
  if (!file) return make_error("No se encontró la carpeta de configuración.");
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return make_error(platform::error_text(ec.value()));
  // A regular file that cannot be read as settings is damaged: a copy of it is kept aside.
  bool damaged = std::filesystem::is_regular_file(std::filesystem::symlink_status(*file, ec)) && !read_file(*file);
  return replace_state_file(*file, text(settings), damaged);
}

}  // namespace norvel::preferences
