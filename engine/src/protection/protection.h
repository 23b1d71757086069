// The protection check: the state of six Windows defences read by one PowerShell probe, the
// startup entries whose program is missing, hidden or unsigned, and which apps the capability
// consent store records for the camera, microphone, location and screen capture. Outside Windows
// the six defences are not there to read: each is "unknown" with a detail that says it is a
// Windows defence; startup entries can be missing or hidden (never unsigned: the system has no
// signature check), and there is no consent store.
// Every function runs on the calling thread (a job of the blocking pool), keeps nothing between
// calls and never fails: what cannot be read becomes an "unknown" state or an absent list.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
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
// Runs the probe through PowerShell on Windows and judges its output. Elsewhere runs nothing: the
// six items keep their titles and links, every state is "unknown" and every detail says that it is
// a Windows defence not checked there.
std::vector<SecurityItem> checks(const Env& env);

// The risks of one startup entry's command line (program and arguments), in this order and at
// most: "missing_program" (alone), "hidden_location", "unsigned" (Windows only).
std::vector<std::string> risks(const Env& env, const std::optional<std::string>& command);
// The path lies in a temporary, recycle-bin, hidden or dot-named folder, or is itself hidden.
bool hidden_location(const Env& env, const std::filesystem::path& path);
// One of the folders above the file has a dot name other than the known tool folders (".local",
// ".cargo", ...). The file's own name is never looked at.
bool dot_folder(std::string_view path);
// The file lies under the Windows folder, or its signature verifies.
bool is_signed(const Env& env, const std::filesystem::path& path);

// The apps the consent store records for one device.
struct PermissionGroup {
  std::string service;  // the capability, also the registry subkey name
  std::string title;
  std::vector<std::string> apps;  // sorted, without duplicates, never empty
  std::string settings_url;
};
void to_json(json::Value& json, const PermissionGroup& group);
// The groups in the order webcam, microphone, location, screen capture; nothing when the consent
// store cannot be opened (always so off Windows).
std::optional<std::vector<PermissionGroup>> permissions(const Env& env);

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
