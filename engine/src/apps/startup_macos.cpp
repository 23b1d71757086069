// The macOS startup sources: launch agents of the user and of the system, and launch daemons.
#include "apps/startup.h"

#include "platform/platform.h"
#include "plist.h"
#include "settings/access.h"
#include "text.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace mac {

// Turns launchd property lists into startup items and then corrects their enabled state from the
// running system. items walks the three folders and hands each .plist to item_from_file, which
// first fills in what the path and location tell and then refines it from the parsed document.
// Once all files are in, a last pass asks launchd about the switchable agents. That pass relies on
// the label and toggleable values set from the file, and it can only turn an item off.
StartupItem item_from_file(const Env& env, const fs::path& file, StartupLocation location, const fs::path& folder) {
  const bool user = location == StartupLocation::user_launch_agent;
  StartupItem item;
  item.id = path_text(file);
  item.path = item.id;
  item.location = location;
  item.removable = user && removable_file(env, file, folder);
  item.needs_admin = !user;
  item.enabled = true;
  const std::string stem = stem_of(path_text(file.filename()));
  std::optional<json::Value> doc = plist::read_file(file);
  // A file that cannot be parsed, or whose root is no dictionary, is still listed: under its file
  // stem, as enabled and without a program.
  if (!doc || !doc->is_object()) {
    item.name = stem;
    return item;
  }
  const json::Value& d = *doc;
  const auto member = [&](const char* key) -> const json::Value* {
    auto found = d.find(key);
    return found == d.end() ? nullptr : &*found;
  };
  if (const json::Value* label = member("Label"); label && label->is_string()) item.label = label->get<std::string>();
  // Program wins, and the first element of ProgramArguments is the fallback, also when Program is
  // present but no string. With no Program and the arguments "/opt/a/run" and "-q", program
  // becomes "/opt/a/run" and "-q" is dropped.
  if (const json::Value* program = member("Program"); program && program->is_string()) {
    item.program = program->get<std::string>();
  } else if (const json::Value* args = member("ProgramArguments");
             args && args->is_array() && !args->empty() && (*args)[0].is_string()) {
    item.program = (*args)[0].get<std::string>();
  }
  if (item.program) item.owner_app = owner_app(*item.program);
  item.name = item.owner_app ? *item.owner_app : item.label ? *item.label : stem;
  if (const json::Value* run = member("RunAtLoad"); run && run->is_boolean()) item.run_at_load = run->get<bool>();
  // launchd also accepts a dictionary of conditions for KeepAlive, so a value that is not a
  // boolean counts as true.
  if (const json::Value* keep = member("KeepAlive")) item.keep_alive = keep->is_boolean() ? keep->get<bool>() : true;
  if (const json::Value* disabled = member("Disabled"); disabled && disabled->is_boolean()) {
    item.enabled = !disabled->get<bool>();
  }
  item.toggleable = user && member("Label") != nullptr;
  return item;
}

std::vector<StartupItem> items(const Env& env) {
  const std::pair<fs::path, StartupLocation> folders[] = {
      {env.home / "Library" / "LaunchAgents", StartupLocation::user_launch_agent},
      {"/Library/LaunchAgents", StartupLocation::system_launch_agent},
      {"/Library/LaunchDaemons", StartupLocation::system_launch_daemon},
  };
  std::vector<StartupItem> out;
  for (const auto& [folder, location] : folders) {
    auto entries = platform::os().list_directory(folder);
    if (!entries) continue;
    for (const platform::DirEntry& entry : *entries) {
      if (!entry.info) continue;
      if (extension_of(path_text(entry.path.filename())) != "plist") continue;
      out.push_back(item_from_file(env, entry.path, location, folder));
    }
  }
  // launchd may hold a switchable agent off although its file does not say so.
  const settings::RealSystem system(Platform::macos);
  for (StartupItem& item : out) {
    // toggleable asks only for a Label key of whatever type, while label is set only from a
    // string, so both are checked before label is dereferenced.
    if (!item.toggleable || !item.label) continue;
    auto state = system.read(settings::Location::Launchd{*item.label});
    // When no state can be read, or none is present, the verdict taken from the file's Disabled
    // key stands.
    if (!state || !state->is_present()) continue;
    const json::Value& value = state->value();
    // Only an explicit false counts. An "enabled" of true does not switch an item back on that its
    // file marks as disabled.
    if (value.is_object() && value.contains("enabled") && value["enabled"] == false) item.enabled = false;
  }
  return out;
}

}  // namespace mac

}  // namespace norvel::apps
