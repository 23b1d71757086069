// The state of six Windows defences, read by one PowerShell probe. Outside Windows they are not
// there: the list is empty.
// Every function runs on the calling thread (a job of the blocking pool), keeps nothing between
// calls and never fails: what cannot be read becomes an "unknown" state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"

namespace norvel::protection {

enum class SecurityState { ok, warning, unknown };
constexpr std::array<std::string_view, 3> json_names(SecurityState) { return {"ok", "warning", "unknown"}; }

// One defence: "defender", "firewall", "bitlocker", "uac", "updates" or "smartscreen".
struct SecurityItem {
  std::string id;
  std::string title;
  std::string detail;
  SecurityState state = SecurityState::unknown;
  std::optional<std::string> settings_url;
};
void to_json(json::Value& json, const SecurityItem& item);

// The probe script: prints one compact JSON object of what it could read.
extern const std::string_view kProbeScript;

// The six items, always in the order above, judged from the probe's value (null, or anything that
// is not an object, when the probe printed nothing usable).
std::vector<SecurityItem> security_items(const json::Value& probe);
// Runs the probe through PowerShell on Windows and judges its output. Elsewhere runs nothing and
// lists nothing: a Windows defence is no part of another system's check.
std::vector<SecurityItem> checks(const Env& env);

}  // namespace norvel::protection
