// What the startup tests share: the two hives, the approval lists' keys and registry values by
// type, for the Run keys and Startup folder of the fake registry; the items the switching tests
// build, and the look-up of a listed item by its id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// An item the listing lets the user switch; the item of a file also has the file as its path.
inline StartupItem switchable(std::string id, std::string name, StartupLocation location) {
  StartupItem item;
  item.id = std::move(id);
  item.name = std::move(name);
  item.location = location;
  item.toggleable = true;
  return item;
}
inline StartupItem switchable_file(std::string path, std::string name, StartupLocation location) {
  StartupItem item = switchable(std::move(path), std::move(name), location);
  item.path = item.id;
  return item;
}
// The current user's Run value "Updater".
inline StartupItem updater_run() {
  return switchable("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater", "Updater",
                    StartupLocation::registry_user_run);
}

// The listed item of that id, or null.
inline const StartupItem* find(const std::vector<StartupItem>& items, std::string_view id) {
  for (const StartupItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

}  // namespace norvel::apps::startup_testing
