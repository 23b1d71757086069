// Preinstalled apps: the built-in list, the Store package listing, the removal journal, removal
// and restore.
#include "apps/debloat.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "catalogue.h"
#include "folders.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "platform/tools.h"
#include "plist.h"
#include "size.h"
#include "text.h"
#include "utf8.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCatalogue = "debloat.json";
// The journal holds one short entry per removed app; anything this large is not ours.
constexpr std::uint64_t kJournalMaxBytes = 4 * 1024 * 1024;

std::uint64_t now_seconds() {
  const auto since = platform::clock().wall_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

const WinEntry* windows_row(const DebloatFile& list, std::string_view name) {
  for (const WinEntry& row : list.windows) {
    if (name.starts_with(row.prefix)) return &row;
  }
  return nullptr;
}

const MacEntry* mac_row(const DebloatFile& list, std::string_view bundle_id) {
  for (const MacEntry& row : list.macos) {
    if (row.bundle_id == bundle_id) return &row;
  }
  return nullptr;
}

// The text value of CFBundleIdentifier in the bundle's Contents/Info.plist.
std::optional<std::string> bundle_identifier(const fs::path& bundle) {
  std::optional<json::Value> info = plist::read_file(bundle / "Contents" / "Info.plist");
  if (!info || !info->is_object()) return std::nullopt;
  auto found = info->find("CFBundleIdentifier");
  if (found == info->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The standard output of the script, none when PowerShell could not be started.
std::optional<std::string> run_powershell(const std::string& script) {
  auto run = platform::powershell(script);
  if (!run) return std::nullopt;
  return utf8::lossy(run->out);
}

// A value that holds a control character or a line break never goes into a script, quoted or not.
bool unsafe_for_script(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9) break lines too.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
    if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      return true;
    }
  }
  return false;
}

constexpr std::string_view kUnsafeValue = "unsafe value";

// The trimmed output without every leading "ERR:" marker.
std::string script_error(std::string_view trimmed) {
  while (trimmed.starts_with("ERR:")) trimmed.remove_prefix(4);
  return std::string(trimmed);
}

void sort_lines(std::vector<PreinstalledApp>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const PreinstalledApp& a, const PreinstalledApp& b) {
    if (a.recommended != b.recommended) return a.recommended;
    return a.title.es < b.title.es;  // char_traits<char> compares as unsigned bytes
  });
}

// The installed lines of the platform.
std::vector<PreinstalledApp> installed_lines(const Env& env, const DebloatFile& list) {
  switch (env.platform) {
    case Platform::windows: return windows_apps(packages(env), list);
    case Platform::macos: return mac_apps("/Applications", list);
    case Platform::linux: return {};
  }
  return {};
}

// The listing under the journal lock: prunes `loaded`, saves it, and returns the sorted lines.
std::vector<PreinstalledApp> list_locked(const Env& env, const state_store::Held& held, const DebloatFile& list,
                                         LoadedJournal& loaded, Result<void>& saved) {
  std::vector<PreinstalledApp> lines = installed_lines(env, list);
  prune(loaded.journal, lines);
  saved = save_removed(held, loaded);
  if (saved) loaded.damaged = false;
  for (const RemovedApp& entry : loaded.journal.entries) {
    std::optional<PreinstalledApp> line = curated(env.platform, list, entry.id);
    if (!line) continue;
    line->removed_by_norvel = true;
    line->path = entry.path;
    line->package = entry.package;
    lines.push_back(std::move(*line));
  }
  sort_lines(lines);
  return lines;
}

std::string journal_error(const std::string& error) { return "journal not saved: " + error; }

// Adds the journal's write error to the outcomes that changed it.
void report_unsaved(DebloatReport& report, const std::vector<std::size_t>& changed, const Result<void>& saved) {
  if (saved) return;
  for (std::size_t index : changed) report.outcomes[index].error = journal_error(saved.error());
}

// The report of a removal or restore refused before anything ran: every id failed with `error`.
DebloatReport refused_without_journal(const std::vector<std::string>& ids, const std::string& error) {
  DebloatReport report;
  for (const std::string& id : ids) report.outcomes.push_back({id, DebloatStatus::failed, error});
  return report;
}

}  // namespace

// --- Records ---

WinEntry WinEntry::read_json(json::Object& o) {
  WinEntry row;
  row.prefix = o.required<std::string>("prefix");
  row.title = o.required<Localized>("title");
  row.note = o.required<Localized>("note");
  row.recommended = o.required<bool>("recommended");
  return row;
}

MacEntry MacEntry::read_json(json::Object& o) {
  MacEntry row;
  row.bundle_id = o.required<std::string>("bundle_id");
  row.title = o.required<Localized>("title");
  row.note = o.required<Localized>("note");
  row.app_store_id = o.required<std::string>("app_store_id");
  return row;
}

DebloatFile DebloatFile::read_json(json::Object& o) {
  DebloatFile file;
  file.windows = o.required<std::vector<WinEntry>>("windows");
  file.macos = o.required<std::vector<MacEntry>>("macos");
  return file;
}

DebloatFile builtin() {
  Result<DebloatFile> parsed = json::decode<DebloatFile>(catalogue_text(kCatalogue));
  if (!parsed) throw std::runtime_error("rules/debloat.json is valid; see the debloat tests: " + parsed.error());
  return std::move(parsed).value();
}

Package Package::read_json(json::Object& o) {
  Package package;
  package.name = o.required<std::string>("Name");
  package.full_name = o.required<std::string>("PackageFullName");
  package.family_name = o.required<std::string>("PackageFamilyName");
  package.install_location = o.optional<std::string>("InstallLocation");
  return package;
}

std::vector<Package> read_packages(std::string_view output) {
  const std::string_view trimmed = trim_ascii(output);
  if (trimmed.empty()) return {};
  if (trimmed.front() == '[') {
    Result<std::vector<Package>> rows = json::decode<std::vector<Package>>(trimmed);
    if (rows) return std::move(rows).value();
    return {};
  }
  if (trimmed.front() != '{') return {};
  Result<Package> one = json::decode<Package>(trimmed);
  if (!one) return {};
  return {std::move(one).value()};
}

const std::string_view kListingScript =
    "Get-AppxPackage | Where-Object { -not $_.IsFramework -and -not $_.NonRemovable -and "
    "$_.SignatureKind -ne 'System' } | Select-Object Name, PackageFullName, PackageFamilyName, "
    "InstallLocation | ConvertTo-Json -Compress";

std::vector<Package> packages(const Env&) {
  std::optional<std::string> output = run_powershell(std::string(kListingScript));
  if (!output) return {};
  return read_packages(*output);
}

void to_json(json::Value& j, const PreinstalledApp& app) {
  j = json::Value::object();
  j["id"] = app.id;
  j["title"] = app.title;
  j["note"] = app.note;
  j["recommended"] = app.recommended;
  j["installed"] = app.installed;
  j["removed_by_norvel"] = app.removed_by_norvel;
  j["bytes"] = app.bytes;
  j["path"] = app.path;
  j["package"] = app.package;
  j["reinstall_url"] = app.reinstall_url;
}

void to_json(json::Value& j, const PreinstalledReport& report) {
  j = json::Value::object();
  j["apps"] = json::Value::array();
  for (const PreinstalledApp& app : report.apps) j["apps"].push_back(app);
}

std::string store_link(std::string_view family_name) {
  return "ms-windows-store://pdp/?PFN=" + std::string(family_name);
}

std::string app_store_link(std::string_view app_store_id) {
  return "macappstore://apps.apple.com/app/id" + std::string(app_store_id);
}

std::optional<PreinstalledApp> windows_app(const Package& package, const DebloatFile& list) {
  const WinEntry* row = windows_row(list, package.name);
  if (!row) return std::nullopt;
  PreinstalledApp line;
  line.id = package.family_name;
  line.title = row->title;
  line.note = row->note;
  line.recommended = row->recommended;
  line.installed = true;
  line.path = package.install_location;
  line.package = package.full_name;
  line.reinstall_url = store_link(package.family_name);
  return line;
}

std::vector<PreinstalledApp> windows_apps(const std::vector<Package>& packages, const DebloatFile& list) {
  std::vector<PreinstalledApp> lines;
  for (const Package& package : packages) {
    if (std::optional<PreinstalledApp> line = windows_app(package, list)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<PreinstalledApp> mac_app(const fs::path& bundle, const DebloatFile& list) {
  std::optional<std::string> identifier = bundle_identifier(bundle);
  if (!identifier) return std::nullopt;
  const MacEntry* row = mac_row(list, *identifier);
  if (!row) return std::nullopt;
  PreinstalledApp line;
  line.id = *identifier;
  line.title = row->title;
  line.note = row->note;
  line.installed = true;
  line.bytes = measure(bundle).bytes;
  line.path = platform::path_to_utf8(bundle);
  line.reinstall_url = app_store_link(row->app_store_id);
  return line;
}

std::vector<PreinstalledApp> mac_apps(const fs::path& applications, const DebloatFile& list) {
  std::vector<PreinstalledApp> lines;
  auto entries = platform::os().list_directory(applications);
  if (!entries) return lines;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = platform::path_to_utf8(entry.path.filename());
    // Exactly ".app" after a stem: ".app" alone has no extension.
    if (name.size() <= 4 || !name.ends_with(".app")) continue;
    if (std::optional<PreinstalledApp> line = mac_app(entry.path, list)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<PreinstalledApp> curated(Platform platform, const DebloatFile& list, std::string_view id) {
  PreinstalledApp line;
  line.id = std::string(id);
  if (platform == Platform::windows) {
    const WinEntry* row = windows_row(list, id);
    if (!row) return std::nullopt;
    line.title = row->title;
    line.note = row->note;
    line.recommended = row->recommended;
    line.reinstall_url = store_link(id);
    return line;
  }
  if (platform == Platform::macos) {
    const MacEntry* row = mac_row(list, id);
    if (!row) return std::nullopt;
    line.title = row->title;
    line.note = row->note;
    line.reinstall_url = app_store_link(row->app_store_id);
    return line;
  }
  return std::nullopt;
}

// --- The journal ---

RemovedApp RemovedApp::read_json(json::Object& o) {
  RemovedApp entry;
  entry.id = o.required<std::string>("id");
  entry.package = o.optional<std::string>("package");
  entry.path = o.optional<std::string>("path");
  entry.removed_at = o.required<std::uint64_t>("removed_at");
  return entry;
}

Removed Removed::read_json(json::Object& o) {
  Removed journal;
  journal.entries = o.required<std::vector<RemovedApp>>("entries");
  return journal;
}

std::string journal_text(const Removed& journal) {
  json::Value doc = json::Value::object();
  doc["entries"] = json::Value::array();
  for (const RemovedApp& entry : journal.entries) {
    json::Value row = json::Value::object();
    row["id"] = entry.id;
    row["package"] = entry.package;
    row["path"] = entry.path;
    row["removed_at"] = entry.removed_at;
    doc["entries"].push_back(std::move(row));
  }
  return json::pretty(doc);
}

fs::path journal_path(const Env& env) { return folders::debloat_journal(env); }

state_store::Store removed_store(const Env& env) {
  return {journal_path(env), kJournalMaxBytes, state_store::Damaged::keep_aside};
}

Result<state_store::Held> hold_removed(const Env& env) { return state_store::hold(removed_store(env)); }

LoadedJournal load_removed(const Env& env) {
  state_store::Loaded<Removed> read =
      state_store::load<Removed>(removed_store(env), [](std::string_view text) { return json::decode<Removed>(text); });
  return {std::move(read.value), read.found == state_store::Found::damaged};
}

Result<void> save_removed(const state_store::Held& held, const LoadedJournal& loaded) {
  return state_store::save(held, loaded.damaged ? state_store::Found::damaged : state_store::Found::valid,
                           journal_text(loaded.journal));
}

void prune(Removed& journal, const std::vector<PreinstalledApp>& lines) {
  std::erase_if(journal.entries, [&](const RemovedApp& entry) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const PreinstalledApp& line) { return line.installed && line.id == entry.id; });
  });
}

Result<PreinstalledReport> preinstalled(const Env& env) {
  const DebloatFile list = builtin();
  Result<state_store::Held> held = hold_removed(env);
  if (!held) return Error{held.error()};
  LoadedJournal loaded = load_removed(env);
  Result<void> saved = success();
  PreinstalledReport report{list_locked(env, *held, list, loaded, saved)};
  if (!saved) return make_error("No se pudo guardar la lista de apps quitadas: " + saved.error());
  return report;
}

// --- Outcomes ---

void to_json(json::Value& j, const DebloatOutcome& outcome) {
  j = json::Value::object();
  j["id"] = outcome.id;
  j["status"] = outcome.status;
  if (outcome.error) j["error"] = *outcome.error;
}

void to_json(json::Value& j, const DebloatReport& report) {
  j = json::Value::object();
  j["outcomes"] = json::Value::array();
  for (const DebloatOutcome& outcome : report.outcomes) j["outcomes"].push_back(outcome);
}

// --- Removal and restore ---

DebloatReport remove(const Env& env, const std::vector<std::string>& ids) {
  const DebloatFile list = builtin();
  Result<state_store::Held> held = hold_removed(env);
  if (!held) return refused_without_journal(ids, held.error());
  LoadedJournal loaded = load_removed(env);
  Result<void> listed_save = success();
  const std::vector<PreinstalledApp> lines = list_locked(env, *held, list, loaded, listed_save);

  DebloatReport report;
  std::vector<std::size_t> changed;
  for (const std::string& id : ids) {
    DebloatOutcome outcome{id, DebloatStatus::not_found, std::nullopt};
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const PreinstalledApp& l) { return l.installed && l.id == id; });
    if (line == lines.end()) {
      report.outcomes.push_back(std::move(outcome));
      continue;
    }
    bool removed = false;
    if (env.platform == Platform::windows) {
      const std::string package = line->package.value_or("");
      if (unsafe_for_script(package)) {
        outcome.status = DebloatStatus::failed;
        outcome.error = std::string(kUnsafeValue);
      } else {
        const std::string script = "try { Remove-AppxPackage -Package " + platform::ps_quote(package) +
                                   " -ErrorAction Stop; 'OK' } catch { 'ERR:' + $_.Exception.Message }";
        std::optional<std::string> output = run_powershell(script);
        if (!output) {
          outcome.status = DebloatStatus::failed;
          outcome.error = "PowerShell no respondió";
        } else if (trim_ascii(*output) == "OK") {
          removed = true;
        } else {
          outcome.status = DebloatStatus::failed;
          outcome.error = script_error(trim_ascii(*output));
        }
      }
    } else {
      // Moving a bundle away goes through the application uninstall, which this build does not
      // reach from here.
      outcome.status = DebloatStatus::failed;
      outcome.error = "not_supported";
    }
    if (removed) {
      loaded.journal.entries.push_back(RemovedApp{id, line->package, line->path, now_seconds()});
      outcome.status = DebloatStatus::removed;
      changed.push_back(report.outcomes.size());
    }
    report.outcomes.push_back(std::move(outcome));
  }
  report_unsaved(report, changed, save_removed(*held, loaded));
  return report;
}

DebloatReport restore(const Env& env, const std::vector<std::string>& ids) {
  const DebloatFile list = builtin();
  Result<state_store::Held> held = hold_removed(env);
  if (!held) return refused_without_journal(ids, held.error());
  LoadedJournal loaded = load_removed(env);

  DebloatReport report;
  std::vector<std::size_t> changed;
  for (const std::string& id : ids) {
    DebloatOutcome outcome{id, DebloatStatus::not_found, std::nullopt};
    auto entry = std::find_if(loaded.journal.entries.begin(), loaded.journal.entries.end(),
                              [&](const RemovedApp& e) { return e.id == id; });
    if (entry == loaded.journal.entries.end()) {
      report.outcomes.push_back(std::move(outcome));
      continue;
    }
    if (env.platform == Platform::windows && entry->path) {
      if (unsafe_for_script(*entry->path)) {
        outcome.status = DebloatStatus::failed;
        outcome.error = std::string(kUnsafeValue);
        report.outcomes.push_back(std::move(outcome));
        continue;
      }
      const fs::path manifest = platform::utf8_to_path(*entry->path) / "AppxManifest.xml";
      if (platform::os().file_info(manifest)) {
        const std::string manifest_text = platform::path_to_utf8(manifest);
        if (unsafe_for_script(manifest_text)) {
          outcome.status = DebloatStatus::failed;
          outcome.error = std::string(kUnsafeValue);
          report.outcomes.push_back(std::move(outcome));
          continue;
        }
        const std::string script = "try { Add-AppxPackage -DisableDevelopmentMode -Register " +
                                   platform::ps_quote(manifest_text) +
                                   " -ErrorAction Stop; 'OK' } catch { 'ERR' }";
        std::optional<std::string> output = run_powershell(script);
        if (output && trim_ascii(*output) == "OK") {
          loaded.journal.entries.erase(entry);
          outcome.status = DebloatStatus::restored;
          changed.push_back(report.outcomes.size());
          report.outcomes.push_back(std::move(outcome));
          continue;
        }
      }
    }
    // Fall back to the store page; a restore that opens nothing has failed.
    std::optional<PreinstalledApp> line = curated(env.platform, list, id);
    const char* opener = env.platform == Platform::windows ? "explorer.exe"
                         : env.platform == Platform::macos ? "/usr/bin/open"
                                                           : nullptr;
    if (!line || line->reinstall_url.empty() || !opener) {
      outcome.status = DebloatStatus::failed;
      outcome.error = "no store link";
    } else if (auto started = platform::os().start_detached({opener, line->reinstall_url}); !started) {
      outcome.status = DebloatStatus::failed;
      outcome.error = "store not opened: " + started.error().message;
    } else {
      outcome.status = DebloatStatus::store_opened;
    }
    report.outcomes.push_back(std::move(outcome));
  }
  report_unsaved(report, changed, save_removed(*held, loaded));
  return report;
}

}  // namespace norvel::apps
