// What the startup tests share: the two hives, the approval lists' keys and registry values by
// type, for the Run keys and Startup folder of the fake registry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apps/startup.h"
#include "platform/registry.h"
#include "tweaks/runtime.h"

namespace norvel::apps::startup_testing {

inline constexpr platform::RegistryHive HKCU = platform::RegistryHive::current_user;
inline constexpr platform::RegistryHive HKLM = platform::RegistryHive::local_machine;
inline const std::string kApprovedRun = std::string(tweaks::kApprovedKey) + "\\Run";
inline const std::string kApprovedFolder = std::string(tweaks::kApprovedKey) + "\\StartupFolder";

inline platform::RegistryValue text_value(const std::string& text) {
  return {platform::registry_type::string, platform::string_bytes(text)};
}
inline platform::RegistryValue binary(std::vector<std::uint8_t> bytes) {
  return {platform::registry_type::binary, std::move(bytes)};
}

}  // namespace norvel::apps::startup_testing
