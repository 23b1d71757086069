// RealSystem: each place to the backend of its kind, restore points to the restore module.
#include "settings/access.h"

#include "settings/access_linux.h"
#include "settings/access_macos.h"
#include "settings/access_windows.h"
#include "platform/tools.h"

namespace norvel::settings {

// The platform is compared before the place is opened, so a registry place asked of a Linux
// RealSystem ends here and no backend is called.
AccessResult<Observed> RealSystem::read(const Location& location) const {
  if (location.platform() != platform_) return AccessError::unsupported();
  // The place's type picks the backend at compile time. The branches must stay `if constexpr`:
  // each place type has its own fields, and a plain `if` would have to compile `place.hive` for a
  // service too. The last `else` takes whatever type is not named above it, so a new kind of place
  // needs its own branch here and in write.
  return std::visit(
      [](const auto& place) -> AccessResult<Observed> {
        using T = std::decay_t<decltype(place)>;
        // T is the bare type: `place` is a const reference, and without the decay no comparison
        // would match.
        if constexpr (std::is_same_v<T, Location::Registry>) return windows::read_value(place.hive, place.key, place.name);
        else if constexpr (std::is_same_v<T, Location::Service>) return windows::read_service(place.name);
        else if constexpr (std::is_same_v<T, Location::ScheduledTask>) return windows::read_task(place.path);
        else if constexpr (std::is_same_v<T, Location::PowerSetting>) return windows::read_power(place.subgroup, place.setting);
        else if constexpr (std::is_same_v<T, Location::Defaults>) return macos::read(place.domain, place.key);
        else if constexpr (std::is_same_v<T, Location::Gsettings>) return linux::read(place.schema, place.key);
        else if constexpr (std::is_same_v<T, Location::Launchd>) return macos::read_launchd(place.label);
        else return linux::read_autostart(place.file);
      },
      location.place());
}

// Pairs each kind of place with the same backend family as read, so that a value read from a place
// can be handed back to it; keep the two chains in step.
AccessResult<void> RealSystem::write(const Location& location, const Observed& wanted) const {
  if (location.platform() != platform_) return AccessError::unsupported();
  return std::visit(
      [&](const auto& place) -> AccessResult<void> {
        using T = std::decay_t<decltype(place)>;
        // `wanted` goes on unexamined, and the backend decides what absent means: a gsettings key
        // is reset, an autostart entry is switched off.
        if constexpr (std::is_same_v<T, Location::Registry>) return windows::write_value(place.hive, place.key, place.name, wanted);
        else if constexpr (std::is_same_v<T, Location::Service>) return windows::write_service(place.name, wanted);
        else if constexpr (std::is_same_v<T, Location::ScheduledTask>) return windows::write_task(place.path, wanted);
        else if constexpr (std::is_same_v<T, Location::PowerSetting>) return windows::write_power(place.subgroup, place.setting, wanted);
        else if constexpr (std::is_same_v<T, Location::Defaults>) return macos::write(place.domain, place.key, wanted);
        else if constexpr (std::is_same_v<T, Location::Gsettings>) return linux::write(place.schema, place.key, wanted);
        else if constexpr (std::is_same_v<T, Location::Launchd>) return macos::write_launchd(place.label, wanted);
        else return linux::write_autostart(place.file, wanted);
      },
      location.place());
}

void RealSystem::relaunch(RelaunchApp app) const {
  if (platform_ != Platform::macos) return;
  // The full path keeps the search path out of the choice of program, and the process name travels
  // as one argument of its own.
  auto ran = platform::run("/usr/bin/killall", {std::string(json::text(app))});
  (void)ran;  // a process that is not running, or no killall at all, changes nothing
}

// Unlike read and write, the restore calls make no platform check here; they pass platform_ on and
// leave the answer to the restore module.
restore::RestorePointReport RealSystem::create_restore_point(const std::string& description) const {
  return restore::create(platform_, description);
}

restore::RestorePointList RealSystem::restore_points() const { return restore::list(platform_); }

// const speaks only for this object, which holds nothing but its platform; the call may still
// change the system.
restore::RestorePointReport RealSystem::enable_restore_points() const { return restore::enable(platform_); }

}  // namespace norvel::settings
