// The protection check: on Windows the state of six Windows defences (protection/defences.h), the
// startup entries whose program is missing, hidden or unsigned (protection/startup_risks.h), and
// which apps the capability consent store records for the camera, microphone, location and screen
// capture (protection/consent.h), in one report.
// check runs on the calling thread (a job of the blocking pool), keeps nothing between calls and
// never fails: what cannot be read becomes an "unknown" state or an absent list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "json.h"
#include "protection/consent.h"
#include "protection/defences.h"
#include "protection/startup_risks.h"

namespace norvel::protection {

// A startup entry as the check sees it: its command line and its JSON form as the startup list
// writes it.
struct StartupEntry {
  std::optional<std::string> program;
  json::Value json;
};

struct RiskyItem {
  json::Value item;
  std::vector<std::string> risks;
};

struct ProtectionReport {
  std::vector<SecurityItem> security;
  std::vector<RiskyItem> risky;
  std::size_t startup_checked = 0;
  std::optional<std::vector<PermissionGroup>> permissions;
};
void to_json(json::Value& json, const ProtectionReport& report);

// The whole check over the given startup entries, in their order.
ProtectionReport check(const Env& env, std::vector<StartupEntry> startup);

}  // namespace norvel::protection
