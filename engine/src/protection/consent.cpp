// The consent store's apps for the camera, the microphone, location and screen capture.
#include "protection/consent.h"

#include <algorithm>
#include <utility>

#include "platform/registry.h"
#include "text.h"

namespace norvel::protection {
namespace {

// Builds display names for the apps found under each capability's registry key of the current
// user, one group per capability. The permissions function walks the capability table in order,
// takes Store apps from the direct subkeys and desktop programs from the NonPackaged subkey, and
// turns each key name into a short name. The names then pass through sorted_unique, and a group is
// added only if some are left.
struct Capability {
  std::string_view service, title, settings_url;
};
constexpr Capability kCapabilities[] = {
    {"webcam", "Cámara", "ms-settings:privacy-webcam"},
    {"microphone", "Micrófono", "ms-settings:privacy-microphone"},
    {"location", "Ubicación", "ms-settings:privacy-location"},
    {"graphicsCaptureProgrammatic", "Captura de pantalla", "ms-settings:privacy-graphicsCaptureProgrammatic"},
};
constexpr std::string_view kConsentStore = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// A desktop app's name: the file stem of its program path, written with "#" for each backslash.
std::string desktop_app_name(std::string name) {
  // Must come before the search for the last separator, because the key name holds no backslashes
  // until then: "C:#Tools#app.exe" becomes "C:\Tools\app.exe" and ends as "app".
  std::replace(name.begin(), name.end(), '#', '\\');
  const std::size_t slash = name.find_last_of("\\/");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  // A path that ends in a separator has no file part, so the whole path is returned instead of an
  // empty name.
  if (file.empty()) return name;
  const std::size_t dot = file.rfind('.');
  // A dot in first place does not start an extension: ".tool" stays whole, while "a.b.exe" gives
  // "a.b".
  if (dot == std::string::npos || dot == 0 || file == "..") return file;
  return file.substr(0, dot);
}

// A Store app's name: the package name before the first "_", after its last ".".
std::string packaged_app_name(const std::string& family) {
  // Without a "_" the search gives npos and substr keeps the whole text. "Vendor.Camera_abc"
  // becomes "Vendor.Camera" here and "Camera" below.
  std::string name = family.substr(0, family.find('_'));
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  // std::move is only a cast at this point; the text is moved inside emplace_back, after
  // lower_case has read it.
  for (std::string& name : names) keyed.emplace_back(lower_case(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : keyed) {
    // Comparing with the last kept name is enough because sorting has made equal names neighbours.
    // The sort is stable, so the spelling met first wins.
    if (!out.empty() && ascii_equal_ignoring_case(out.back(), name)) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

void to_json(json::Value& json, const PermissionGroup& group) {
  json = {
      {"service", group.service}, {"title", group.title}, {"apps", group.apps}, {"settings_url", group.settings_url}};
}

std::optional<std::vector<PermissionGroup>> permissions(const Env& env) {
  if (env.platform != Platform::windows) return std::nullopt;
  using platform::RegistryAccess;
  using platform::RegistryHive;
  platform::Registry& registry = platform::registry();
  // Opened only to learn whether the store can be read; the subkeys are listed separately below.
  if (!registry.open_key(RegistryHive::current_user, kConsentStore, RegistryAccess::read)) return std::nullopt;
  std::vector<PermissionGroup> groups;
  for (const Capability& capability : kCapabilities) {
    const std::string key = std::string(kConsentStore) + "\\" + std::string(capability.service);
    auto entries = registry.subkeys(RegistryHive::current_user, key);
    if (!entries) continue;
    std::vector<std::string> names;
    for (const std::string& entry : *entries) {
      // NonPackaged is a container with one subkey per desktop program, so it is listed one level
      // deeper and never taken for an app.
      if (entry == "NonPackaged") {
        auto programs = registry.subkeys(RegistryHive::current_user, key + "\\NonPackaged");
        if (!programs) continue;
        for (const std::string& program : *programs) names.push_back(desktop_app_name(program));
        continue;
      }
      auto value = registry.read_value(RegistryHive::current_user, key + "\\" + entry, "Value");
      // Only string data may reach decode_string; an entry with a missing value or another type is
      // passed over.
      if (!value || (value->type != platform::registry_type::string &&
                     value->type != platform::registry_type::expand_string)) {
        continue;
      }
      if (platform::decode_string(value->bytes) == "Allow") names.push_back(packaged_app_name(entry));
    }
    names = sorted_unique(std::move(names));
    // When no capability has apps the result is an empty list, which callers can tell from the
    // absent list of an unreadable store.
    if (names.empty()) continue;
    groups.push_back({std::string(capability.service), std::string(capability.title), std::move(names),
                      std::string(capability.settings_url)});
  }
  return groups;
}

}  // namespace norvel::protection
