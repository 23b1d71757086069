// The preinstalled-app list's records: the built-in list "rules/debloat.json" and its row lookups,
// the lines of the list with their store links, and the line of an app that is not installed.
#include "apps/debloat.h"

#include <stdexcept>

#include "catalogue.h"

namespace norvel::apps {

namespace {

// Decodes the built-in list of preinstalled apps and finds the row that belongs to an app. A
// Windows row is matched by the start of a name, a macOS row by the whole bundle identifier.
// curated builds a line for an id from such a row, and the to_json functions turn finished lines
// and the report into JSON. Both row lookups return pointers into the list they are given, so that
// list must outlive the pointers.
constexpr std::string_view kCatalogue = "debloat.json";

}  // namespace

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

// Decodes the text again on each call, so hold on to the result when several lookups follow. A
// list that does not decode throws instead of returning an error.
DebloatFile builtin() {
  Result<DebloatFile> parsed = json::decode<DebloatFile>(catalogue_text(kCatalogue));
  if (!parsed) throw std::runtime_error("rules/debloat.json is valid; see the debloat tests: " + parsed.error());
  return std::move(parsed).value();
}

// The first matching row in list order wins, so a longer prefix must stand before a shorter one
// that begins it: with "Maker.Game" listed ahead of "Maker.GameBar", the name "Maker.GameBar" gets
// the "Maker.Game" row. Case counts, and an empty prefix would match each name.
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

void to_json(json::Value& j, const PreinstalledApp& app) {
  j = {{"id", app.id},
       {"title", app.title},
       {"note", app.note},
       {"recommended", app.recommended},
       {"installed", app.installed},
       {"removed_by_norvel", app.removed_by_norvel},
       {"bytes", app.bytes},
       {"path", app.path},
       {"package", app.package},
       {"reinstall_url", app.reinstall_url}};
}

void to_json(json::Value& j, const PreinstalledReport& report) { j = {{"apps", report.apps}}; }

std::string store_link(std::string_view family_name) {
  return "ms-windows-store://pdp/?PFN=" + std::string(family_name);
}

std::string app_store_link(std::string_view app_store_id) {
  return "macappstore://apps.apple.com/app/id" + std::string(app_store_id);
}

// On Windows the id is a package family name, which begins with the package name, so the prefix
// test works on it too. A macOS row holds no recommended flag, so that field keeps its default.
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

}  // namespace norvel::apps
