// The tweak record: one named, reversible change of system settings (its actions, texts,
// classification and the machines it fits), the top level of a catalogue file, and the built-in
// catalogue "rules/tweaks.json" embedded in the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "localized.h"
#include "machine/machine.h"  // the machines a tweak fits
#include "result.h"
#include "settings/values.h"
#include "tweaks/actions.h"

namespace norvel::tweaks {

enum class TweakCategory { performance, gaming, network, privacy, interface, power, services, startup };
constexpr std::array<std::string_view, 8> json_names(TweakCategory) {
  return {"performance", "gaming", "network", "privacy", "interface", "power", "services", "startup"};
}

// How much the user will notice the change.
enum class Impact { low, medium, high };
constexpr std::array<std::string_view, 3> json_names(Impact) { return {"low", "medium", "high"}; }

// What completes a change, ordered none < relaunch < logoff < restart: a report carries the largest
// among the tweaks it changed.
enum class Reboot { none, relaunch, logoff, restart };
constexpr std::array<std::string_view, 4> json_names(Reboot) { return {"none", "relaunch", "logoff", "restart"}; }

// The machines a tweak fits; an absent limit (or null) is no limit.
struct Requires {
  std::optional<machine::Chassis> chassis;
  std::optional<std::uint32_t> min_build;
  std::optional<std::uint32_t> max_build;
  std::optional<machine::Vendor> gpu;
  std::optional<machine::DiskKind> disk;

  // The first limit the machine fails, as the Spanish sentence the page shows, or nothing. Limits are
  // tested in the order chassis, builds, graphics maker, boot disk; a fact the profile lacks
  // (unknown chassis, no build, no adapter, unknown disk) never rules a tweak out, except that a
  // machine of unknown chassis without a battery fails a laptop limit.
  std::optional<std::string> misfit(const machine::Machine& machine) const;

  static constexpr std::string_view json_name = "Requires";
  static Requires read_json(json::Object& o);
  bool operator==(const Requires&) const = default;
};
// Only the limits that are set, in field order; {} when none is.
void to_json(json::Value& j, const Requires& requires_);

struct Tweak {
  std::string id;
  Platform platform = Platform::windows;
  TweakCategory category = TweakCategory::performance;
  Localized title;  // the Spanish text is the detail of progress events
  Localized description;
  Impact impact = Impact::low;
  Reboot reboot = Reboot::none;
  bool recommended = false;
  std::vector<settings::RelaunchApp> relaunch;  // macOS processes restarted after applying or undoing
  Requires requires_;
  std::vector<Action> actions;        // read and applied in this order

  // True when an action writes HKLM, a service, a scheduled task or a power setting.
  bool needs_admin() const;

  static constexpr std::string_view json_name = "Tweak";
  static Tweak read_json(json::Object& o);
  bool operator==(const Tweak&) const = default;
};
// Every key in declaration order, defaults included ("reboot":"none", "recommended":false,
// "relaunch":[], "requires":{}): the leading keys of a status row.
void to_json(json::Value& j, const Tweak& tweak);

// The top level of a catalogue file: {"tweaks": [...]}, other keys skipped.
struct TweakFile {
  std::vector<Tweak> tweaks;

  static constexpr std::string_view json_name = "TweakFile";
  static TweakFile read_json(json::Object& o);
};

// Reads a catalogue text: its tweaks in file order, or the reader's message with line and column.
Result<std::vector<Tweak>> parse(std::string_view text);

// The built-in catalogue, parsed afresh on every call. An invalid built-in catalogue is a programming
// error: throws std::logic_error with "rules/tweaks.json is valid; see the tweaks tests" followed by
// the reader's error, which a command's job boundary reports as its failure. Any thread.
std::vector<Tweak> builtin();

// What builtin() does with a catalogue text: the tweaks, or the same std::logic_error.
std::vector<Tweak> load(std::string_view catalogue);

}  // namespace norvel::tweaks
