// Startup items: listing per platform, sorting, removal, switching.
#include "apps/startup.h"

#include <algorithm>
#include <chrono>

#include "elapsed.h"
#include "events.h"
#include "folders.h"
#include "guard.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "recycle_bin.h"
#include "settings/access.h"
#include "settings/journal.h"
#include "text.h"
#include "tweaks/engine.h"  // the switch runs through the tweak engine
#include "tweaks/runtime.h"

namespace norvel::apps {

namespace fs = std::filesystem;
using platform::RegistryHive;

namespace {

// A name from a listing or the page that may be joined to its folder: no separator, not "." or
// "..", not empty, no NUL.
bool plain_name(std::string_view name) {
  // These names hold no separator and would pass the search below, yet joined to a folder they
  // name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set, since a view built from the bare literal would
  // end before it. Both separators are refused on every platform, so a Linux file name containing
  // a backslash is refused too.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The folder an item's file must lie directly in, by its location.
std::optional<fs::path> source_folder(const Env& env, const StartupItem& item) {
  // The folder is worked out from the environment and the location, never from the item's own
  // path; that is what gives the comparison in startup_remove its meaning. Registry locations have
  // no folder and fall to the default.
  switch (item.location) {
    case StartupLocation::startup_folder: {
      std::optional<std::string> folder = windows::startup_folder(env);
      if (!folder) return std::nullopt;
      return text_path(*folder);
    }
    case StartupLocation::user_autostart: return folders::autostart_dir();
    case StartupLocation::system_autostart: return folders::system_autostart_dir();
    case StartupLocation::user_launch_agent: return env.home / "Library" / "LaunchAgents";
    case StartupLocation::system_launch_agent: return fs::path("/Library/LaunchAgents");
    case StartupLocation::system_launch_daemon: return fs::path("/Library/LaunchDaemons");
    default: return std::nullopt;
  }
}

}  // namespace

// --- Records ---

void to_json(json::Value& j, const StartupItem& item) {
  j = {{"id", item.id},
       {"name", item.name},
       {"label", item.label},
       {"program", item.program},
       {"path", item.path},
       {"location", item.location},
       {"removable", item.removable},
       {"needs_admin", item.needs_admin},
       {"run_at_load", item.run_at_load},
       {"keep_alive", item.keep_alive},
       {"enabled", item.enabled},
       {"owner_app", item.owner_app},
       {"toggleable", item.toggleable}};
}

void to_json(json::Value& j, const StartupReport& report) {
  j = {{"items", report.items}, {"duration_ms", report.duration_ms}};
}

void to_json(json::Value& j, const StartupRemoveReport& report) {
  j = {{"id", report.id}, {"status", report.status}, {"reason", report.reason}, {"error", report.error}};
}

// --- Shared helpers ---

std::string stem_of(std::string_view name) {
  // Only the last dot counts: "app.tar.gz" gives "app.tar", while ".hidden" is returned whole.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The result is a view into the caller's text and must not outlive it. A name ending in a dot
// gives "" just as a name without any dot does.
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<std::string> read_definition(const fs::path& file) {
  // Desktop entries and launch definitions are a few kilobytes; anything far larger is not one.
  constexpr std::uint64_t kDefinitionMaxBytes = 1024 * 1024;
  auto content = platform::read_state_file(file, kDefinitionMaxBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::vector<std::uint8_t> approval_bytes(bool enabled, std::uint64_t unix_seconds) {
  std::vector<std::uint8_t> bytes(12, 0);
  // The lowest bit carries the state: 2 is even and means on, 3 is odd and means off. was_enabled
  // tests that same bit, so the two must change together.
  bytes[0] = enabled ? 2 : 3;
  if (!enabled) {
    // A FILETIME counts 100-nanosecond ticks from 1601, so seconds are multiplied by 10,000,000
    // and the ticks between 1601 and 1970 are added. With unix_seconds 0 the result is
    // 116444736000000000.
    const std::uint64_t filetime = unix_seconds * 10000000ull + 116444736000000000ull;
    // The lowest byte goes to index 4 and the highest to index 11; bytes 1 to 3 stay zero.
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(filetime >> (8 * i));
  }
  return bytes;
}

bool removable_file(const Env& env, const fs::path& path, const fs::path& folder) {
  if (!is_inside(path, folder)) return false;
  if (is_protected(path, env)) return false;
  auto info = platform::os().file_info(path);
  // A file whose metadata cannot be read, for instance because it went away after the listing,
  // counts as not removable.
  if (!info) return false;
  return info->kind != platform::FileKind::directory && !info->is_link;
}

// Trailing separators are dropped first, so "C:\Apps\Tool.lnk\" gives "Tool.lnk". "C:\" shrinks to
// "C:" and gives "", and a path made only of separators becomes empty and gives "" as well.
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
  // The bound includes path.size() so that an empty last component is still a valid start for
  // substr; the step to end + 1 then passes the size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // The first match from the left wins, so "/Applications/Foo.app/Contents/Helper.app/run" gives
    // "Foo", the outermost bundle.
    if (part.size() >= 4 && part.substr(part.size() - 4) == ".app") return std::string(part.substr(0, part.size() - 4));
    start = end + 1;
  }
  return std::nullopt;
}

void sort_items(std::vector<StartupItem>& items) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  // Each name is lower-cased once here instead of in every comparison. The keys keep the items'
  // original positions, which is why the sort below moves indices and not the items.
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(lower_case(items[i].name), i);
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The comparison reads the items themselves, so none may be moved until the sort is over. Being
  // stable, it leaves entries with equal keys in the order the platform listing gave them.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].removable != items[b].removable) return items[a].removable;
    return keys[a].first < keys[b].first;
  });
  std::vector<StartupItem> sorted;
  sorted.reserve(items.size());
  // Every index occurs exactly once in the order, so no item is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// --- Operations ---

StartupReport startup(const Env& env) {
  const auto start = std::chrono::steady_clock::now();
  StartupReport report;
  // The listing is chosen by the environment's platform value at run time, not by a build switch.
  switch (env.platform) {
    case Platform::macos: report.items = mac::items(env); break;
    case Platform::windows: report.items = windows::items(env); break;
    case Platform::linux: report.items = linux::items(env); break;
  }
  sort_items(report.items);
  report.duration_ms = elapsed_ms(start);
  return report;
}

StartupRemoveReport startup_remove(const Env& env, std::string_view id) {
  StartupRemoveReport report;
  report.id = std::string(id);
  const StartupReport listed = startup(env);
  auto item = std::find_if(listed.items.begin(), listed.items.end(), [&](const StartupItem& i) { return i.id == id; });
  if (item == listed.items.end()) {
    // Nothing with this id starts at sign-in any more (another page or program took it out since
    // the caller's listing): what was asked for holds, and nothing is touched.
    report.status = RemoveStatus::removed;
    report.reason = "not_found";
    return report;
  }
  // The report starts out as refused, so this branch only has to add the reason.
  if (!item->removable) {
    report.reason = "not_removable";
    return report;
  }
  Result<void> done = success();
  // Only the two user keys are deleted by value. An entry of any other location takes the file
  // branch, where a machine Run entry would fail because source_folder has no folder for it.
  if (item->location == StartupLocation::registry_user_run || item->location == StartupLocation::registry_user_run_once) {
    done = windows::remove_value(item->id);
  } else {
    // The path comes from this listing, but it is checked again as a plain name directly inside
    // the entry's own source folder before anything is moved.
    const std::string name = item->path ? file_name(*item->path) : std::string();
    std::optional<fs::path> folder = source_folder(env, *item);
    // The order matters: path and folder are tested before the later conditions dereference them.
    // The path rebuilt from folder and name must equal the listed one, so an entry at
    // "autostart/sub/a.desktop" fails because it rebuilds as "autostart/a.desktop". The NUL search
    // covers the whole path, where plain_name sees only the last component.
    if (!item->path || !folder || !plain_name(name) || item->path->find('\0') != std::string::npos ||
        path_text(*folder / text_path(name)) != *item->path ||
        !removable_file(env, *folder / text_path(name), *folder)) {
      done = make_error("not a plain file of its startup folder");
    } else {
      // The rebuilt path that passed the checks is what gets moved, not the text from the listing.
      done = to_trash(env, *folder / text_path(name));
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

// Answers for a request that never reaches the engine. It always holds exactly one outcome, which
// startup_toggle relies on when it fills in the error of the first.
tweaks::TweakReport single_outcome(std::string_view id, tweaks::OutcomeStatus status) {
  tweaks::TweakReport report;
  report.outcomes.push_back({tweaks::startup_tweak_id(id), status, std::nullopt, false});
  return report;
}

// The action writes only the approval value in Explorer's list. The Run value or the file in the
// Startup folder is left alone, so switching on again loses nothing.
tweaks::Action approval_action(settings::Hive hive, std::string_view list, std::string name, bool enabled,
                               std::uint64_t unix_seconds) {
  tweaks::Action::Registry registry;
  registry.hive = hive;
  registry.key = tweaks::approval_key(list);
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
  // An "enabled" key marks an autostart or launchd state and is looked for first; only an object
  // without it is read as a registry value. An "enabled" that is not a boolean counts as on.
  if (auto enabled = value.find("enabled"); enabled != value.end()) {
    return !enabled->is_boolean() || enabled->get<bool>();
  }
  Result<settings::RegValue> registry = settings::RegValue::from_value(value);
  // The empty check must come before the first byte is read. A first byte of 3 gives off and 2
  // gives on; a value of another type falls through to on.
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
  // The registry and Startup folder cases keep this default; the macOS and Linux cases replace it.
  Platform platform = Platform::windows;
  switch (item.location) {
    case StartupLocation::registry_user_run:
      action = approval_action(Hive::HKCU, tweaks::kApprovedRun, item.name, enabled, unix_seconds);
      break;
    case StartupLocation::registry_machine_run:
      // The approval value goes into the same hive as the Run key it governs, here the machine's
      // instead of the user's.
      action = approval_action(Hive::HKLM, tweaks::kApprovedRun, item.name, enabled, unix_seconds);
      break;
    case StartupLocation::startup_folder:
      if (!item.path) return std::nullopt;
      // Explorer names the approval value of a Startup folder entry after its file, extension
      // included, so the display name would not match.
      action = approval_action(Hive::HKCU, tweaks::kApprovedStartupFolder, file_name(*item.path), enabled, unix_seconds);
      break;
    case StartupLocation::user_launch_agent:
      if (!item.label) return std::nullopt;
      platform = Platform::macos;
      action = tweaks::Action(tweaks::Action::Launchd{*item.label, enabled});
      break;
    case StartupLocation::user_autostart:
    // Both folders lead to the same action, because it carries only the file name and not the
    // folder the entry was found in.
    case StartupLocation::system_autostart:
      if (!item.path) return std::nullopt;
      platform = Platform::linux;
      action = tweaks::Action(tweaks::Action::Autostart{file_name(*item.path), enabled});
      break;
    case StartupLocation::registry_user_run_once:
    case StartupLocation::system_launch_agent:
    // These locations yield no tweak even if an item is marked toggleable.
    case StartupLocation::system_launch_daemon: return std::nullopt;
  }
  const std::string shown = item.owner_app.value_or(item.name);
  tweaks::Tweak tweak;
  tweak.id = tweaks::startup_tweak_id(item.id);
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
  // The listing uses the engine's own environment, so the entry found and the change made concern
  // the same system.
  const StartupReport listed = startup(engine.env());
  auto item = std::find_if(listed.items.begin(), listed.items.end(), [&](const StartupItem& i) { return i.id == id; });
  if (item == listed.items.end()) return single_outcome(id, tweaks::OutcomeStatus::unknown_tweak);
  std::optional<tweaks::Tweak> tweak = toggle_tweak(*item, enabled, unix_seconds);
  if (!tweak) return single_outcome(id, tweaks::OutcomeStatus::not_applicable);
  // The id is copied because the tweak is moved into the engine's list below, while the id is
  // still needed for the journal lookup and the final call.
  const std::string tweak_id = tweak->id;
  // An earlier switch on the same engine may have left a tweak with this id that carries the other
  // state or an older timestamp.
  std::erase_if(engine.tweaks, [&](const tweaks::Tweak& t) { return t.id == tweak_id; });
  engine.tweaks.push_back(std::move(*tweak));
  const EventSink drop = [](Event) {};
  // The decision and the change it leads to are one journal cycle over one reading of the file.
  Result<state_store::Cycle<settings::journal::Journal>> held = settings::journal::hold(engine.journal_path());
  // Without the journal nothing has been changed yet, so the request ends as failed with the
  // journal's error.
  if (!held) {
    tweaks::TweakReport report = single_outcome(id, tweaks::OutcomeStatus::failed);
    report.outcomes.front().error = held.error();
    return report;
  }
  const settings::journal::JournalEntry* entry = held->value().entry(tweak_id);
  // The switch has a single action, so the first change holds its earlier value. Take an entry
  // that had no approval value and was switched off: was_enabled gives true, so a request for on
  // undoes the tweak and the value is absent again, while a request for off goes on to apply.
  if (entry && !entry->changes.empty() && was_enabled(entry->changes.front().previous) == enabled) {
    return engine.undo(*held, {tweak_id}, drop);
  }
  // Reached when the journal has no change for this tweak, or when the requested state differs
  // from the one before the first switch.
  return engine.apply(*held, {tweak_id}, drop);
}

}  // namespace norvel::apps
