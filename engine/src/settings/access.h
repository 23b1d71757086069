// The system-access interface: the one way the tweak engine, the startup switch and game mode
// touch system settings (read a place, write a wanted value, restart a macOS process, restore
// points), and RealSystem, its live implementation. Places, observed values and access errors
// are in settings/place.h and settings/observed.h; the access error of a failed tool run in
// settings/tool_errors.h.
#pragma once

#include <memory>
#include <string>

#include "env.h"
#include "settings/observed.h"
#include "settings/place.h"
#include "settings/restore.h"
#include "settings/values.h"

namespace norvel::settings {

// Held through an owning pointer by its user. Every operation leaves the object unchanged.
class SystemAccess {
 public:
  virtual ~SystemAccess() = default;

  // The value at the place now: present (in the kind's shape), absent (the setting is not set),
  // or an error (Unsupported when the place does not exist here or belongs to another platform).
  virtual AccessResult<Observed> read(const Location& location) const = 0;
  // Puts the wanted value at the place; absent removes it where the kind allows.
  virtual AccessResult<void> write(const Location& location, const Observed& wanted) const = 0;
  // Restarts the macOS process; nothing elsewhere; never fails.
  virtual void relaunch(RelaunchApp app) const = 0;
  virtual restore::RestorePointReport create_restore_point(const std::string& description) const = 0;
  virtual restore::RestorePointList restore_points() const = 0;
  virtual restore::RestorePointReport enable_restore_points() const = 0;
};

// The live system of one platform: serves the places of that platform through their backends
// (registry values and services through the registry; scheduled tasks and power settings through
// schtasks, powercfg and PowerShell; defaults and launchctl on macOS; gsettings and the XDG
// autostart folders on Linux) and answers Unsupported for every other place without running
// anything. No state beyond the platform; any thread, several at once.
class RealSystem final : public SystemAccess {
 public:
  explicit RealSystem(Platform platform) : platform_(platform) {}

  Platform platform() const { return platform_; }

  AccessResult<Observed> read(const Location& location) const override;
  AccessResult<void> write(const Location& location, const Observed& wanted) const override;
  // macOS: runs "/usr/bin/killall" with the process name and ignores every outcome.
  void relaunch(RelaunchApp app) const override;
  restore::RestorePointReport create_restore_point(const std::string& description) const override;
  restore::RestorePointList restore_points() const override;
  restore::RestorePointReport enable_restore_points() const override;

 private:
  Platform platform_;
};

}  // namespace norvel::settings
