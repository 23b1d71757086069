// Preinstalled apps: the built-in list "rules/debloat.json" of apps that come with the system, which
// of them are installed for the current user (Store packages on Windows, App Store bundles in
// /Applications on macOS, nothing on Linux), their removal and restore, and the removal journal
// "debloat-journal.json" in the engine data folder that keeps removed apps listed and restorable.
// The list's records are in debloat_catalogue.cpp, the two listings in debloat_windows.cpp and
// debloat_macos.cpp (compiled everywhere, chosen by the platform of Env), the journal in
// debloat_journal.cpp, and the list with removal and restore in debloat.cpp.
//
// Every function may be called from any thread. The journal's load → change → save runs under its
// lock (hold_removed), which other running instances respect too, so overlapping listings, removals
// and restores all land; without the lock they refuse to run.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "localized.h"
#include "result.h"
#include "state_store.h"

namespace norvel::apps {

// One Windows row of the built-in list: the Store packages whose name begins with `prefix` (bytes,
// with case).
struct WinEntry {
  std::string prefix;
  Localized title;
  Localized note;
  bool recommended = false;

  static constexpr std::string_view json_name = "WinEntry";
  static WinEntry read_json(json::Object& o);
};

// One macOS row: the bundle with exactly this identifier, and its App Store number.
struct MacEntry {
  std::string bundle_id;
  Localized title;
  Localized note;
  std::string app_store_id;

  static constexpr std::string_view json_name = "MacEntry";
  static MacEntry read_json(json::Object& o);
};

// The built-in list. "version" and "notes" are in the file for its maintainers and not read.
struct DebloatFile {
  std::vector<WinEntry> windows;  // list order decides which row matches first
  std::vector<MacEntry> macos;

  static constexpr std::string_view json_name = "DebloatFile";
  static DebloatFile read_json(json::Object& o);
};

// The built-in list, parsed afresh. An invalid list is a programming error: throws
// std::runtime_error "rules/debloat.json is valid; see the debloat tests: <reader error>".
DebloatFile builtin();

// The first Windows row whose prefix begins `name` (bytes), in list order; none when no row does.
const WinEntry* windows_row(const DebloatFile& list, std::string_view name);
// The macOS row with exactly this bundle identifier; none when no row has it.
const MacEntry* mac_row(const DebloatFile& list, std::string_view bundle_id);

// Runs the script through PowerShell (platform/tools.h): its standard output, invalid UTF-8
// replaced by U+FFFD, whatever the exit code; none when PowerShell could not be started.
std::optional<std::string> powershell(std::string_view script);

// One Store package as the listing script prints it (keys with these capitals).
struct Package {
  std::string name;                              // "Name"
  std::string full_name;                         // "PackageFullName"
  std::string family_name;                       // "PackageFamilyName"
  std::optional<std::string> install_location;   // "InstallLocation"; missing or null: none

  static constexpr std::string_view json_name = "Package";
  static Package read_json(json::Object& o);
};

// The packages of the listing output: a JSON array of rows, else one row object (PowerShell prints
// a single result bare). Anything else (nothing, blanks, one bad row) gives no packages.
std::vector<Package> read_packages(std::string_view output);

// The current user's removable Store packages (frameworks, non-removable and system-signed packages
// left out), from one PowerShell listing; no packages when PowerShell cannot be started.
std::vector<Package> packages(const Env& env);

// The listing script: fixed text, no inserted values.
extern const std::string_view kListingScript;

// One line of the preinstalled-app list. JSON keys in field order, every key always written.
struct PreinstalledApp {
  std::string id;         // Windows: package family name; macOS: bundle identifier; journal: saved id
  Localized title;
  Localized note;
  bool recommended = false;
  bool installed = false;
  bool removed_by_norvel = false;
  std::optional<std::uint64_t> bytes;   // macOS bundles only
  std::optional<std::string> path;      // install folder / bundle path / saved path
  std::optional<std::string> package;   // Windows package full name / saved package
  std::string reinstall_url;
};
void to_json(json::Value& j, const PreinstalledApp& app);

// The reply of `preinstalled_report`: {"apps": [...]}.
struct PreinstalledReport {
  std::vector<PreinstalledApp> apps;
};
void to_json(json::Value& j, const PreinstalledReport& report);

// "ms-windows-store://pdp/?PFN=" + family name.
std::string store_link(std::string_view family_name);
// The Mac App Store page of a product number.
std::string app_store_link(std::string_view app_store_id);

// The Windows line of one package: from the first row whose prefix begins the package's Name, or
// nothing when none does.
std::optional<PreinstalledApp> windows_app(const Package& package, const DebloatFile& list);
// The lines of the packages, in listing order.
std::vector<PreinstalledApp> windows_apps(const std::vector<Package>& packages, const DebloatFile& list);
// The macOS line of one bundle folder: its Contents/Info.plist's CFBundleIdentifier looked up among
// the macOS rows, its size measured; nothing when unreadable or not listed.
std::optional<PreinstalledApp> mac_app(const std::filesystem::path& bundle, const DebloatFile& list);
// The lines of the bundles in `applications` (one level; names ending in exactly ".app"), in the
// folder's order.
std::vector<PreinstalledApp> mac_apps(const std::filesystem::path& applications, const DebloatFile& list);

// The list row for an id, as the line of an app that is not installed: Windows the first row whose
// prefix begins the id, macOS the row with that bundle identifier, Linux nothing.
std::optional<PreinstalledApp> curated(Platform platform, const DebloatFile& list, std::string_view id);

// One app the program removed.
struct RemovedApp {
  std::string id;
  std::optional<std::string> package;  // Windows package full name
  std::optional<std::string> path;     // install folder (Windows) or bundle path (macOS)
  std::uint64_t removed_at = 0;        // Unix seconds

  static constexpr std::string_view json_name = "RemovedApp";
  static RemovedApp read_json(json::Object& o);
};

// The removal journal, entries in the order of removal.
struct Removed {
  std::vector<RemovedApp> entries;

  static constexpr std::string_view json_name = "Removed";
  static Removed read_json(json::Object& o);
};

// The journal file's text: two-space indentation, every entry with its four keys (nulls written),
// an empty list as "[]", no line break after the closing brace.
std::string journal_text(const Removed& journal);

// "debloat-journal.json" in the engine data folder.
std::filesystem::path journal_path(const Env& env);

// The journal file as a store (state_store.h): its cap, a damaged file kept aside, journal_text. A
// missing file is an empty journal, and so is a damaged one (a file that could not be read or
// parsed: a copy is kept aside as ".bad" by the next save). The file is read once, with a size
// cap. A save writes through a temporary file; it fails with the system's error text, or names the
// file when the text would be larger than the reader's cap. Preinstalled, remove and restore run
// in one cycle of it (hold()), locked from the load to the save, and refuse to run without it.
state_store::File<Removed> removed_store(const Env& env);

// The same cycle in steps, as the tests shared by every state store drive it: the journal's lock
// with what its load found (hold_removed, the value let go), the journal as it stands (load_removed,
// no lock, a reading of its own), and the save of a journal to the held file (save_removed), which
// keeps a file that the hold's load found damaged aside first.
struct LoadedJournal {
  Removed journal;
};
[[nodiscard]] Result<state_store::Held> hold_removed(const Env& env);
LoadedJournal load_removed(const Env& env);
Result<void> save_removed(state_store::Held& held, const LoadedJournal& loaded);

// Drops every entry whose id equals (bytes) the id of an installed line.
void prune(Removed& journal, const std::vector<PreinstalledApp>& lines);

// The preinstalled-app list of the platform: installed lines, then one line per journal entry with a
// list row; recommended first, then by Spanish title (UTF-8 bytes), stable. Prunes and saves the
// journal. Fails only when the journal cannot be written: "No se pudo guardar la lista de apps
// quitadas: " followed by the write error.
Result<PreinstalledReport> preinstalled(const Env& env);

enum class DebloatStatus { removed, restored, store_opened, not_found, failed };
constexpr std::array<std::string_view, 5> json_names(DebloatStatus) {
  return {"removed", "restored", "store_opened", "not_found", "failed"};
}

// The result for one requested id. "error" is written only when there is one.
struct DebloatOutcome {
  std::string id;
  DebloatStatus status = DebloatStatus::not_found;
  std::optional<std::string> error;
};
void to_json(json::Value& j, const DebloatOutcome& outcome);

// {"outcomes": [...]}, one per requested id in request order.
struct DebloatReport {
  std::vector<DebloatOutcome> outcomes;
};
void to_json(json::Value& j, const DebloatReport& report);

// Removes the installed lines with these ids for the current user and journals each success. An id
// with no installed line is not_found. When the journal cannot be saved, every outcome that changed
// it carries the write error (the removal itself has happened).
DebloatReport remove(const Env& env, const std::vector<std::string>& ids);

// Registers journalled apps again from the manifest in their saved install folder ("restored", the
// entry dropped), else opens the app's store page ("store_opened", the entry kept). A restore that
// opens nothing (no store link, or the opener cannot start) is failed with an error. Journal values
// that reach a script are quoted; one holding a control character or a line break is refused
// (failed) without running anything.
DebloatReport restore(const Env& env, const std::vector<std::string>& ids);

}  // namespace norvel::apps
