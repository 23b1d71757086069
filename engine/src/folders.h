// Norvel's own folders and the names of its state files: the one place that every reader and
// writer asks, so that all of them agree on where a file lies. The folders come from the platform
// layer's known folders, which on Linux take an XDG base variable only when it holds an absolute
// path (a relative one is ignored, as the XDG rules say) and the standard place below the home
// folder otherwise. None of these creates or checks a folder; writers create what they write in.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "env.h"

namespace norvel::folders {

// The program's name: the engine data folder's own name, and the name of the start-at-login
// entry (the Windows Run value, the Linux desktop entry "Norvel.desktop").
inline constexpr std::string_view kProductName = "Norvel";
// The application identifier, which names the shell's configuration and data folders.
inline constexpr std::string_view kIdentifier = "app.norvel.desktop";

// Whether an application's bundle identifier is Norvel's own (this desktop shell's, or the Mac
// app's "app.norvel.mac"): the app that lists and removes apps never offers to remove itself.
constexpr bool is_norvel_bundle_id(std::string_view id) { return id == kIdentifier || id == "app.norvel.mac"; }

// The state files, by name.
inline constexpr std::string_view kTweaksJournal = "tweaks-journal.json";      // engine data folder
inline constexpr std::string_view kDebloatJournal = "debloat-journal.json";    // engine data folder
inline constexpr std::string_view kGameSession = "gamemode-session.json";      // engine data folder
inline constexpr std::string_view kSettings = "settings.json";                 // configuration folder
inline constexpr std::string_view kGameSettings = "game-mode.json";            // configuration folder
inline constexpr std::string_view kHistory = "history.json";                   // application data folder
inline constexpr std::string_view kAutostartEntry = "Norvel.desktop";          // user autostart folder

// The engine's data folder: the local application data folder joined with "Norvel" (Windows:
// %LOCALAPPDATA%\Norvel; Linux: $XDG_DATA_HOME/Norvel, else ~/.local/share/Norvel); when the
// system names no such folder, the environment's home folder joined with ".norvel" and "Norvel".
std::filesystem::path data_dir(const Env& env);
// The files of the engine data folder.
std::filesystem::path tweaks_journal(const Env& env);
std::filesystem::path debloat_journal(const Env& env);
std::filesystem::path game_session(const Env& env);

// The shell's configuration folder: the configuration folder (Windows: the roaming application
// data folder; Linux: $XDG_CONFIG_HOME, else ~/.config) joined with the identifier. Nothing when
// the system names no configuration folder.
std::optional<std::filesystem::path> config_dir();
// The shell's data folder: on Windows the configuration folder above (the history lies beside the
// settings in the roaming folder); elsewhere the local data folder joined with the identifier.
std::optional<std::filesystem::path> app_data_dir();
// The shell's files: "settings.json" and "game-mode.json" in config_dir, "history.json" in
// app_data_dir; nothing when their folder is.
std::optional<std::filesystem::path> settings_file();
std::optional<std::filesystem::path> game_settings_file();
std::optional<std::filesystem::path> history_file();
// The web view's own data and cache folders: the local data and the cache folder, each joined with
// the identifier and "webview".
std::optional<std::filesystem::path> webview_data_dir();
std::optional<std::filesystem::path> webview_cache_dir();

// The user's autostart folder (Linux): the configuration folder joined with "autostart"; nothing
// when the system names no configuration folder. Its entries override those of system_autostart_dir
// of the same name.
std::optional<std::filesystem::path> autostart_dir();
// The autostart folder of every user: "/etc/xdg/autostart".
std::filesystem::path system_autostart_dir();
// Norvel's own start-at-login entry: autostart_dir joined with kAutostartEntry.
std::optional<std::filesystem::path> autostart_entry();

}  // namespace norvel::folders
