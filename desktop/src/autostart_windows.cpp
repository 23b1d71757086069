// Start at login on Windows: the value "Norvel" of the current user's Run key, the program's path
// in quotes.
#include "autostart.h"

#include <string>

#include "apps/startup.h"
#include "folders.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace norvel::autostart {
namespace {

// Turns start at login on and off through one value under the current user's Run key. The three
// functions agree only because they use the same hive, key and value name, so a change to one of
// these in a single function would hide the entry from the others. A missing value is a normal
// state here and not an error.
const std::string kRunValueName(folders::kProductName);

}  // namespace

Result<bool> is_enabled() {
  auto value =
      platform::registry().read_value(platform::RegistryHive::current_user, apps::windows::kRunKey, kRunValueName);
  // The presence of the value decides; its text is not compared with program().
  if (value) return true;
  if (value.error().kind == platform::ErrorKind::not_found) return false;
  return platform::to_result(value.error());
}

Result<void> enable() {
  auto exe = program();
  if (!exe) return Error{exe.error()};
  // The quotes keep a path with spaces together, as in "C:\Program Files\a.exe".
  platform::RegistryValue value{platform::registry_type::string, platform::string_bytes("\"" + *exe + "\"")};
  auto written = platform::registry().write_value(platform::RegistryHive::current_user, apps::windows::kRunKey,
                                                  kRunValueName, value);
  return platform::to_result(written);
}

Result<void> disable() {
  auto removed =
      platform::registry().delete_value(platform::RegistryHive::current_user, apps::windows::kRunKey, kRunValueName);
  // Removing an absent value counts as success, so a second disable gives the same result.
  if (!removed && removed.error().kind != platform::ErrorKind::not_found) return platform::to_result(removed.error());
  return success();
}

}  // namespace norvel::autostart
