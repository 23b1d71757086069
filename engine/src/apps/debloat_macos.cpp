// The macOS listing of the preinstalled-app list: the App Store bundles in a folder whose
// identifier is on the list, each measured.
#include "apps/debloat.h"

#include "platform/platform.h"
#include "plist.h"
#include "size.h"
#include "text.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace {

// The text value of CFBundleIdentifier in the bundle's Contents/Info.plist.
std::optional<std::string> bundle_identifier(const fs::path& bundle) {
  std::optional<json::Value> info = plist::read_file(bundle / "Contents" / "Info.plist");
  if (!info || !info->is_object()) return std::nullopt;
  auto found = info->find("CFBundleIdentifier");
  if (found == info->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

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
  line.path = path_text(bundle);
  line.reinstall_url = app_store_link(row->app_store_id);
  return line;
}

std::vector<PreinstalledApp> mac_apps(const fs::path& applications, const DebloatFile& list) {
  std::vector<PreinstalledApp> lines;
  auto entries = platform::os().list_directory(applications);
  if (!entries) return lines;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = path_text(entry.path.filename());
    // Exactly ".app" after a stem: ".app" alone has no extension.
    if (name.size() <= 4 || !name.ends_with(".app")) continue;
    if (std::optional<PreinstalledApp> line = mac_app(entry.path, list)) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace norvel::apps
