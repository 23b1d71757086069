// A machine probe that answers from its fields and records which facts were asked for.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/machine_probe.h"

namespace norvel::platform {

// A test fills the public fields, hands the object to the code under test and then reads asked()
// to see which facts were requested. Each override picks its preset answer and passes it through
// note, which logs the call's name before returning the answer. Questions about one named device
// look their answer up by that name first. The log is never cleared, so it covers the object's
// whole life, and it is appended to without a lock, so calls must not overlap between threads.
class FakeMachineProbe final : public MachineProbe {
 public:
  std::optional<std::string> windows;  // the PowerShell reply
  std::optional<std::string> version, model, battery, displays;  // the macOS tools
  std::optional<std::string> release, product, chassis, mount_table;
  // Nothing means the folder could not be listed; an empty vector means it was listed and had no
  // entries.
  std::optional<std::vector<std::string>> supplies, cards;
  // Keyed by device name, independently of the lists above: a name in `supplies` has no type until
  // supply_types holds it too. std::less<> lets find take a string_view without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> supply_types, supply_scopes, card_vendors, rotational_flags;
  std::set<std::string, std::less<>> block_devices;

  // The names of the calls made, in order ("windows_reply", "macos_displays", "mounts", ...).
  const std::vector<std::string>& asked() const { return asked_; }

  std::optional<std::string> windows_reply() const override { return note("windows_reply", windows); }
  std::optional<std::string> macos_version() const override { return note("macos_version", version); }
  std::optional<std::string> macos_model() const override { return note("macos_model", model); }
  std::optional<std::string> macos_battery() const override { return note("macos_battery", battery); }
  std::optional<std::string> macos_displays() const override { return note("macos_displays", displays); }
  std::optional<std::string> os_release() const override { return note("os_release", release); }
  std::optional<std::string> product_name() const override { return note("product_name", product); }
  std::optional<std::string> chassis_type() const override { return note("chassis_type", chassis); }
  std::optional<std::vector<std::string>> power_supplies() const override { return note("power_supplies", supplies); }
  std::optional<std::string> power_supply_type(std::string_view supply) const override {
    return note("power_supply_type", find(supply_types, supply));
  }
  std::optional<std::string> power_supply_scope(std::string_view supply) const override {
    return note("power_supply_scope", find(supply_scopes, supply));
  }
  std::optional<std::vector<std::string>> graphics_cards() const override { return note("graphics_cards", cards); }
  std::optional<std::string> card_vendor(std::string_view card) const override {
    return note("card_vendor", find(card_vendors, card));
  }
  std::optional<std::string> mounts() const override { return note("mounts", mount_table); }
  bool has_block_device(std::string_view disk) const override {
    // The log gets the method's name but not the disk, so asking about two disks leaves two equal
    // entries.
    return note("has_block_device", block_devices.find(disk) != block_devices.end());
  }
  std::optional<std::string> rotational(std::string_view disk) const override {
    return note("rotational", find(rotational_flags, disk));
  }

 private:
  // T is deduced from the answer, so one template serves the optionals and the bool. Taking it by
  // value leaves the preset field intact for repeated calls.
  template <class T>
  T note(const char* call, T answer) const {
    asked_.push_back(call);
    return answer;
  }
  static std::optional<std::string> find(const std::map<std::string, std::string, std::less<>>& map, std::string_view key) {
    const auto found = map.find(key);
    // A missing key reads like a missing file, while a key with an empty text still counts as an
    // answer.
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

  // Mutable because the interface's methods are const and still have to log.
  mutable std::vector<std::string> asked_;
};

}  // namespace norvel::platform
