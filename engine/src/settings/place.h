// Setting places: the typed address of one system setting that the tweak engine reads and
// changes (a registry value, a service's start type, a scheduled task, a power setting, a macOS
// preference or launchd job, a GNOME setting, a Linux autostart entry). A place never holds the
// value; that is an Observed (settings/observed.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "env.h"
#include "json.h"

namespace norvel::settings {

// The registry root of a registry place. JSON "HKCU" or "HKLM".
enum class Hive { HKCU, HKLM };

constexpr std::array<std::string_view, 2> json_names(Hive) { return {"HKCU", "HKLM"}; }

// Reads a hive: the texts "HKCU" and "HKLM" exactly, or an object whose only key is one of them
// with null or an empty object as its value. Any other text fails with "unknown variant `x`,
// expected `HKCU` or `HKLM`"; an object with no key or several keys with "invalid value: map,
// expected map with a single key"; any other value with "invalid type: ..., expected string or
// map". The tweak catalogue reads the "hive" of its registry actions with this too.
Hive read_hive(const json::Reader& reader);

// A field of a record that holds a hive: `object.required<HiveField>("hive").hive`.
struct HiveField {
  Hive hive = Hive::HKCU;
  static HiveField read_json(const json::Reader& reader) { return {read_hive(reader)}; }
};

// The eight kinds of place, in this order (the order of the names in reading errors).
enum class Kind { registry, service, scheduled_task, power_setting, defaults, gsettings, launchd, autostart };

constexpr std::array<std::string_view, 8> json_names(Kind) {
  return {"registry", "service", "scheduled_task", "power_setting", "defaults", "gsettings", "launchd", "autostart"};
}

// One place. Every text is kept exactly as built or read (no trimming, no case folding); a bad
// text fails only in the backend that uses it. A plain value: copy and move it freely, across
// threads too.
class Location {
 public:
  struct Registry {
    Hive hive = Hive::HKCU;
    std::string key;   // below the root, backslash-separated: "Software\Microsoft\GameBar"
    std::string name;  // the value's name
    friend bool operator==(const Registry&, const Registry&) = default;
  };
  struct Service {
    std::string name;  // the service's key name: "DiagTrack"
    friend bool operator==(const Service&, const Service&) = default;
  };
  struct ScheduledTask {
    std::string path;  // the full task path: "\Microsoft\Windows\...\Consolidator"
    friend bool operator==(const ScheduledTask&, const ScheduledTask&) = default;
  };
  struct PowerSetting {
    std::string subgroup;  // GUID of the subgroup
    std::string setting;   // GUID of the setting
    friend bool operator==(const PowerSetting&, const PowerSetting&) = default;
  };
  struct Defaults {
    std::string domain;  // "NSGlobalDomain"
    std::string key;
    friend bool operator==(const Defaults&, const Defaults&) = default;
  };
  struct Gsettings {
    std::string schema;  // "org.gnome.desktop.interface"
    std::string key;     // "enable-animations"
    friend bool operator==(const Gsettings&, const Gsettings&) = default;
  };
  struct Launchd {
    std::string label;
    friend bool operator==(const Launchd&, const Launchd&) = default;
  };
  struct Autostart {
    std::string file;  // the file name of the .desktop entry
    friend bool operator==(const Autostart&, const Autostart&) = default;
  };

  // In the order of Kind.
  using Variant = std::variant<Registry, Service, ScheduledTask, PowerSetting, Defaults, Gsettings, Launchd, Autostart>;

  Location();  // a registry place with empty texts
  Location(Registry place) : place_(std::move(place)) {}
  Location(Service place) : place_(std::move(place)) {}
  Location(ScheduledTask place) : place_(std::move(place)) {}
  Location(PowerSetting place) : place_(std::move(place)) {}
  Location(Defaults place) : place_(std::move(place)) {}
  Location(Gsettings place) : place_(std::move(place)) {}
  Location(Launchd place) : place_(std::move(place)) {}
  Location(Autostart place) : place_(std::move(place)) {}

  Kind kind() const { return static_cast<Kind>(place_.index()); }
  // windows for registry, service, scheduled_task and power_setting; macos for defaults and
  // launchd; linux for gsettings and autostart.
  Platform platform() const;
  const Variant& place() const { return place_; }
  // The place of that kind, or nullptr.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&place_);
  }

  // Same kind and every field equal: texts byte for byte, hives by value.
  friend bool operator==(const Location&, const Location&) = default;

  // Reads a place from an object (the key "kind" anywhere among the fields; keys that are not a
  // field of the kind are ignored) or from an array (the kind, then the fields in order). Faults:
  // missing field `kind` (also for an empty array), an unknown kind name, duplicate field `x`, a
  // field that is no string, missing field `x` (the first in field order), a wrong array length.
  static Location read_json(const json::Reader& reader);

 private:
  Variant place_;
};

// {"kind": ..., then the kind's fields in order}, every field a JSON string.
void to_json(json::Value& json, const Location& location);

}  // namespace norvel::settings
