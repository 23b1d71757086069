// Status rows, outcomes and reports in their written form.
#include "tweaks/results.h"

namespace norvel::tweaks {

void to_json(json::Value& j, const TweakStatus& status) {
  // Has to run first: it writes the tweak's own keys, and the update then adds the state to that
  // same object.
  to_json(j, status.tweak);
  j.update({{"state", status.state}, {"undoable", status.undoable}, {"needs_admin", status.needs_admin}});
  if (status.misfit) j["misfit"] = *status.misfit;
}

void to_json(json::Value& j, const TweakOutcome& outcome) {
  j = {{"id", outcome.id}, {"status", outcome.status}};
  if (outcome.error) j["error"] = *outcome.error;
  if (outcome.drifted) j["drifted"] = true;
}

void to_json(json::Value& j, const TweakReport& report) {
  // The list names the restore point in either case, so its key is taken out again when none was
  // asked for.
  j = {{"restore_point", report.restore_point}, {"outcomes", report.outcomes}, {"reboot", report.reboot}};
  if (!report.restore_point) j.erase("restore_point");
}

}  // namespace norvel::tweaks
