// Tweak actions: one typed change of one system setting (which setting, and the value it is to hold),
// read from the catalogue, written into status rows, and turned into the place and wanted value
// that the system-access layer reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "json.h"
#include "settings/observed.h"
#include "settings/place.h"
#include "settings/values.h"

namespace norvel::tweaks {

class Action {
 public:
  // The registry value `name` under `key` (backslash-separated, below the root); no value: delete it.
  struct Registry {
    settings::Hive hive = settings::Hive::HKCU;
    std::string key;
    std::string name;
    std::optional<settings::RegValue> value;
    friend bool operator==(const Registry&, const Registry&) = default;
  };
  // The start type of a service.
  struct Service {
    std::string name;
    settings::ServiceStart start = settings::ServiceStart::automatic;
    friend bool operator==(const Service&, const Service&) = default;
  };
  // Whether the scheduled task at `path` ("\Folder\Name") is enabled.
  struct ScheduledTask {
    std::string path;
    bool enabled = false;
    friend bool operator==(const ScheduledTask&, const ScheduledTask&) = default;
  };
  // The AC and DC value indexes of one setting of the active power plan.
  struct PowerSetting {
    std::string subgroup;
    std::string setting;
    std::uint32_t ac = 0;
    std::uint32_t dc = 0;
    friend bool operator==(const PowerSetting&, const PowerSetting&) = default;
  };
  // One key of a macOS preferences domain; no value: delete it.
  struct Defaults {
    std::string domain;
    std::string key;
    std::optional<settings::PrefValue> value;
    friend bool operator==(const Defaults&, const Defaults&) = default;
  };
  // One key of a GNOME settings schema; `value` is GVariant text as gsettings prints it ("false").
  struct Gsettings {
    std::string schema;
    std::string key;
    std::string value;
    friend bool operator==(const Gsettings&, const Gsettings&) = default;
  };
  // Whether a launchd job is enabled (built only by the startup-item switch).
  struct Launchd {
    std::string label;
    bool enabled = false;
    friend bool operator==(const Launchd&, const Launchd&) = default;
  };
  // Whether an autostart desktop entry is enabled (built only by the startup-item switch).
  struct Autostart {
    std::string file;
    bool enabled = false;
    friend bool operator==(const Autostart&, const Autostart&) = default;
  };

  // In the order of the tags: "registry", "service", "scheduled_task", "power_setting", "defaults",
  // "gsettings", "launchd", "autostart".
  using Variant = std::variant<Registry, Service, ScheduledTask, PowerSetting, Defaults, Gsettings, Launchd, Autostart>;

  Action();  // a registry action with empty texts and no value
  template <class Kind>
    requires std::is_constructible_v<Variant, Kind>
  Action(Kind kind) : action_(std::move(kind)) {}

  const Variant& kind() const { return action_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&action_);
  }
  // "registry", "service", ...
  std::string_view tag() const;

  // The place this action touches and the value it wants there: the registry value's JSON value (or
  // absent), {"start": ...}, {"enabled": ...}, {"ac": ..., "dc": ...}, the preference's JSON value (or
  // absent), the gsettings text as a JSON string. Reads nothing.
  std::pair<settings::Location, settings::Observed> target() const;

  friend bool operator==(const Action&, const Action&) = default;

  // Reads an action from an object whose "kind" may stand anywhere (the other keys are examined
  // once the object has closed; keys of no field of the kind are skipped) or from an array [tag,
  // fields...]. The first fault ends the reading: "missing field `kind`", "duplicate field `kind`",
  // "unknown variant `x`, expected one of ...", a field's type or range fault, "duplicate field
  // `x`", "missing field `x`", "invalid length ...".
  static Action read_json(const json::Reader& reader);

 private:
  Variant action_;
};

// {"kind": tag, then every field in order}; an absent value is written as null.
void to_json(json::Value& j, const Action& action);

}  // namespace norvel::tweaks
