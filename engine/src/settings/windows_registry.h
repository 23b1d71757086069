// The Windows registry backend of the system-access layer: one registry value per registry place,
// and a service's start type kept in its Services key ("Start" and "DelayedAutostart"; the
// service manager is never called). Everything goes through platform::registry(), so tests use
// the fake registry. Any thread; keys are opened per call.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/observed.h"
#include "settings/place.h"

namespace norvel::settings::windows {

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

}  // namespace norvel::settings::windows
