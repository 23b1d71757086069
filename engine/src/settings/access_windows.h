// The Windows backends of the system-access layer. Registry places are one registry value each, and
// a service's start type is kept in its Services key ("Start" and "DelayedAutostart"; the service
// manager is never called): both go through platform::registry(), so tests use the fake registry.
// Scheduled tasks (state read by a PowerShell script, switched with schtasks.exe) and power
// settings of the active scheme (powercfg.exe) go through console tools; each step stops at its
// first failure and undoes nothing (the tweak engine restores earlier values). Any thread; keys
// are opened per call; blocks while a tool runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/observed.h"
#include "settings/place.h"

namespace norvel::settings::windows {

// --- Registry values and service start types ---

// Present with the RegValue JSON of the value; absent when the key or value is missing or cannot
// be opened (reads never report denial). REG_NONE, REG_DWORD_BIG_ENDIAN, REG_LINK, the resource
// types and a REG_DWORD under 4 bytes or REG_QWORD under 8 fail with "tipo de registro no
// compatible: " and the type's name.
AccessResult<Observed> read_value(Hive hive, const std::string& key, const std::string& name);
// Absent deletes the value (a missing key or value is success); present writes the RegValue
// (creating the key), replacing any earlier value of any type. A wanted value that is not a
// RegValue fails with the reader's text and touches nothing.
AccessResult<void> write_value(Hive hive, const std::string& key, const std::string& name, const Observed& wanted);

// Present {"start": "automatic" | "automatic_delayed" | "manual" | "disabled"}; Unsupported for a
// missing service, a missing or malformed Start, or a boot or system start.
AccessResult<Observed> read_service(const std::string& name);
// Sets Start, then DelayedAutostart (always, 0 included), in an existing service key only.
// Absent fails with "un servicio no se puede quitar".
AccessResult<void> write_service(const std::string& name, const Observed& wanted);

// A registry failure as an access error: permission denied becomes Denied, anything else Failed
// with the system's text.
AccessError io_error(const platform::OsError& error);

// "SYSTEM\CurrentControlSet\Services\" followed by the name.
std::string service_key(std::string_view name);

// --- Scheduled tasks and power settings ---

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
