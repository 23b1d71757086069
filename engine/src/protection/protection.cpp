// The protection check's report: the defences, the risky startup entries and the consent store's
// apps, in one reply.
#include "protection/protection.h"

#include <utility>

namespace norvel::protection {

void to_json(json::Value& json, const ProtectionReport& report) {
  json::Value risky = json::Value::array();
  for (const RiskyItem& entry : report.risky) {
    risky.push_back(json::Value{{"item", entry.item}, {"risks", entry.risks}});
  }
  json = {{"security", report.security},
          {"risky", std::move(risky)},
          {"startup_checked", report.startup_checked},
          {"permissions", report.permissions}};
}

ProtectionReport check(const Env& env, std::vector<StartupEntry> startup) {
  ProtectionReport report;
  report.startup_checked = startup.size();
  for (StartupEntry& entry : startup) {
    std::vector<std::string> found = risks(env, entry.program);
    if (!found.empty()) report.risky.push_back({std::move(entry.json), std::move(found)});
  }
  report.security = checks(env);
  report.permissions = permissions(env);
  return report;
}

}  // namespace norvel::protection
