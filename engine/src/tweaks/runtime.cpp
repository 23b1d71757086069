// The run-time tweaks' ids, places and write-back rules.
#include "tweaks/runtime.h"

#include "settings/values.h"
#include "text.h"

namespace norvel::tweaks {

std::string startup_tweak_id(std::string_view item_id) { return std::string(kStartupTweakPrefix) + std::string(item_id); }

std::string qos_tweak_id(std::string_view executable) { return std::string(kQosTweakPrefix) + lower_case(executable); }

std::string approval_key(std::string_view list) { return std::string(kApprovedKey) + "\\" + std::string(list); }

std::string qos_policy_key(std::string_view executable) { return std::string(kQosPolicyPrefix) + std::string(executable); }

bool is_policy_program(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == '*' || c == '?' || c == ':') return false;
  }
  return name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".exe";
}

std::optional<std::string> qos_executable(std::string_view tweak_id, const settings::Location::Registry& place) {
  if (place.hive != settings::Hive::HKLM || !place.key.starts_with(kQosPolicyPrefix)) return std::nullopt;
  std::string executable = place.key.substr(kQosPolicyPrefix.size());
  if (!is_policy_program(executable) || qos_tweak_id(executable) != tweak_id) return std::nullopt;
  return executable;
}

WriteBack runtime_write_back(std::string_view tweak_id, const settings::Location& location) {
  using settings::Location;
  const auto* registry = location.as<Location::Registry>();
  if (tweak_id.starts_with(kQosTweakPrefix)) {
    return registry && qos_executable(tweak_id, *registry) ? WriteBack::allowed : WriteBack::refused;
  }
  if (!tweak_id.starts_with(kStartupTweakPrefix)) return WriteBack::undecided;
  if (location.as<Location::Launchd>() || location.as<Location::Autostart>()) return WriteBack::allowed;
  if (registry && (registry->key == approval_key(kApprovedRun) || registry->key == approval_key(kApprovedStartupFolder))) {
    return WriteBack::allowed;
  }
  return WriteBack::undecided;
}

bool runtime_previous_fits(std::string_view tweak_id, const settings::Location& location, const json::Value& previous) {
  // A game's policy names the game's own program, or nothing before the switch first wrote it:
  // any other name ("*" names every program) is no value the switch could have found under the
  // game's key, which only Norvel writes. Registry value names ignore letter case.
  const auto* registry = location.as<settings::Location::Registry>();
  if (!tweak_id.starts_with(kQosTweakPrefix) || !registry ||
      !ascii_equal_ignoring_case(registry->name, "Application Name")) {
    return true;
  }
  const std::optional<std::string> executable = qos_executable(tweak_id, *registry);
  Result<settings::RegValue> name = settings::RegValue::from_value(previous);
  return executable && name && name->type == settings::RegValue::Type::string &&
         lower_case(name->text) == lower_case(*executable);
}

}  // namespace norvel::tweaks
