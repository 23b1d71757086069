// The Windows startup sources: the Run and RunOnce values of HKCU and HKLM and the Startup folder,
// each with its Explorer approval state.
#include "apps/startup.h"

#include <algorithm>

#include "platform/platform.h"
#include "text.h"
#include "tweaks/runtime.h"

namespace norvel::apps {

namespace fs = std::filesystem;

namespace {

using platform::RegistryHive;

// Lists the programs that start at logon and deletes the user's Run values by id. items goes
// through kRegistrySources and then the Startup folder, asking approved about each entry; a source
// that cannot be opened or listed is skipped. A registry id is composed as hive, key and value
// name joined by backslashes, and remove_value takes the same form apart, so the two must change
// together. Startup folder items carry their file path as id instead, which remove_value rejects.
std::string hive_text(RegistryHive hive) { return hive == RegistryHive::current_user ? "HKCU" : "HKLM"; }

// The program text of a Run value: string kinds as text (a multi-string's entries one per line).
std::optional<std::string> value_text(const platform::RegistryValue& value) {
  namespace type = platform::registry_type;
  if (value.type == type::string || value.type == type::expand_string) return platform::decode_string(value.bytes);
  if (value.type == type::multi_string) {
    // Inner NULs become line feeds; the trailing ones go.
    std::string text = platform::decode_string(value.bytes);
    std::replace(text.begin(), text.end(), '\0', '\n');
    return text;
  }
  // Other value kinds, such as numbers, give no program text; items still lists such a value, with
  // program left empty.
  return std::nullopt;
}

}  // namespace

namespace windows {

namespace {

struct RegistrySource {
  RegistryHive hive;
  std::string_view key;
  StartupLocation location;
};

// The rows' order is the order of the resulting list. The first two share a hive, so items tells
// the run-once row apart by its location, not by its hive.
constexpr RegistrySource kRegistrySources[] = {
    {RegistryHive::current_user, kRunKey, StartupLocation::registry_user_run},
    {RegistryHive::current_user, kRunOnceKey, StartupLocation::registry_user_run_once},
    {RegistryHive::local_machine, kRunKey, StartupLocation::registry_machine_run},
};

}  // namespace

Approval approved(RegistryHive hive, std::string_view list, std::string_view name) {
  auto value = platform::registry().read_value(hive, tweaks::approval_key(list), name);
  if (!value || value->bytes.empty()) return Approval::unknown;
  // Only the lowest bit of the first byte decides: a value starting with 0x02 is enabled, one
  // starting with 0x03 is disabled. The bytes after it are not looked at.
  return (value->bytes[0] & 1) ? Approval::disabled : Approval::enabled;
}

std::optional<std::string> startup_folder(const Env& env) {
  std::optional<std::string_view> appdata = env.var("APPDATA");
  if (!appdata) return std::nullopt;
  std::string folder(*appdata);
  // The separator is added only when APPDATA does not already end in one, so both "C:\a" and
  // "C:\a\" lead to the same folder. The forward slashes that follow are accepted by Windows as
  // separators.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  folder += "Microsoft/Windows/Start Menu/Programs/Startup";
  return folder;
}

std::vector<StartupItem> items(const Env& env) {
  std::vector<StartupItem> out;
  platform::Registry& registry = platform::registry();
  for (const RegistrySource& source : kRegistrySources) {
    if (!registry.open_key(source.hive, source.key, platform::RegistryAccess::read)) continue;
    auto values = registry.values(source.hive, source.key);
    if (!values) continue;
    for (const platform::RegistryEntry& entry : *values) {
      StartupItem item;
      item.id = hive_text(source.hive) + "\\" + std::string(source.key) + "\\" + entry.name;
      item.name = entry.name;
      // The value is read by name after the listing and may be gone by then; the item is kept,
      // just without a program.
      auto again = registry.read_value(source.hive, source.key, entry.name);
      if (again) item.program = value_text(*again);
      item.location = source.location;
      item.removable = source.hive == RegistryHive::current_user;
      item.needs_admin = source.hive != RegistryHive::current_user;
      // Windows deletes a RunOnce value when it runs it, so there is no lasting entry to switch on
      // and off.
      item.toggleable = source.location != StartupLocation::registry_user_run_once;
      item.run_at_load = true;
      // An entry without an approval record starts normally, so unknown counts as enabled and only
      // an explicit disabled turns it off.
      item.enabled = approved(source.hive, tweaks::kApprovedRun, entry.name) != Approval::disabled;
      out.push_back(std::move(item));
    }
  }

  std::optional<std::string> folder_text = startup_folder(env);
  if (!folder_text) return out;
  const fs::path folder = text_path(*folder_text);
  auto entries = platform::os().list_directory(folder);
  if (!entries) return out;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = path_text(entry.path.filename());
    const std::string stem = stem_of(name);
    // Compared without regard to case and extension, which keeps the folder's own desktop.ini out
    // of the list.
    if (stem.empty() || ascii_lower(stem) == "desktop") continue;
    StartupItem item;
    item.id = path_text(entry.path);
    item.name = stem;
    item.path = item.id;
    item.location = StartupLocation::startup_folder;
    item.removable = removable_file(env, entry.path, folder);
    item.needs_admin = false;
    item.toggleable = true;
    item.run_at_load = true;
    // The approval record is looked up by the full file name, such as "App.lnk", and not by the
    // stem shown as the item's name.
    item.enabled = approved(RegistryHive::current_user, tweaks::kApprovedStartupFolder, file_name(item.id)) != Approval::disabled;
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> remove_value(std::string_view id) {
  if (id.size() <= 4 || id.substr(0, 5) != "HKCU\\") return make_error("not a user key");
  const std::string_view rest = id.substr(5);
  // The key contains backslashes itself, so the split is at the last one: "HKCU\", kRunKey and
  // "\Foo" give kRunKey as key and "Foo" as name.
  const std::size_t cut = rest.rfind('\\');
  if (cut == std::string_view::npos) return make_error("no value name");
  const std::string_view key = rest.substr(0, cut);
  const std::string_view name = rest.substr(cut + 1);
  // An exact, case-sensitive match, which limits deletion to values directly in these two keys of
  // the current user.
  if (key != kRunKey && key != kRunOnceKey) return make_error("not a Run key");
  return platform::to_result(platform::registry().delete_value(RegistryHive::current_user, key, name));
}

}  // namespace windows

}  // namespace norvel::apps
