// Startup items: listing per platform, sorting, removal, switching.
#include "apps/startup.h"

#include <algorithm>
#include <chrono>

#include "apps/linux.h"
#include "guard.h"
#include "paths.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "plist.h"
#include "recycle_bin.h"
#include "settings/access.h"
#include "settings/journal.h"
#include "text.h"
#include "tweaks/engine.h"  // the switch runs through the tweak engine

namespace norvel::apps {

namespace fs = std::filesystem;
using platform::RegistryHive;

namespace {

// Desktop entries and launch definitions are a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kDefinitionMaxBytes = 1024 * 1024;

std::string hive_text(RegistryHive hive) { return hive == RegistryHive::current_user ? "HKCU" : "HKLM"; }

// The file name without its last extension; a name whose only dot is its first character is its
// own stem.
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The extension after the last dot ("" for none, and for a name whose only dot is the first).
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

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
  return std::nullopt;
}

// A name from a listing or the page that may be joined to its folder: no separator, not "." or
// "..", not empty, no NUL.
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The folder an item's file must lie directly in, by its location.
std::optional<fs::path> source_folder(const Env& env, const StartupItem& item) {
  switch (item.location) {
    case StartupLocation::startup_folder: {
      std::optional<std::string> folder = windows::startup_folder(env);
      if (!folder) return std::nullopt;
      return platform::utf8_to_path(*folder);
    }
    case StartupLocation::user_autostart: return linux::user_folder(env);
    case StartupLocation::system_autostart: return linux::system_folder();
    case StartupLocation::user_launch_agent: return env.home / "Library" / "LaunchAgents";
    case StartupLocation::system_launch_agent: return fs::path("/Library/LaunchAgents");
    case StartupLocation::system_launch_daemon: return fs::path("/Library/LaunchDaemons");
    default: return std::nullopt;
  }
}

std::optional<std::string> read_text(const fs::path& file) {
  auto content = platform::read_state_file(file, kDefinitionMaxBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

}  // namespace

// --- Records ---

void to_json(json::Value& j, const StartupItem& item) {
  j = json::Value::object();
  j["id"] = item.id;
  j["name"] = item.name;
  j["label"] = item.label;
  j["program"] = item.program;
  j["path"] = item.path;
  j["location"] = item.location;
  j["removable"] = item.removable;
  j["needs_admin"] = item.needs_admin;
  j["run_at_load"] = item.run_at_load;
  j["keep_alive"] = item.keep_alive;
  j["enabled"] = item.enabled;
  j["owner_app"] = item.owner_app;
  j["toggleable"] = item.toggleable;
}

void to_json(json::Value& j, const StartupReport& report) {
  j = json::Value::object();
  j["items"] = json::Value::array();
  for (const StartupItem& item : report.items) j["items"].push_back(item);
  j["duration_ms"] = report.duration_ms;
}

void to_json(json::Value& j, const StartupRemoveReport& report) {
  j = json::Value::object();
  j["id"] = report.id;
  j["status"] = report.status;
  j["reason"] = report.reason;
  j["error"] = report.error;
}

// --- Shared helpers ---

std::vector<std::uint8_t> approval_bytes(bool enabled, std::uint64_t unix_seconds) {
  std::vector<std::uint8_t> bytes(12, 0);
  bytes[0] = enabled ? 2 : 3;
  if (!enabled) {
    const std::uint64_t filetime = unix_seconds * 10000000ull + 116444736000000000ull;
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(filetime >> (8 * i));
  }
  return bytes;
}

bool removable_file(const Env& env, const fs::path& path, const fs::path& folder) {
  if (!is_inside(path, folder)) return false;
  if (is_protected(path, env)) return false;
  auto info = platform::os().file_info(path);
  if (!info) return false;
  return info->kind != platform::FileKind::directory && !info->is_link;
}

std::string file_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name == "." || name == "..") return {};
  // A bare drive ("C:") names no file.
  if (cut == std::string_view::npos && name.size() == 2 && name[1] == ':') return {};
  return std::string(name);
}

std::optional<std::string> owner_app(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.size() >= 4 && part.substr(part.size() - 4) == ".app") return std::string(part.substr(0, part.size() - 4));
    start = end + 1;
  }
  return std::nullopt;
}

void sort_items(std::vector<StartupItem>& items) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(lower_case(items[i].name), i);
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].removable != items[b].removable) return items[a].removable;
    return keys[a].first < keys[b].first;
  });
  std::vector<StartupItem> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// --- Windows ---

namespace windows {

namespace {

struct RegistrySource {
  RegistryHive hive;
  std::string_view key;
  StartupLocation location;
};

constexpr RegistrySource kRegistrySources[] = {
    {RegistryHive::current_user, kRunKey, StartupLocation::registry_user_run},
    {RegistryHive::current_user, kRunOnceKey, StartupLocation::registry_user_run_once},
    {RegistryHive::local_machine, kRunKey, StartupLocation::registry_machine_run},
};

}  // namespace

Approval approved(RegistryHive hive, std::string_view list, std::string_view name) {
  const std::string key = std::string(kApprovedKey) + "\\" + std::string(list);
  auto value = platform::registry().read_value(hive, key, name);
  if (!value || value->bytes.empty()) return Approval::unknown;
  return (value->bytes[0] & 1) ? Approval::disabled : Approval::enabled;
}

std::optional<std::string> startup_folder(const Env& env) {
  std::optional<std::string_view> appdata = env.var("APPDATA");
  if (!appdata) return std::nullopt;
  std::string folder(*appdata);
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
      auto again = registry.read_value(source.hive, source.key, entry.name);
      if (again) item.program = value_text(*again);
      item.location = source.location;
      item.removable = source.hive == RegistryHive::current_user;
      item.needs_admin = source.hive != RegistryHive::current_user;
      item.toggleable = source.location != StartupLocation::registry_user_run_once;
      item.run_at_load = true;
      item.enabled = approved(source.hive, "Run", entry.name) != Approval::disabled;
      out.push_back(std::move(item));
    }
  }

  std::optional<std::string> folder_text = startup_folder(env);
  if (!folder_text) return out;
  const fs::path folder = platform::utf8_to_path(*folder_text);
  auto entries = platform::os().list_directory(folder);
  if (!entries) return out;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = platform::path_to_utf8(entry.path.filename());
    const std::string stem = stem_of(name);
    if (stem.empty() || ascii_lower(stem) == "desktop") continue;
    StartupItem item;
    item.id = platform::path_to_utf8(entry.path);
    item.name = stem;
    item.path = item.id;
    item.location = StartupLocation::startup_folder;
    item.removable = removable_file(env, entry.path, folder);
    item.needs_admin = false;
    item.toggleable = true;
    item.run_at_load = true;
    item.enabled = approved(RegistryHive::current_user, "StartupFolder", file_name(item.id)) != Approval::disabled;
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> remove_value(std::string_view id) {
  if (id.size() <= 4 || id.substr(0, 5) != "HKCU\\") return make_error("not a user key");
  const std::string_view rest = id.substr(5);
  const std::size_t cut = rest.rfind('\\');
  if (cut == std::string_view::npos) return make_error("no value name");
  const std::string_view key = rest.substr(0, cut);
  const std::string_view name = rest.substr(cut + 1);
  if (key != kRunKey && key != kRunOnceKey) return make_error("not a Run key");
  auto deleted = platform::registry().delete_value(RegistryHive::current_user, key, name);
  if (!deleted) return make_error(deleted.error().message);
  return success();
}

}  // namespace windows

// --- Linux ---

namespace linux {

fs::path user_folder(const Env& env) {
  if (std::optional<std::string_view> config = env.var("XDG_CONFIG_HOME")) {
    return platform::utf8_to_path(*config) / "autostart";
  }
  return env.home / ".config" / "autostart";
}

fs::path system_folder() { return "/etc/xdg/autostart"; }

namespace {

const std::string* first_field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return &v;
  }
  return nullptr;
}

void collect(const Env& env, const fs::path& folder, StartupLocation location, std::vector<StartupItem>& out) {
  auto entries = platform::os().list_directory(folder);
  if (!entries) return;
  const bool user = location == StartupLocation::user_autostart;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) continue;
    const std::string name = platform::path_to_utf8(entry.path.filename());
    if (extension_of(name) != "desktop") continue;
    const std::string text = read_text(entry.path).value_or("");
    const auto fields = apps::linux::desktop_fields(text);
    StartupItem item;
    item.id = platform::path_to_utf8(entry.path);
    item.path = item.id;
    const std::string* display = first_field(fields, "Name");
    item.name = display ? *display : stem_of(name);
    if (const std::string* exec = first_field(fields, "Exec")) item.program = *exec;
    item.location = location;
    item.removable = user && removable_file(env, entry.path, folder);
    item.needs_admin = !user;
    item.toggleable = true;
    item.run_at_load = true;
    const std::string* hidden = first_field(fields, "Hidden");
    const std::string* gnome = first_field(fields, "X-GNOME-Autostart-enabled");
    item.enabled = !(hidden && *hidden == "true") && !(gnome && *gnome == "false");
    out.push_back(std::move(item));
  }
}

}  // namespace

void apply_overrides(std::vector<StartupItem>& items) {
  std::vector<std::string> system_names;
  for (const StartupItem& item : items) {
    if (item.location == StartupLocation::system_autostart && item.path) system_names.push_back(file_name(*item.path));
  }
  const auto overrides_system = [&](const StartupItem& item) {
    return item.location == StartupLocation::user_autostart && item.path &&
           std::find(system_names.begin(), system_names.end(), file_name(*item.path)) != system_names.end();
  };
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
  collect(env, user_folder(env), StartupLocation::user_autostart, out);
  collect(env, system_folder(), StartupLocation::system_autostart, out);
  apply_overrides(out);
  return out;
}

}  // namespace linux

// --- macOS ---

namespace mac {

StartupItem item_from_file(const Env& env, const fs::path& file, StartupLocation location, const fs::path& folder) {
  const bool user = location == StartupLocation::user_launch_agent;
  StartupItem item;
  item.id = platform::path_to_utf8(file);
  item.path = item.id;
  item.location = location;
  item.removable = user && removable_file(env, file, folder);
  item.needs_admin = !user;
  item.enabled = true;
  const std::string stem = stem_of(platform::path_to_utf8(file.filename()));
  std::optional<json::Value> doc = plist::read_file(file);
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
  if (const json::Value* program = member("Program"); program && program->is_string()) {
    item.program = program->get<std::string>();
  } else if (const json::Value* args = member("ProgramArguments");
             args && args->is_array() && !args->empty() && (*args)[0].is_string()) {
    item.program = (*args)[0].get<std::string>();
  }
  if (item.program) item.owner_app = owner_app(*item.program);
  item.name = item.owner_app ? *item.owner_app : item.label ? *item.label : stem;
  if (const json::Value* run = member("RunAtLoad"); run && run->is_boolean()) item.run_at_load = run->get<bool>();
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
      if (extension_of(platform::path_to_utf8(entry.path.filename())) != "plist") continue;
      out.push_back(item_from_file(env, entry.path, location, folder));
    }
  }
  // launchd may hold a switchable agent off although its file does not say so.
  const settings::RealSystem system(Platform::macos);
  for (StartupItem& item : out) {
    if (!item.toggleable || !item.label) continue;
    auto state = system.read(settings::Location::Launchd{*item.label});
    if (!state || !state->is_present()) continue;
    const json::Value& value = state->value();
    if (value.is_object() && value.contains("enabled") && value["enabled"] == false) item.enabled = false;
  }
  return out;
}

}  // namespace mac

// --- Operations ---

StartupReport startup(const Env& env) {
  const auto start = std::chrono::steady_clock::now();
  StartupReport report;
  switch (env.platform) {
    case Platform::macos: report.items = mac::items(env); break;
    case Platform::windows: report.items = windows::items(env); break;
    case Platform::linux: report.items = linux::items(env); break;
  }
  sort_items(report.items);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  report.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return report;
}

StartupRemoveReport startup_remove(const Env& env, std::string_view id) {
  StartupRemoveReport report;
  report.id = std::string(id);
  const StartupReport listed = startup(env);
  auto item = std::find_if(listed.items.begin(), listed.items.end(), [&](const StartupItem& i) { return i.id == id; });
  if (item == listed.items.end()) {
    report.reason = "not_found";
    return report;
  }
  if (!item->removable) {
    report.reason = "not_removable";
    return report;
  }
  Result<void> done = success();
  if (item->location == StartupLocation::registry_user_run || item->location == StartupLocation::registry_user_run_once) {
    done = windows::remove_value(item->id);
  } else {
    // The path comes from this listing, but it is checked again as a plain name directly inside
    // the entry's own source folder before anything is moved.
    const std::string name = item->path ? file_name(*item->path) : std::string();
    std::optional<fs::path> folder = source_folder(env, *item);
    if (!item->path || !folder || !plain_name(name) || item->path->find('\0') != std::string::npos ||
        platform::path_to_utf8(*folder / platform::utf8_to_path(name)) != *item->path ||
        !removable_file(env, *folder / platform::utf8_to_path(name), *folder)) {
      done = make_error("not a plain file of its startup folder");
    } else {
      done = to_trash(*folder / platform::utf8_to_path(name));
    }
  }
  if (done) {
    report.status = RemoveStatus::removed;
  } else {
    report.status = RemoveStatus::failed;
    report.error = done.error();
  }
  return report;
}

// --- Switching ---

namespace {

tweaks::TweakReport single_outcome(std::string_view id, tweaks::OutcomeStatus status) {
  tweaks::TweakReport report;
  report.outcomes.push_back({"startup:" + std::string(id), status, std::nullopt, false});
  return report;
}

tweaks::Action approval_action(settings::Hive hive, std::string_view list, std::string name, bool enabled,
                               std::uint64_t unix_seconds) {
  tweaks::Action::Registry registry;
  registry.hive = hive;
  registry.key = std::string(windows::kApprovedKey) + "\\" + std::string(list);
  registry.name = std::move(name);
  registry.value = settings::RegValue::binary(approval_bytes(enabled, unix_seconds));
  return tweaks::Action(std::move(registry));
}

// Whether the value journalled from before the first switch meant "starts at sign-in", read as the
// listing reads it: no approval value, no user copy or a value it cannot tell is on; an approval
// value is off when the lowest bit of its first byte is set; an autostart entry or launchd job by
// its "enabled".
bool was_enabled(const settings::Observed& previous) {
  if (previous.is_absent()) return true;
  const json::Value& value = previous.value();
  if (!value.is_object()) return true;
  if (auto enabled = value.find("enabled"); enabled != value.end()) {
    return !enabled->is_boolean() || enabled->get<bool>();
  }
  Result<settings::RegValue> registry = settings::RegValue::from_value(value);
  if (registry && registry->type == settings::RegValue::Type::binary && !registry->bytes.empty()) {
    return (registry->bytes[0] & 1) == 0;
  }
  return true;
}

}  // namespace

std::optional<tweaks::Tweak> toggle_tweak(const StartupItem& item, bool enabled, std::uint64_t unix_seconds) {
  if (!item.toggleable) return std::nullopt;
  using settings::Hive;
  tweaks::Action action;
  Platform platform = Platform::windows;
  switch (item.location) {
    case StartupLocation::registry_user_run:
      action = approval_action(Hive::HKCU, "Run", item.name, enabled, unix_seconds);
      break;
    case StartupLocation::registry_machine_run:
      action = approval_action(Hive::HKLM, "Run", item.name, enabled, unix_seconds);
      break;
    case StartupLocation::startup_folder:
      if (!item.path) return std::nullopt;
      action = approval_action(Hive::HKCU, "StartupFolder", file_name(*item.path), enabled, unix_seconds);
      break;
    case StartupLocation::user_launch_agent:
      if (!item.label) return std::nullopt;
      platform = Platform::macos;
      action = tweaks::Action(tweaks::Action::Launchd{*item.label, enabled});
      break;
    case StartupLocation::user_autostart:
    case StartupLocation::system_autostart:
      if (!item.path) return std::nullopt;
      platform = Platform::linux;
      action = tweaks::Action(tweaks::Action::Autostart{file_name(*item.path), enabled});
      break;
    case StartupLocation::registry_user_run_once:
    case StartupLocation::system_launch_agent:
    case StartupLocation::system_launch_daemon: return std::nullopt;
  }
  const std::string shown = item.owner_app.value_or(item.name);
  tweaks::Tweak tweak;
  tweak.id = "startup:" + item.id;
  tweak.platform = platform;
  tweak.category = tweaks::TweakCategory::startup;
  tweak.title = {shown + " no se abre al iniciar", shown + " does not open at startup"};
  tweak.description = {"Se queda instalado; solo deja de abrirse al iniciar sesión.",
                       "It stays installed; it just stops opening when you sign in."};
  tweak.impact = tweaks::Impact::low;
  tweak.reboot = tweaks::Reboot::logoff;
  tweak.recommended = false;
  tweak.actions.push_back(std::move(action));
  return tweak;
}

std::optional<tweaks::Tweak> toggle_tweak(const StartupItem& item, bool enabled) {
  return toggle_tweak(item, enabled, settings::journal::now());
}

tweaks::TweakReport startup_toggle(const Env& env, std::string_view id, bool enabled) {
  // The switch runs its own tweak alone: the built-in catalogue is not parsed.
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(env, tweaks::Catalogue::none);
  return startup_toggle(engine, id, enabled, settings::journal::now());
}

tweaks::TweakReport startup_toggle(tweaks::Tweaks& engine, std::string_view id, bool enabled,
                                   std::uint64_t unix_seconds) {
  const StartupReport listed = startup(engine.env());
  auto item = std::find_if(listed.items.begin(), listed.items.end(), [&](const StartupItem& i) { return i.id == id; });
  if (item == listed.items.end()) return single_outcome(id, tweaks::OutcomeStatus::unknown_tweak);
  std::optional<tweaks::Tweak> tweak = toggle_tweak(*item, enabled, unix_seconds);
  if (!tweak) return single_outcome(id, tweaks::OutcomeStatus::not_applicable);
  const std::string tweak_id = tweak->id;
  std::erase_if(engine.tweaks, [&](const tweaks::Tweak& t) { return t.id == tweak_id; });
  engine.tweaks.push_back(std::move(*tweak));
  const EventSink drop = [](Event) {};
  // The decision and the change it leads to are one journal cycle over one reading of the file.
  auto hold = settings::journal::hold();
  settings::journal::Journal journal = settings::journal::Journal::load(engine.journal_path());
  const settings::journal::JournalEntry* entry = journal.entry(tweak_id);
  if (entry && !entry->changes.empty() && was_enabled(entry->changes.front().previous) == enabled) {
    return engine.undo(std::move(journal), {tweak_id}, drop);
  }
  return engine.apply(std::move(journal), {tweak_id}, drop);
}

}  // namespace norvel::apps
