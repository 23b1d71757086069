// The Windows backends reached through console tools: scheduled tasks (state read by a PowerShell
// script, switched with schtasks.exe) and power settings of the active scheme (powercfg.exe). Each
// step stops at its first failure and undoes nothing (the tweak engine restores earlier values).
// Any thread; blocks while a tool runs.
#pragma once

#include <string>
#include <string_view>

#include "settings/observed.h"

namespace norvel::settings::windows {

// The task-state script for a task path (folder and name split at the last backslash; a path
// without one lies in the root folder "\").
std::string task_script(std::string_view path);

// Present {"enabled": false} when the script answers exactly "Disabled", {"enabled": true} for any
// other answer; Unsupported for "MISSING"; an empty answer is the run's failure.
AccessResult<Observed> read_task(const std::string& path);
// schtasks.exe /Change /TN <path> /Enable when the wanted "enabled" is the JSON true, else /Disable.
AccessResult<void> write_task(const std::string& path, const Observed& wanted);

// Present {"ac": n, "dc": n}: the last two hexadecimal "0x" tokens of powercfg /query. Unsupported
// when powercfg fails or prints fewer than two.
AccessResult<Observed> read_power(const std::string& subgroup, const std::string& setting);
// /setacvalueindex, /setdcvalueindex, then /setactive SCHEME_CURRENT, stopping at the first
// failure. Absent fails with "un ajuste de energía no se puede quitar"; "ac" or "dc" that is no
// whole number of zero or more with "valor de energía no válido"; in both cases nothing runs.
AccessResult<void> write_power(const std::string& subgroup, const std::string& setting, const Observed& wanted);

}  // namespace norvel::settings::windows
