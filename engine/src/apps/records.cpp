// JSON writers of the application records.
#include "apps/records.h"

namespace norvel::apps {

void to_json(json::Value& json, const Leftover& leftover) {
  json = {
      {"path", leftover.path}, {"kind", leftover.kind}, {"bytes", leftover.bytes}, {"matched_by", leftover.matched_by}};
}

// The byte counts are written as stored and nothing is added up here, so whoever fills the record
// must keep leftovers_bytes in step with the leftovers list. Each leftover in that list goes
// through the Leftover writer above.
void to_json(json::Value& json, const AppInfo& app) {
  json = {{"id", app.id},
          {"name", app.name},
          {"bundle_id", app.bundle_id},
          {"version", app.version},
          {"publisher", app.publisher},
          {"path", app.path},
          {"bytes", app.bytes},
          {"is_running", app.is_running},
          {"is_system", app.is_system},
          {"removable", app.removable},
          {"leftovers", app.leftovers},
          {"leftovers_bytes", app.leftovers_bytes},
          {"leftovers_searched", app.leftovers_searched},
          {"uninstall_command", app.uninstall_command},
          {"source", std::string(json::text(app.source))}};
}

// Each application is written by the AppInfo writer above, so one listing nests reports,
// applications and leftovers in a single value.
void to_json(json::Value& json, const AppsReport& report) {
  json = {{"apps", report.apps},
          {"total_bytes", report.total_bytes},
          {"duration_ms", report.duration_ms},
          {"cancelled", report.cancelled}};
}

void to_json(json::Value& json, const UninstallReport& report) {
  json = {{"app", report.app},
          {"status", std::string(json::text(report.status))},
          {"reason", report.reason},
          {"command", report.command},
          {"removed", report.removed},
          {"failures", report.failures},
          {"freed_bytes", report.freed_bytes},
          {"moved_bytes", report.moved_bytes}};
}

// This is the sum that orders a listing: 700 bytes with 300 bytes of leftovers counts as 1000 and
// comes before an application of 900 bytes with none.
std::uint64_t total_size(const AppInfo& app) { return app.bytes + app.leftovers_bytes; }

}  // namespace norvel::apps
