// The Linux startup sources: XDG autostart entries of the user and of the system, the user's copy
// overriding the system's of the same name.
#include "apps/startup.h"

#include <algorithm>

#include "folders.h"
#include "platform/platform.h"
#include "settings/access_linux.h"
#include "text.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace linux {

namespace {

// Builds the list of autostart entries from .desktop files. Control starts in items, which has
// collect append the user's folder and then the system's to one vector, and passes that vector to
// apply_overrides. The merge compares the location and path that collect fills in, so it can only
// run once both folders are in. A folder that cannot be listed adds nothing and does not stop the
// other one.
void collect(const Env& env, const fs::path& folder, StartupLocation location, std::vector<StartupItem>& out) {
  auto entries = platform::os().list_directory(folder);
  if (!entries) return;
  const bool user = location == StartupLocation::user_autostart;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = path_text(entry.path.filename());
    if (extension_of(name) != "desktop") continue;
    // A definition that cannot be read is treated as empty text instead of skipping the file, so
    // the entry still appears in the list.
    const std::string text = read_definition(entry.path).value_or("");
    const auto fields = settings::desktop_fields(text);
    StartupItem item;
    item.id = path_text(entry.path);
    item.path = item.id;
    const std::string* display = settings::first_entry_field(fields, "Name");
    item.name = display ? *display : stem_of(name);
    if (const std::string* exec = settings::first_entry_field(fields, "Exec")) item.program = *exec;
    item.location = location;
    // For system entries user is false, so they are never removable and removable_file is not even
    // asked.
    item.removable = user && removable_file(env, entry.path, folder);
    item.needs_admin = !user;
    item.toggleable = true;
    item.run_at_load = true;
    item.enabled = settings::autostart_enabled(text);  // as the switch judges it
    out.push_back(std::move(item));
  }
}

}  // namespace

// Folds each user/system pair into the system item. If the system's a.desktop is enabled and the
// user's a.desktop is disabled, one item is left: the system's path and name with enabled false.
// User entries without a system namesake pass through unchanged.
void apply_overrides(std::vector<StartupItem>& items) {
  std::vector<std::string> system_names;
  for (const StartupItem& item : items) {
    if (item.location == StartupLocation::system_autostart && item.path) system_names.push_back(file_name(*item.path));
  }
  const auto overrides_system = [&](const StartupItem& item) {
    return item.location == StartupLocation::user_autostart && item.path &&
           std::find(system_names.begin(), system_names.end(), file_name(*item.path)) != system_names.end();
  };
  // The user's states are gathered before any item is dropped, so the result does not depend on
  // which of the pair comes first in the vector.
  std::vector<std::pair<std::string, std::optional<bool>>> pairs;
  for (const StartupItem& item : items) {
    if (overrides_system(item)) pairs.emplace_back(file_name(*item.path), item.enabled);
  }
  std::vector<StartupItem> result;
  for (StartupItem& item : items) {
    if (overrides_system(item)) continue;
    if (item.path) {
      const std::string name = file_name(*item.path);
      auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
      if (pair != pairs.end()) item.enabled = pair->second;
    }
    result.push_back(std::move(item));
  }
  items = std::move(result);
}

std::vector<StartupItem> items(const Env& env) {
  std::vector<StartupItem> out;
  // The same folders the switch writes in (settings::linux::autostart_folders).
  if (auto user = folders::autostart_dir()) collect(env, *user, StartupLocation::user_autostart, out);
  collect(env, folders::system_autostart_dir(), StartupLocation::system_autostart, out);
  apply_overrides(out);
  return out;
}

}  // namespace linux

}  // namespace norvel::apps
