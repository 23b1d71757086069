// What the tweak engine answers: a status row per catalogue tweak, and the report of an apply or
// undo call with one outcome per tweak. Written for the page only, in compact JSON; never read back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "settings/restore.h"
#include "tweaks/tweak.h"

namespace norvel::tweaks {

// How far a tweak is in force: every place holds its wanted value, some do, none does (also a tweak
// without actions), a place is not available on this system, a read failed otherwise.
enum class TweakState { applied, partial, not_applied, not_applicable, unknown };
constexpr std::array<std::string_view, 5> json_names(TweakState) {
  return {"applied", "partial", "not_applied", "not_applicable", "unknown"};
}

// One catalogue tweak in its present state on this machine.
struct TweakStatus {
  Tweak tweak;
  TweakState state = TweakState::not_applied;
  bool undoable = false;     // the journal holds an entry for the tweak's id
  bool needs_admin = false;  // Tweak::needs_admin
  std::optional<std::string> misfit;  // why the tweak does not fit this machine
};
// The tweak's own keys at the top level, then "state", "undoable", "needs_admin" and "misfit"
// (left out when none).
void to_json(json::Value& j, const TweakStatus& status);

enum class OutcomeStatus {
  applied,          // the differing places were written and journalled
  already_applied,  // every place held its wanted value: nothing written
  undone,           // the journalled values were written back and the entry removed
  not_applicable,   // the tweak does not fit (error: the reason), or a place is not available here
  needs_admin,      // a read or write was refused for lack of rights
  failed,           // a read or write failed otherwise (error: the message)
  not_in_journal,   // undo: no entry for the id
  unknown_tweak,    // apply: no tweak of this platform has the id
};
constexpr std::array<std::string_view, 8> json_names(OutcomeStatus) {
  return {"applied", "already_applied", "undone", "not_applicable", "needs_admin", "failed", "not_in_journal",
          "unknown_tweak"};
}

struct TweakOutcome {
  std::string id;
  OutcomeStatus status = OutcomeStatus::applied;
  std::optional<std::string> error;
  bool drifted = false;  // undo: a place held neither the value from before nor the applied one
  bool operator==(const TweakOutcome&) const = default;
};
// {"id", "status", "error" (left out when none), "drifted": true (left out when false)}.
void to_json(json::Value& j, const TweakOutcome& outcome);

struct TweakReport {
  std::optional<settings::restore::RestorePointReport> restore_point;  // apply with a restore point asked for
  std::vector<TweakOutcome> outcomes;
  Reboot reboot = Reboot::none;  // the largest among the tweaks applied or undone
};
// {"restore_point" (left out when none), "outcomes", "reboot"}.
void to_json(json::Value& j, const TweakReport& report);

}  // namespace norvel::tweaks
