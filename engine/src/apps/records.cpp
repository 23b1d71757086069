// JSON writers of the application records.
#include "apps/records.h"

namespace norvel::apps {

void to_json(json::Value& json, const Leftover& leftover) {
  json = json::Value::object();
  json["path"] = leftover.path;
  json["kind"] = leftover.kind;
  json["bytes"] = leftover.bytes;
  json["matched_by"] = leftover.matched_by;
}

void to_json(json::Value& json, const AppInfo& app) {
  json = json::Value::object();
  json["id"] = app.id;
  json["name"] = app.name;
  json["bundle_id"] = app.bundle_id;
  json["version"] = app.version;
  json["publisher"] = app.publisher;
  json["path"] = app.path;
  json["bytes"] = app.bytes;
  json["is_running"] = app.is_running;
  json["is_system"] = app.is_system;
  json["removable"] = app.removable;
  json["leftovers"] = json::Value::array();
  for (const auto& leftover : app.leftovers) json["leftovers"].push_back(leftover);
  json["leftovers_bytes"] = app.leftovers_bytes;
  json["leftovers_searched"] = app.leftovers_searched;
  json["uninstall_command"] = app.uninstall_command;
  json["source"] = std::string(json::text(app.source));
}

void to_json(json::Value& json, const AppsReport& report) {
  json = json::Value::object();
  json["apps"] = json::Value::array();
  for (const auto& app : report.apps) json["apps"].push_back(app);
  json["total_bytes"] = report.total_bytes;
  json["duration_ms"] = report.duration_ms;
  json["cancelled"] = report.cancelled;
}

void to_json(json::Value& json, const UninstallReport& report) {
  json = json::Value::object();
  json["app"] = report.app;
  json["status"] = std::string(json::text(report.status));
  json["reason"] = report.reason;
  json["command"] = report.command;
  json["removed"] = report.removed;
  json["failures"] = json::Value::array();
  for (const auto& failure : report.failures) json["failures"].push_back(failure);
  json["freed_bytes"] = report.freed_bytes;
  json["moved_bytes"] = report.moved_bytes;
}

std::uint64_t total_size(const AppInfo& app) { return app.bytes + app.leftovers_bytes; }

}  // namespace norvel::apps
