// The records of the installed-application inventory and of uninstalling: one application with its
// leftovers, the listing, what a caller asks to remove and what a removal did, with their JSON form
// (every key always written, absent values as null).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"  // Failure
#include "json.h"

namespace norvel::apps {

// Where an application was found. JSON: "bundle", "registry", "desktop", "flatpak".
enum class AppSource { bundle, registry, desktop, flatpak };
constexpr std::array<std::string_view, 4> json_names(AppSource) { return {"bundle", "registry", "desktop", "flatpak"}; }

// One file or folder an application left in the user's data folders.
struct Leftover {
  std::string path;        // full path as text
  std::string kind;        // the data folder it lies directly in ("application_data", "config", ...)
  std::uint64_t bytes = 0; // measured when the listing ran
  std::string matched_by;  // "name", "app_id" or "bundle_id": which of the app's names matched
};

// One installed application.
struct AppInfo {
  std::string id;                        // found again by this key in a fresh listing
  std::string name;
  std::optional<std::string> bundle_id;
  std::optional<std::string> version;
  std::optional<std::string> publisher;
  std::string path;                      // where it lives; what the program itself may move
  std::uint64_t bytes = 0;
  bool is_running = false;
  bool is_system = false;
  bool removable = false;
  std::vector<Leftover> leftovers;
  std::uint64_t leftovers_bytes = 0;
  // Whether the user's data folders were searched for leftovers. When not (a Linux system
  // package's entry), no leftover and 0 bytes say nothing about what lies there.
  bool leftovers_searched = true;
  std::optional<std::string> uninstall_command;
  AppSource source = AppSource::registry;
};

// One listing: applications largest first (bytes + leftovers_bytes), equal totals by name in byte
// order.
struct AppsReport {
  std::vector<AppInfo> apps;
  std::uint64_t total_bytes = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};

// What the caller asks to remove: an application id and the leftover paths chosen with it.
struct UninstallRequest {
  std::string app;
  std::vector<std::string> leftovers;
};

// JSON: "removed", "refused", "use_system_uninstaller", "use_package_manager".
enum class UninstallStatus { removed, refused, use_system_uninstaller, use_package_manager };
constexpr std::array<std::string_view, 4> json_names(UninstallStatus) {
  return {"removed", "refused", "use_system_uninstaller", "use_package_manager"};
}

// What one removal did.
struct UninstallReport {
  std::string app;
  UninstallStatus status = UninstallStatus::refused;
  std::optional<std::string> reason;   // a machine code ("not_found", "running", ...)
  std::optional<std::string> command;
  std::vector<std::string> removed;    // paths moved to the Recycle Bin, in the order moved
  std::vector<Failure> failures;
  std::uint64_t freed_bytes = 0;  // what a registered uninstaller removed from the disk
  std::uint64_t moved_bytes = 0;  // what went to the Recycle Bin (still on the disk)
};

void to_json(json::Value& json, const Leftover& leftover);
void to_json(json::Value& json, const AppInfo& app);
void to_json(json::Value& json, const AppsReport& report);
void to_json(json::Value& json, const UninstallReport& report);

// bytes + leftovers_bytes, wrapping as unsigned 64-bit arithmetic does.
std::uint64_t total_size(const AppInfo& app);

}  // namespace norvel::apps
