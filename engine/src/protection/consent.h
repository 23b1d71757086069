// Which apps the capability consent store records for the camera, microphone, location and screen
// capture. There is no consent store outside Windows. Runs on the calling thread, keeps nothing
// between calls and never fails: a store that cannot be read gives an absent list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "json.h"

namespace norvel::protection {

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

}  // namespace norvel::protection
