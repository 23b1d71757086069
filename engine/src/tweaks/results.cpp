// Status rows, outcomes and reports in their written form.
#include "tweaks/results.h"

namespace norvel::tweaks {

void to_json(json::Value& j, const TweakStatus& status) {
  to_json(j, status.tweak);
  j["state"] = status.state;
  j["undoable"] = status.undoable;
  j["needs_admin"] = status.needs_admin;
  if (status.misfit) j["misfit"] = *status.misfit;
}

void to_json(json::Value& j, const TweakOutcome& outcome) {
  j = json::Value::object();
  j["id"] = outcome.id;
  j["status"] = outcome.status;
  if (outcome.error) j["error"] = *outcome.error;
  if (outcome.drifted) j["drifted"] = true;
}

void to_json(json::Value& j, const TweakReport& report) {
  j = json::Value::object();
  if (report.restore_point) j["restore_point"] = *report.restore_point;
  j["outcomes"] = json::Value::array();
  for (const TweakOutcome& outcome : report.outcomes) j["outcomes"].push_back(outcome);
  j["reboot"] = report.reboot;
}

}  // namespace norvel::tweaks
