// The run-time tweaks: the tweaks that are built while Norvel runs rather than read from the
// catalogue (a startup item's switch, a game's network priority), their ids, the places they write
// and the rules by which undo knows a journalled change as one of theirs. The startup switch, the
// network-priority switch and the tweak engine all ask here. Free functions without state; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "settings/place.h"

namespace norvel::tweaks {

// A startup item's switch is the tweak "startup:<item id>"; a game's network priority the tweak
// "qos:<executable lower-cased>". The journal keeps these ids, case counting.
inline constexpr std::string_view kStartupTweakPrefix = "startup:";
inline constexpr std::string_view kQosTweakPrefix = "qos:";

// "startup:" followed by the item's id as it is.
std::string startup_tweak_id(std::string_view item_id);
// "qos:" followed by the executable name lower-cased by the Unicode rules.
std::string qos_tweak_id(std::string_view executable);

// Explorer's approval lists of the startup entries, under HKCU or HKLM: kApprovedKey\<list>, the
// list kApprovedRun for the Run values and kApprovedStartupFolder for the Startup folder's files.
inline constexpr std::string_view kApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
inline constexpr std::string_view kApprovedRun = "Run";
inline constexpr std::string_view kApprovedStartupFolder = "StartupFolder";
// kApprovedKey, "\" and the list.
std::string approval_key(std::string_view list);

// A game's quality-of-service policy key under HKLM: this prefix followed by the executable's name
// as given.
inline constexpr std::string_view kQosPolicyPrefix = "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - ";
std::string qos_policy_key(std::string_view executable);

// Whether `name` can be the program of a game's network-priority policy: a plain file name ending
// in ".exe" (ASCII case ignored), with no "\" or "/", no wildcard ("*", "?"), no ":" and no control
// character. ("*" names every program.)
bool is_policy_program(std::string_view name);

// The executable whose network-priority policy the key is, when it is an HKLM policy key of this
// journal id (qos_tweak_id of the executable) and the executable a name is_policy_program
// accepts; else nothing.
std::optional<std::string> qos_executable(std::string_view tweak_id, const settings::Location::Registry& place);

// What the run-time tweaks say of undo writing a journalled place back.
enum class WriteBack {
  allowed,    // a place the id's run-time tweak writes
  refused,    // a place a game's entry does not write: it writes its own policy key and nothing else
  undecided,  // no run-time tweak's place: undo may write it back only if a tweak of its list writes it
};
// For a "startup:" id: allowed for an approval value (either hive, the Run or the StartupFolder
// list), a launchd job or an autostart entry. For a "qos:" id: allowed for the values of its own
// executable's policy key (qos_executable), refused for any other place. Otherwise undecided.
WriteBack runtime_write_back(std::string_view tweak_id, const settings::Location& location);

// Whether a journalled previous value is one the run-time tweak of the id could have found at the
// place: under a game's policy key an "Application Name" (in any letter case) must be a text
// naming the id's own executable, letter case aside. Every other value passes here (its form is
// the tweak engine's to check).
bool runtime_previous_fits(std::string_view tweak_id, const settings::Location& location, const json::Value& previous);

}  // namespace norvel::tweaks
