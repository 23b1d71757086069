// The run-time tweaks: their ids and places as the registry and the journal spell them, the check
// of a policy's program name, and the rules by which undo knows their journalled changes.
#include "tweaks/runtime.h"

#include <gtest/gtest.h>

#include "settings/values.h"

namespace norvel::tweaks {
namespace {

using settings::Hive;
using settings::Location;
using settings::RegValue;

// Both approval keys stand without a hive, because Location::Registry carries the hive as its own
// field. That lets the write-back cases put the same key under HKCU and HKLM.
const std::string kRuntimeApprovedRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::string kRuntimeApprovedFolder =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";
// The last component is "Norvel - " followed by the program's file name. The tests below append
// "\\Deeper" to it to get a key that starts the same but is no longer the policy itself.
const std::string kRuntimeGamePolicy = "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - Game.exe";

// A startup id is the prefix "startup:" plus the item's place, byte for byte, so upper-case
// letters, backslashes and slashes survive. A game's id is "qos:" plus the program name in lower
// case, so two spellings of one program share an id.
TEST(RuntimeTweakIds, AsTheJournalKeepsThem) {
  EXPECT_EQ(startup_tweak_id("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater"),
            "startup:HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater");
  EXPECT_EQ(startup_tweak_id("/home/ana/.config/autostart/Sync.desktop"), "startup:/home/ana/.config/autostart/Sync.desktop");
  // A game's id lower-cases by the Unicode rules.
  EXPECT_EQ(qos_tweak_id("ÉLITE.EXE"), "qos:élite.exe");
  EXPECT_EQ(qos_tweak_id("cs2.exe"), "qos:cs2.exe");
}

// The approval keys differ in their last component, which comes from the list name passed in. The
// policy key keeps the program's own letters, unlike the id, so "Game.exe" is not lower-cased
// here.
TEST(RuntimeTweakPlaces, AsTheRegistrySpellsThem) {
  EXPECT_EQ(approval_key(kApprovedRun), kRuntimeApprovedRun);
  EXPECT_EQ(approval_key(kApprovedStartupFolder), kRuntimeApprovedFolder);
  EXPECT_EQ(qos_policy_key("Game.exe"), kRuntimeGamePolicy);
}

// An accepted name is a bare file name: something before an .exe ending in either case, with no
// wildcard, path separator, colon or control character. Blanks and accented letters are allowed.
// The name becomes a component of a registry key, where a backslash would start a deeper key.
TEST(RuntimePolicyProgram, Checked) {
  struct Case {
    const char* what;
    std::string name;
    bool accepted;
  };
  // The NUL case passes the length 9 explicitly (four letters, the NUL, four more characters).
  // Built from the bare literal, the string would end at the NUL and be "game", which is refused
  // for its missing extension and would not test the NUL at all.
  const Case cases[] = {
      {"a plain name", "Game.exe", true},
      {"the extension in capitals", "CS2.EXE", true},
      {"blanks and accents", "Mi Juego é.exe", true},
      {"empty", "", false},
      {"a wildcard", "*", false},
      {"a wildcard with the extension", "*.exe", false},
      {"a question mark", "gam?.exe", false},
      {"a backslash", "Games\\game.exe", false},
      {"a slash", "bin/game.exe", false},
      {"a drive", "C:game.exe", false},
      {"a control character", std::string("game\n.exe"), false},
      {"a delete character", std::string("game\x7f.exe"), false},
      {"a NUL", std::string("game\0.exe", 9), false},
      {"no extension", "game", false},
      {"another extension", "game.bat", false},
      {"only the extension", ".exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_policy_program(c.name), c.accepted);
  }
}

// The program is read back from the key, and it is given only when its lower-cased form makes up
// the id. So "Norvel - GAME.EXE" under "qos:game.exe" yields "GAME.EXE", in the key's spelling and
// not the id's.
TEST(RuntimeQosExecutable, OnlyTheIdsOwnPolicyKey) {
  struct Case {
    const char* what;
    std::string id;
    Location::Registry place;
    // Holds nullopt where the id and the place do not belong together.
    std::optional<std::string> executable;
  };
  // Apart from the two accepted rows, each row spoils one thing: the id's letters, the id's
  // program, the hive, the depth of the key, the program name or the "Norvel - " prefix. The
  // wildcard row matches its id exactly and still yields nothing, since "*" is no acceptable
  // program name.
  const Case cases[] = {
      {"the game's key", "qos:game.exe", {Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"}, "Game.exe"},
      {"the game's key named in other letters", "qos:game.exe",
       {Hive::HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - GAME.EXE", "Version"}, "GAME.EXE"},
      {"an id that is not lower-cased", "qos:Game.exe", {Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"}, std::nullopt},
      {"another game's key", "qos:other.exe", {Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"}, std::nullopt},
      {"the user's hive", "qos:game.exe", {Hive::HKCU, kRuntimeGamePolicy, "DSCP Value"}, std::nullopt},
      {"a key below the game's", "qos:game.exe", {Hive::HKLM, kRuntimeGamePolicy + "\\Deeper", "DSCP Value"}, std::nullopt},
      {"a policy for every program", "qos:*",
       {Hive::HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - *", "DSCP Value"}, std::nullopt},
      {"another policy folder", "qos:game.exe",
       {Hive::HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Game.exe", "DSCP Value"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qos_executable(c.id, c.place), c.executable);
  }
}

// The two families answer differently for a place that is not theirs. A startup id gets undecided
// there, while a game's id gets refused, whatever kind of location it is. An id with neither
// prefix gets undecided even at a place a run-time tweak would own.
TEST(RuntimeWriteBack, EachRunTimeTweakItsOwnPlaces) {
  struct Case {
    const char* what;
    std::string id;
    Location location;
    WriteBack expected;
  };
  // The prefix is compared with its letters as they stand, so "STARTUP:run" counts as no startup
  // id and its launchd job is left undecided, though "startup:agent" is allowed the same job. Run
  // approvals are allowed in both hives, but the "Run32" list and the Run key itself are not among
  // the startup places.
  const Case cases[] = {
      {"a user Run item's approval", "startup:run", Location::Registry{Hive::HKCU, kRuntimeApprovedRun, "App"},
       WriteBack::allowed},
      {"a machine Run item's approval", "startup:run", Location::Registry{Hive::HKLM, kRuntimeApprovedRun, "App"},
       WriteBack::allowed},
      {"a Startup folder file's approval", "startup:lnk",
       Location::Registry{Hive::HKCU, kRuntimeApprovedFolder, "App.lnk"}, WriteBack::allowed},
      {"a launchd job", "startup:agent", Location::Launchd{"com.example.sync"}, WriteBack::allowed},
      {"an autostart entry", "startup:/a/x.desktop", Location::Autostart{"x.desktop"}, WriteBack::allowed},
      {"another approval list", "startup:run",
       Location::Registry{Hive::HKCU, approval_key("Run32"), "App"}, WriteBack::undecided},
      {"a Run value itself", "startup:run",
       Location::Registry{Hive::HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "App"}, WriteBack::undecided},
      {"a service under a startup id", "startup:run", Location::Service{"DiagTrack"}, WriteBack::undecided},
      {"a game's own policy", "qos:game.exe", Location::Registry{Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"},
       WriteBack::allowed},
      {"another game's policy", "qos:other.exe", Location::Registry{Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"},
       WriteBack::refused},
      {"a key below the game's policy", "qos:game.exe",
       Location::Registry{Hive::HKLM, kRuntimeGamePolicy + "\\Deeper", "DSCP Value"}, WriteBack::refused},
      {"an approval value under a game's id", "qos:game.exe",
       Location::Registry{Hive::HKCU, kRuntimeApprovedRun, "App"}, WriteBack::refused},
      {"a service under a game's id", "qos:game.exe", Location::Service{"DiagTrack"}, WriteBack::refused},
      {"an approval value under a catalogue id", "win.startup",
       Location::Registry{Hive::HKCU, kRuntimeApprovedRun, "App"}, WriteBack::undecided},
      {"a game's policy under a catalogue id", "win.network.qos_marking",
       Location::Registry{Hive::HKLM, kRuntimeGamePolicy, "DSCP Value"}, WriteBack::undecided},
      {"an id in other letters", "STARTUP:run", Location::Launchd{"com.example.sync"}, WriteBack::undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runtime_write_back(c.id, c.location), c.expected);
  }
}

// Guards the value that undo would put back. Under a game's id, "Application Name" may only return
// to that game's program, compared without regard to letter case. A previous "*" would turn a
// policy for one game into a policy for every program.
TEST(RuntimePreviousFits, AGamesPolicyNamesItsOwnProgram) {
  struct Case {
    const char* what;
    std::string id;
    std::string value_name;
    json::Value previous;
    bool fits;
  };
  // The value name is matched without regard to case too, so "application NAME" cannot slip past
  // the check. The previous value must be a single registry string: a list holding the right name
  // or a plain JSON text fails. Other value names and ids outside the "qos:" family pass with "*".
  const Case cases[] = {
      {"the game's own program", "qos:game.exe", "Application Name", RegValue::string("Game.exe"), true},
      {"the game's program in other letters", "qos:game.exe", "Application Name", RegValue::string("GAME.EXE"), true},
      {"every program", "qos:game.exe", "Application Name", RegValue::string("*"), false},
      {"every program, the value named in other letters", "qos:game.exe", "application NAME", RegValue::string("*"),
       false},
      {"another program", "qos:game.exe", "Application Name", RegValue::string("c.exe"), false},
      {"the program among several texts", "qos:game.exe", "Application Name", RegValue::multi_string({"Game.exe"}),
       false},
      {"a value that is no registry value", "qos:game.exe", "Application Name", json::Value("Game.exe"), false},
      {"the program under another game's id", "qos:other.exe", "Application Name", RegValue::string("Game.exe"), false},
      {"another value of the policy", "qos:game.exe", "DSCP Value", RegValue::string("*"), true},
      {"a startup item's value", "startup:run", "Application Name", RegValue::string("*"), true},
      {"a catalogue tweak's value", "win.network.qos_marking", "Application Name", RegValue::string("*"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hive and key stay fixed at the game's policy, so the outcome of a row depends on its id,
    // value name and previous value alone. That is why "qos:other.exe" fails even with "Game.exe":
    // the key belongs to another id.
    const Location location = Location::Registry{Hive::HKLM, kRuntimeGamePolicy, c.value_name};
    EXPECT_EQ(runtime_previous_fits(c.id, location, c.previous), c.fits);
  }
  // Elsewhere than a registry value every value passes.
  EXPECT_TRUE(runtime_previous_fits("qos:game.exe", Location::Launchd{"x"}, json::Value("*")));
}

}  // namespace
}  // namespace norvel::tweaks
