// Restore points: Windows System Restore through PowerShell scripts, local Time Machine
// snapshots through tmutil on macOS, and no mechanism on Linux. No operation fails: every
// outcome, a tool that cannot start included, is a field of the returned record. Free functions
// without state; any thread; they block while PowerShell or tmutil runs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"

namespace norvel::settings::restore {

// The mechanism behind a list or a report.
enum class RestoreKind { system_restore, apfs_snapshot, none };
constexpr std::array<std::string_view, 3> json_names(RestoreKind) { return {"system_restore", "apfs_snapshot", "none"}; }

// The outcome of a create or enable request.
enum class RestoreStatus { created, recent_exists, disabled, needs_admin, unsupported, failed };
constexpr std::array<std::string_view, 6> json_names(RestoreStatus) {
  return {"created", "recent_exists", "disabled", "needs_admin", "unsupported", "failed"};
}

// One existing restore point. JSON {"id", "description", "created"} ("created" null when none).
struct RestorePoint {
  std::string id;           // Windows: the sequence number; macOS: the whole snapshot name
  std::string description;
  std::optional<std::string> created;  // as the system prints it, never parsed
  friend bool operator==(const RestorePoint&, const RestorePoint&) = default;

  // "id" and "description" required strings; "created" may be missing or null; other keys skipped.
  static constexpr std::string_view json_name = "RestorePoint";
  static RestorePoint read_json(json::Object& object);
};
void to_json(json::Value& json, const RestorePoint& point);

// JSON {"kind", "supported", "points"}.
struct RestorePointList {
  RestoreKind kind = RestoreKind::none;
  bool supported = false;  // the platform has a mechanism (not whether it is switched on)
  std::vector<RestorePoint> points;
  friend bool operator==(const RestorePointList&, const RestorePointList&) = default;
};
void to_json(json::Value& json, const RestorePointList& list);

// JSON {"kind", "status", "message"}; "message" left out when there is none. A message is always
// there (maybe empty) for disabled, needs_admin and failed.
struct RestorePointReport {
  RestoreKind kind = RestoreKind::none;
  RestoreStatus status = RestoreStatus::unsupported;
  std::optional<std::string> message;
  friend bool operator==(const RestorePointReport&, const RestorePointReport&) = default;
};
void to_json(json::Value& json, const RestorePointReport& report);

// The existing restore points of the platform (Linux: kind none, not supported, nothing run).
RestorePointList list(Platform platform);
// Asks for a new restore point with the description (Windows) or a local snapshot (macOS; the
// description is not used). Linux: unsupported, nothing run.
RestorePointReport create(Platform platform, const std::string& description);
// Switches System Restore on for the system drive (Windows). Elsewhere: unsupported, nothing run.
RestorePointReport enable(Platform platform);

// Runs a Windows restore script and judges what it printed: "RECENT", "OK", or an error text
// (by its HRESULT and denial words). Kind system_restore.
RestorePointReport windows_result(std::string_view script);
// The local snapshots in tmutil's listing, in order.
std::vector<RestorePoint> parse_snapshots(std::string_view listing);

// The scripts, as run (for tests and the Windows checks).
extern const std::string_view kListScript;
std::string create_script(std::string_view description);
extern const std::string_view kEnableScript;

}  // namespace norvel::settings::restore
