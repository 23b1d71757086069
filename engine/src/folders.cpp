// Norvel's own folders, from the platform layer's known folders.
#include "folders.h"

#include <string>

#include "platform/platform.h"
#include "text.h"

namespace norvel::folders {

namespace {

// Works out where the program keeps its settings, journals, history and web view data. An empty
// known folder counts as missing here, since joining a name to it would give a path relative to
// the current folder. joined passes a missing base on, so a chain of joins ends in nothing. Only
// data_dir, and the journal and session paths built on it, fall back to the snapshot's home.
std::optional<std::filesystem::path> known(platform::KnownFolder kind) {
  auto folder = platform::os().known_folder(kind);
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> joined(std::optional<std::filesystem::path> folder, std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder / text_path(name);
}

}  // namespace

std::filesystem::path data_dir(const Env& env) {
  // Without a known data folder, a home of "/home/ana" gives "/home/ana/.norvel" plus the product
  // name.
  if (auto local = known(platform::KnownFolder::data)) return *local / text_path(kProductName);
  return env.home / ".norvel" / text_path(kProductName);
}

std::filesystem::path tweaks_journal(const Env& env) { return data_dir(env) / text_path(kTweaksJournal); }
std::filesystem::path debloat_journal(const Env& env) { return data_dir(env) / text_path(kDebloatJournal); }
std::filesystem::path game_session(const Env& env) { return data_dir(env) / text_path(kGameSession); }

std::optional<std::filesystem::path> config_dir() { return joined(known(platform::KnownFolder::config), kIdentifier); }

std::optional<std::filesystem::path> app_data_dir() {
  // On Windows the history file therefore shares the settings' folder; elsewhere it lies below the
  // data folder.
  if constexpr (platform::kSystem == Platform::windows) return config_dir();
  return joined(known(platform::KnownFolder::data), kIdentifier);
}

std::optional<std::filesystem::path> settings_file() { return joined(config_dir(), kSettings); }
std::optional<std::filesystem::path> game_settings_file() { return joined(config_dir(), kGameSettings); }
std::optional<std::filesystem::path> history_file() { return joined(app_data_dir(), kHistory); }

std::optional<std::filesystem::path> webview_data_dir() {
  return joined(joined(known(platform::KnownFolder::data), kIdentifier), "webview");
}
std::optional<std::filesystem::path> webview_cache_dir() {
  return joined(joined(known(platform::KnownFolder::cache), kIdentifier), "webview");
}

// Sits directly in the config folder, without kIdentifier, because desktops look for autostart
// entries there.
std::optional<std::filesystem::path> autostart_dir() { return joined(known(platform::KnownFolder::config), "autostart"); }
std::filesystem::path system_autostart_dir() { return "/etc/xdg/autostart"; }
std::optional<std::filesystem::path> autostart_entry() { return joined(autostart_dir(), kAutostartEntry); }

}  // namespace norvel::folders
