// The macOS backends of the system-access layer: preferences through "/usr/bin/defaults" (a
// domain exported as an XML property list) and the enabled state of launchd jobs through
// "/bin/launchctl" in the user's GUI domain. Any thread; blocks while a tool runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/observed.h"
#include "settings/values.h"

namespace norvel::settings {

// True when a line of launchctl's print-disabled listing that begins with the label in double
// quotes ends (after its last "=>") in exactly "true" or "disabled".
bool launchd_disabled(std::string_view listing, std::string_view label);

namespace macos {

// Present with the PrefValue JSON of the key (bool, int, float, string); absent when the domain
// or key does not exist; Failed for an unreadable property list or a value that is no simple type
// ("el valor de <key> no es un tipo simple").
AccessResult<Observed> read(const std::string& domain, const std::string& key);
// Absent deletes the key (a key already gone is success); present writes the PrefValue with its
// type flag.
AccessResult<void> write(const std::string& domain, const std::string& key, const Observed& wanted);

// Present {"enabled": ...}; a label the listing does not mention is enabled.
AccessResult<Observed> read_launchd(const std::string& label);
// launchctl enable|disable gui/<uid>/<label>.
AccessResult<void> write_launchd(const std::string& label, const Observed& wanted);

// The value text of a preference as defaults write takes it: "true"/"false", a decimal integer,
// the shortest decimal that reads back to the same float (no exponent; no point for a whole
// number), the string unchanged.
std::string value_text(const PrefValue& value);

// The value of `key` in the top dictionary of an XML property list: nothing when the top value
// is no dictionary or lacks the key; an error text when the list cannot be read.
struct PlistEntry {
  enum class Type { missing, boolean, integer, real, string, other };
  Type type = Type::missing;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};
Result<PlistEntry> plist_entry(std::string_view xml, std::string_view key);

}  // namespace macos

}  // namespace norvel::settings
