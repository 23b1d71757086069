// Switching startup items through the tweak engine: the switching tweak of each location, the
// Windows approval values on the fake registry with the change journal after every step (also
// for an item switched on elsewhere in between), the Linux autostart entries in a temporary
// configuration folder, and the replies for items that cannot be switched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "apps/startup.h"
#include "apps/startup_fixture.h"
#include "fake_home.h"
#include "platform/clock.h"
#include "platform/fake.h"
#include "platform/registry_fake.h"
#include "portable.h"
#include "settings/access.h"
#include "settings/journal.h"
#include "temp_folder.h"
#include "text.h"
#include "tweaks/engine.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegistryValue;
namespace type = platform::registry_type;
using namespace startup_testing;


// The seconds of two switches off, and their approval values in JSON (03 00 00 00, FILETIME).
constexpr std::uint64_t T1 = 1700000000;
// One hour after T1, so a value stamped at T2 can be told from one stamped at T1 by its bytes,
// which shows whether a second switch off wrote a new value or kept the old one.
constexpr std::uint64_t T2 = 1700003600;
// A FILETIME counts 100 ns ticks since 1601, which is 11644473600 seconds before 1970. For T1 that
// is (1700000000 + 11644473600) * 10^7 = 133444736000000000 = 0x01DA1747C66D0000, stored low byte
// first after the four state bytes: 0, 0, 109, 198, 71, 23, 218, 1.
const std::string kOffT1 = "[3,0,0,0,0,0,109,198,71,23,218,1]";
// T2 adds 3600 * 10^7 = 0x861C46800 ticks to the value of T1, giving 0x01DA175028316800, again low
// byte first.
const std::string kOffT2 = "[3,0,0,0,0,104,49,40,80,23,218,1]";

using testing::write_file;

using testing::read_file;


// Takes a fresh listing for each question, so the answer reflects what is in the registry or on
// disk now. An id that is not listed records a failure and gives nullopt, which equals neither
// true nor false, so a comparison with false cannot pass by accident.
std::optional<bool> enabled_of(const Env& env, std::string_view id) {
  // The list is kept in a local because find returns a pointer that is used after the call; the
  // items have to stay alive until then.
  const std::vector<StartupItem> items = startup(env).items;
  if (const StartupItem* item = find(items, id)) return item->enabled;
  ADD_FAILURE() << "not listed: " << id;
  return std::nullopt;
}

// The journal as tweak_journal replies it, every entry's time checked to be the time of a switch
// in this test and then written as 0.
std::string journal_text(const fs::path& data, std::uint64_t since) {
  // Loaded from the file rather than taken from an engine, so the text shows what a later run
  // would find. Once the times are zeroed, whole journals can be compared as fixed strings.
  settings::journal::Journal journal = settings::journal::Journal::load(data / "tweaks-journal.json");
  for (settings::journal::JournalEntry& entry : journal.entries) {
    // Both bounds are inclusive because the times are whole numbers that can be equal when a
    // switch runs quickly. The lower bound must come from the same clock as the entries, so this
    // helper does not fit a test that installs another clock after since was taken.
    EXPECT_GE(entry.applied_at, since);
    EXPECT_LE(entry.applied_at, settings::journal::now());
    entry.applied_at = 0;
  }
  return json::compact(json::Value(journal));
}

// --- The switching tweak ---

TEST(ToggleTweak, EachLocationGetsItsOneAction) {
  // The first tweak is compared as a complete JSON text, which pins the id, both languages, the
  // reboot kind and the order of the keys. The cases after it check just what differs by location.
  const StartupItem run = updater_run();
  std::optional<tweaks::Tweak> off = toggle_tweak(run, false, T1);
  ASSERT_TRUE(off);
  EXPECT_EQ(json::compact(json::Value(*off)),
            "{\"id\":\"startup:HKCU\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\\\\Updater\","
            "\"platform\":\"windows\",\"category\":\"startup\","
            "\"title\":{\"es\":\"Updater no se abre al iniciar\",\"en\":\"Updater does not open at startup\"},"
            "\"description\":{\"es\":\"Se queda instalado; solo deja de abrirse al iniciar sesión.\","
            "\"en\":\"It stays installed; it just stops opening when you sign in.\"},"
            "\"impact\":\"low\",\"reboot\":\"logoff\",\"recommended\":false,\"relaunch\":[],\"requires\":{},"
            "\"actions\":[{\"kind\":\"registry\",\"hive\":\"HKCU\","
            "\"key\":\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\Run\","
            "\"name\":\"Updater\",\"value\":{\"type\":\"binary\",\"data\":" +
                kOffT1 + "}}]}");
  // The same item switched on at T1 gets 2 followed by eleven zeros: the time goes into the off
  // value, while the on value carries none.
  std::optional<tweaks::Tweak> on = toggle_tweak(run, true, T1);
  ASSERT_TRUE(on);
  EXPECT_EQ(json::compact(json::Value(on->actions)),
            "[{\"kind\":\"registry\",\"hive\":\"HKCU\","
            "\"key\":\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\Run\","
            "\"name\":\"Updater\",\"value\":{\"type\":\"binary\",\"data\":[2,0,0,0,0,0,0,0,0,0,0,0]}}]");

  // A copy of the user item moved to the machine's Run key. The approval key path stays the same
  // and the hive alone changes to HKLM, which is what makes the tweak need administrator rights.
  StartupItem machine = run;
  machine.id = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Agent";
  machine.name = "Agent";
  machine.location = StartupLocation::registry_machine_run;
  const std::optional<tweaks::Tweak> machine_tweak = toggle_tweak(machine, false, T1);
  ASSERT_TRUE(machine_tweak);
  // as gives a null pointer when the action is of another kind, so the assert has to come before
  // the fields are read.
  const auto* machine_action = machine_tweak->actions.at(0).as<tweaks::Action::Registry>();
  ASSERT_TRUE(machine_action);
  EXPECT_EQ(machine_action->hive, settings::Hive::HKLM);
  EXPECT_EQ(machine_action->key, kApprovedRun);
  EXPECT_TRUE(machine_tweak->needs_admin());

  // The path mixes both separators, as a joined APPDATA path can. The approval value must be named
  // by the file, "Updater.lnk" with its extension, and not by the item's display name "Updater".
  const StartupItem folder =
      switchable_file("C:\\Users\\u\\AppData\\Roaming\\Microsoft/Windows/Start Menu/Programs/Startup\\Updater.lnk",
                      "Updater", StartupLocation::startup_folder);
  const std::optional<tweaks::Tweak> folder_tweak = toggle_tweak(folder, false, T1);
  ASSERT_TRUE(folder_tweak);
  const auto* folder_action = folder_tweak->actions.at(0).as<tweaks::Action::Registry>();
  ASSERT_TRUE(folder_action);
  EXPECT_EQ(folder_action->hive, settings::Hive::HKCU);
  EXPECT_EQ(folder_action->key, kApprovedFolder);
  EXPECT_EQ(folder_action->name, "Updater.lnk");

  // Name and owner differ on purpose: the title must use the owner, "Example Sync", instead of the
  // item's name, "Example". The action identifies the agent by its label and leaves the path out.
  StartupItem agent =
      switchable_file("/Users/u/Library/LaunchAgents/com.example.sync.plist", "Example", StartupLocation::user_launch_agent);
  agent.owner_app = "Example Sync";
  agent.label = "com.example.sync";
  std::optional<tweaks::Tweak> launchd = toggle_tweak(agent, false, T1);
  ASSERT_TRUE(launchd);
  EXPECT_EQ(launchd->platform, Platform::macos);
  EXPECT_EQ(launchd->title.es, "Example Sync no se abre al iniciar");
  EXPECT_EQ(json::compact(json::Value(launchd->actions)),
            R"([{"kind":"launchd","label":"com.example.sync","enabled":false}])");

  // The action carries the bare file name and not the /etc path, so a system entry and a user
  // entry with the same file name get the same kind of action. That is why changing the location
  // below leaves the form of the JSON as it was.
  StartupItem autostart =
      switchable_file("/etc/xdg/autostart/tracker.desktop", "Tracker", StartupLocation::system_autostart);
  std::optional<tweaks::Tweak> entry = toggle_tweak(autostart, true, T1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->platform, Platform::linux);
  EXPECT_EQ(json::compact(json::Value(entry->actions)),
            R"([{"kind":"autostart","file":"tracker.desktop","enabled":true}])");
  autostart.location = StartupLocation::user_autostart;
  EXPECT_EQ(json::compact(json::Value(toggle_tweak(autostart, false, T1)->actions)),
            R"([{"kind":"autostart","file":"tracker.desktop","enabled":false}])");
}

// One item is changed step by step, so the order of the lines matters: each check relies on what
// the earlier ones set or left unset, with a single missing piece as the reason for the refusal.
TEST(ToggleTweak, ItemsThatCannotBeSwitchedGetNone) {
  // The location given here is a placeholder; the loop replaces it before the first check.
  StartupItem item = switchable("x", "x", StartupLocation{});
  for (StartupLocation location : {StartupLocation::registry_user_run_once, StartupLocation::system_launch_agent,
                                   StartupLocation::system_launch_daemon}) {
    item.location = location;
    EXPECT_FALSE(toggle_tweak(item, false, T1)) << json::Value(location).dump();
  }
  item.location = StartupLocation::startup_folder;  // no path
  EXPECT_FALSE(toggle_tweak(item, false, T1));
  item.location = StartupLocation::user_autostart;
  EXPECT_FALSE(toggle_tweak(item, false, T1));
  // The path is filled in now so that the missing label is the one thing left that can refuse the
  // launch agent.
  item.location = StartupLocation::user_launch_agent;  // no label
  item.path = "/Users/u/Library/LaunchAgents/x.plist";
  EXPECT_FALSE(toggle_tweak(item, false, T1));
  // A location that does get a tweak when the item may be switched, so the refusal here comes from
  // toggleable alone.
  item.location = StartupLocation::registry_user_run;
  item.toggleable = false;
  EXPECT_FALSE(toggle_tweak(item, false, T1));
}

// Zero seconds is the lowest time a switch can carry. The stamp is then the plain distance from
// 1601 to 1970, 11644473600 * 10^7 = 0x019DB1DED53E8000, which low byte first is 0, 128, 62, 213,
// 222, 177, 157, 1.
TEST(ToggleTweak, AClockBefore1970StampsTheFiletimeOf1970) {
  const StartupItem run = updater_run();
  const std::optional<tweaks::Tweak> tweak = toggle_tweak(run, false, 0);
  ASSERT_TRUE(tweak);
  const auto* action = tweak->actions.at(0).as<tweaks::Action::Registry>();
  ASSERT_TRUE(action && action->value);
  EXPECT_EQ(action->value->bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 128, 62, 213, 222, 177, 157, 1}));
}

// --- Windows, on the fake registry ---

class WindowsSwitch : public ::testing::Test {
 protected:
  // The Startup folder is created up front so a test can drop a shortcut into it. The data folder
  // is only named, not created, which lets a test check that a refused switch leaves no journal
  // file behind. since_ is read last, before any switch, as the lower bound for journal times.
  void SetUp() override {
    roaming_ = temp_.folder("Roaming");
    folder_ = roaming_ / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    fs::create_directories(folder_);
    data_ = temp_.root() / "data" / "Norvel";
    since_ = settings::journal::now();
  }

  Env env() const {
    // The trailing "/" keeps the joined Startup folder a path of this system.
    return Env::make(Platform::windows, temp_.root() / "home", {{"APPDATA", path_text(roaming_) + "/"}});
  }

  // One switch as the command runs it: a fresh engine, listing and journal.
  std::string toggle(std::string_view id, bool enabled, std::uint64_t seconds) {
    // Since the engine is rebuilt on each call, nothing carries over in memory: the second switch
    // knows of the first through the registry and the journal file alone. The seconds go into the
    // approval value, while the journal entry takes its own time from the clock, which is why
    // journal_text bounds it separately.
    tweaks::Tweaks engine = tweaks::Tweaks::make(
        env(), std::make_unique<settings::RealSystem>(Platform::windows), data_, machine::Machine{});
    return json::compact(json::Value(startup_toggle(engine, id, enabled, seconds)));
  }

  std::string journal() const { return journal_text(data_, since_); }

  // nullopt means that the value does not exist, which differs from a value with no bytes. The
  // tests rely on this to tell "removed again" from "written as on".
  std::optional<std::vector<std::uint8_t>> approval(RegistryHive hive, const std::string& list,
                                                    const std::string& name) {
    auto value = registry_.read_value(hive, list, name);
    if (!value) return std::nullopt;
    return value->bytes;
  }

  testing::TempFolder temp_;
  // The fakes are declared before the scopes that install them. Members are destroyed in reverse
  // order, so each scope ends while the fake it was given still exists; swapping the lines would
  // break that.
  platform::FakeOs fake_;
  platform::ScopedOs use_os_{fake_};
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  fs::path roaming_;
  fs::path folder_;
  fs::path data_;
  std::uint64_t since_ = 0;
};

// The id as the listing gives it, with single backslashes. kTweakId below is the same id with the
// "startup:" prefix and its backslashes doubled, because it is pasted into JSON texts that are
// compared as strings.
const std::string kRunId = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater";
const std::string kTweakId = "startup:HKCU\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\\\\Updater";
const std::string kRunPlace =
    "{\"kind\":\"registry\",\"hive\":\"HKCU\",\"key\":\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
    "Explorer\\\\StartupApproved\\\\Run\",\"name\":\"Updater\"}";

// Fits replies about kTweakId alone. It has no "drifted" key, so a match also proves that the
// reply reported no drift.
std::string one_outcome(const std::string& status, const std::string& reboot) {
  return "{\"outcomes\":[{\"id\":\"" + kTweakId + "\",\"status\":\"" + status + "\"}],\"reboot\":\"" + reboot + "\"}";
}

// Builds a journal with exactly one entry holding one change, so a match also shows that repeated
// switches did not add a second entry. applied_at is 0 because journal_text writes it so.
std::string journal_of(const std::string& previous, const std::string& applied) {
  return "{\"version\":1,\"entries\":[{\"tweak_id\":\"" + kTweakId + "\",\"applied_at\":0,\"changes\":[{\"location\":" +
         kRunPlace + ",\"previous\":" + previous + ",\"applied\":" + applied + "}]}]}";
}

// In the journal "data" comes before "type", the reverse of the tweak's own JSON in the first
// test. The comparison is by text, so the order of the keys counts.
std::string binary_value(const std::string& data) {
  return "{\"state\":\"present\",\"value\":{\"data\":" + data + ",\"type\":\"binary\"}}";
}

const std::string kEmptyJournal = R"({"version":1,"entries":[]})";

// Walks a full round trip for an item that had no approval value. Absent counts as on, so the item
// starts enabled although the approval list says nothing about it.
TEST_F(WindowsSwitch, OffOffAgainThenOnRestoresTheMissingApprovalValue) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  EXPECT_EQ(enabled_of(env(), kRunId), true);

  EXPECT_EQ(toggle(kRunId, false, T1), one_outcome("applied", "logoff"));
  EXPECT_EQ(approval(HKCU, kApprovedRun, "Updater"),
            (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 109, 198, 71, 23, 218, 1}));
  // The journal records absence as a state of its own. Undoing can therefore delete the value
  // instead of writing an "on" value in its place.
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT1)));
  EXPECT_EQ(enabled_of(env(), kRunId), false);

  // Asked off again while off: nothing to write, the journal stays as it was.
  EXPECT_EQ(toggle(kRunId, false, T1), one_outcome("already_applied", "none"));
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT1)));

  // Asked on: the state from before the first switch, so the switch is undone and the value goes.
  EXPECT_EQ(toggle(kRunId, true, T2), one_outcome("undone", "logoff"));
  // A value of 2 and zeros would also read as on, so the listing alone could not show the
  // difference; the missing value proves that the earlier state was restored.
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_EQ(journal(), kEmptyJournal);
  EXPECT_EQ(enabled_of(env(), kRunId), true);
  // The Run value itself was never touched.
  EXPECT_TRUE(registry_.read_value(HKCU, windows::kRunKey, "Updater"));
}

TEST_F(WindowsSwitch, SwitchedOnElsewhereThenAskedOffGoesOffAndKeepsTheFirstBefore) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  EXPECT_EQ(toggle(kRunId, false, T1), one_outcome("applied", "logoff"));
  // The user switches it back on in the system's own settings: Explorer writes 02 and zeros.
  ASSERT_TRUE(registry_.write_value(HKCU, kApprovedRun, "Updater", binary(approval_bytes(true, 0))));
  // The listing follows the registry, while the journal still says that off was applied. The two
  // disagree from here on, and the next switch has to go by the registry.
  EXPECT_EQ(enabled_of(env(), kRunId), true);
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT1)));

  // Asked off, it goes off (not back to what was there before Norvel's first switch).
  EXPECT_EQ(toggle(kRunId, false, T2), one_outcome("applied", "logoff"));
  // The new stamp shows that a fresh off value was written at T2 rather than the one from T1 being
  // put back.
  EXPECT_EQ(approval(HKCU, kApprovedRun, "Updater"), approval_bytes(false, T2));
  EXPECT_EQ(enabled_of(env(), kRunId), false);
  // The entry is updated in place: "applied" moves from the T1 value to the T2 value, while
  // "previous" stays absent. Had it taken the 02 value found just before, the later undo would
  // leave that value behind instead of removing it.
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT2)));

  // Asked on, the first "before" comes back: no approval value at all.
  EXPECT_EQ(toggle(kRunId, true, T2), one_outcome("undone", "logoff"));
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_EQ(journal(), kEmptyJournal);
}

// The journal says the 03 value of T1 was applied, but the registry now holds 02 and zeros.
// Undoing still removes the value, and the reply adds "drifted" because what it replaced was not
// what the journal had recorded.
TEST_F(WindowsSwitch, SwitchedOnElsewhereAndAskedOnIsUndoneAsDrifted) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  EXPECT_EQ(toggle(kRunId, false, T1), one_outcome("applied", "logoff"));
  ASSERT_TRUE(registry_.write_value(HKCU, kApprovedRun, "Updater", binary(approval_bytes(true, 0))));
  EXPECT_EQ(toggle(kRunId, true, T2),
            "{\"outcomes\":[{\"id\":\"" + kTweakId + "\",\"status\":\"undone\",\"drifted\":true}],\"reboot\":\"logoff\"}");
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_EQ(journal(), kEmptyJournal);
}

// The reverse direction: here switching on is the change that gets journaled and switching off is
// the undo. The off value carries an earlier time, 1600000000, so it can be told from one stamped
// at T1 or T2.
TEST_F(WindowsSwitch, AnItemOffBeforeNorvelIsSwitchedOnAndBackToItsOwnOffValue) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  const std::vector<std::uint8_t> theirs = approval_bytes(false, 1600000000);
  ASSERT_TRUE(registry_.write_value(HKCU, kApprovedRun, "Updater", binary(theirs)));
  EXPECT_EQ(enabled_of(env(), kRunId), false);

  EXPECT_EQ(toggle(kRunId, true, T1), one_outcome("applied", "logoff"));
  EXPECT_EQ(approval(HKCU, kApprovedRun, "Updater"), approval_bytes(true, 0));
  // "previous" holds the complete bytes and not merely "off", since the original time stamp could
  // not be rebuilt from the state alone.
  EXPECT_EQ(journal(), journal_of(binary_value("[3,0,0,0,0,128,166,33,201,137,214,1]"),
                                  binary_value("[2,0,0,0,0,0,0,0,0,0,0,0]")));
  EXPECT_EQ(enabled_of(env(), kRunId), true);

  // Asked on again: already on; asked off: the state from before, so its own value comes back.
  EXPECT_EQ(toggle(kRunId, true, T2), one_outcome("already_applied", "none"));
  // Asked at T2, yet the value that returns has the stamp of 1600000000: an undo restores the
  // recorded bytes and does not write a newly stamped off value.
  EXPECT_EQ(toggle(kRunId, false, T2), one_outcome("undone", "logoff"));
  EXPECT_EQ(approval(HKCU, kApprovedRun, "Updater"), theirs);
  EXPECT_EQ(journal(), kEmptyJournal);
}

// Two items are switched off together and undone in the opposite order, so the journal has to find
// an entry by its id and not by its position at the end.
TEST_F(WindowsSwitch, MachineRunAndStartupFolderItemsWriteTheirOwnApprovalLists) {
  ASSERT_TRUE(registry_.write_value(HKLM, windows::kRunKey, "Agent", text_value("C:\\a.exe")));
  write_file(folder_ / "Updater.lnk", "lnk");
  const std::string machine_id = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Agent";
  // The id is taken from the listing because it depends on how the temporary path is written on
  // this system.
  std::string folder_id;
  for (const StartupItem& item : startup(env()).items) {
    if (item.location == StartupLocation::startup_folder) folder_id = item.id;
  }
  ASSERT_FALSE(folder_id.empty());

  EXPECT_EQ(toggle(machine_id, false, T1),
            "{\"outcomes\":[{\"id\":\"startup:HKLM\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\\\\"
            "Agent\",\"status\":\"applied\"}],\"reboot\":\"logoff\"}");
  EXPECT_EQ(approval(HKLM, kApprovedRun, "Agent"), approval_bytes(false, T1));
  // The approval key has the same path in both hives, so a write to the wrong one would show up
  // here.
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Agent"));
  EXPECT_EQ(enabled_of(env(), machine_id), false);

  // Only the status is read from the parsed reply, which avoids escaping a path that varies from
  // run to run.
  EXPECT_EQ(json::parse(toggle(folder_id, false, T1)).value()["outcomes"][0]["status"], "applied");
  EXPECT_EQ(approval(HKCU, kApprovedFolder, "Updater.lnk"), approval_bytes(false, T1));
  EXPECT_EQ(enabled_of(env(), folder_id), false);
  // Switching off touches the approval list and leaves the shortcut itself in place.
  EXPECT_TRUE(fs::exists(folder_ / "Updater.lnk"));

  const settings::journal::Journal recorded = settings::journal::Journal::load(data_ / "tweaks-journal.json");
  ASSERT_EQ(recorded.entries.size(), 2u);
  // The loaded ids are plain strings again, so they compare with the unescaped item ids. Entries
  // stand in the order of the switches.
  EXPECT_EQ(recorded.entries[0].tweak_id, "startup:" + machine_id);
  EXPECT_EQ(recorded.entries[1].tweak_id, "startup:" + folder_id);

  EXPECT_EQ(json::parse(toggle(folder_id, true, T2)).value()["outcomes"][0]["status"], "undone");
  EXPECT_FALSE(approval(HKCU, kApprovedFolder, "Updater.lnk"));
  EXPECT_EQ(json::parse(toggle(machine_id, true, T2)).value()["outcomes"][0]["status"], "undone");
  EXPECT_FALSE(approval(HKLM, kApprovedRun, "Agent"));
  EXPECT_EQ(journal(), kEmptyJournal);
}

// Separates two refusals: an item that is listed but has no switch answers "not_applicable", an id
// that is not listed answers "unknown_tweak". Neither may write an approval value, nor create the
// journal file, not even an empty one.
TEST_F(WindowsSwitch, UnknownAndUnswitchableItemsChangeNothing) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunOnceKey, "Once", text_value("C:\\o.exe")));
  const std::string once = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Once";
  EXPECT_EQ(toggle(once, false, T1),
            "{\"outcomes\":[{\"id\":\"startup:HKCU\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\RunOnce\\\\"
            "Once\",\"status\":\"not_applicable\"}],\"reboot\":\"none\"}");
  EXPECT_EQ(toggle("nothing", true, T1), R"({"outcomes":[{"id":"startup:nothing","status":"unknown_tweak"}],"reboot":"none"})");
  // An id that differs only in letter case is another id.
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  EXPECT_EQ(json::parse(toggle("hkcu\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater", false, T1))
                .value()["outcomes"][0]["status"],
            "unknown_tweak");
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Once"));
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_FALSE(fs::exists(data_ / "tweaks-journal.json"));
}

// The Run value is readable and the item is listed as usual; the refusal comes only when the
// approval value is written. No entry may remain in the journal, or a later switch on would try to
// undo a change that never took place.
TEST_F(WindowsSwitch, AnApprovalListThatCannotBeWrittenFailsAndJournalsNothing) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  registry_.deny_changes(HKCU, kApprovedRun);
  const json::Value reply = json::parse(toggle(kRunId, false, T1)).value();
  EXPECT_EQ(reply["outcomes"][0]["status"], "needs_admin") << reply.dump();
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_EQ(journal(), kEmptyJournal);
  EXPECT_EQ(enabled_of(env(), kRunId), true);
}

// The platform fake, counting the reads of the change journal's file.
class JournalReadsOs : public platform::FakeOs {
 public:
  // Matches by file name, so the count does not depend on the folder, and it goes up before the
  // read, so an attempt on a missing file counts too.
  platform::OsResult<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) override {
    if (path.filename() == "tweaks-journal.json") ++reads;
    return FakeOs::read_file(path, max_bytes);
  }
  int reads = 0;
};

// The switch as the command builds it, without the built-in catalogue: the same replies and journal,
// and one reading of the journal per switch (the save knows from it whether to keep a damaged file
// aside, and does not read the file again).
TEST_F(WindowsSwitch, ASwitchWithoutTheCatalogueLoadsTheJournalOnce) {
  // Installed on top of the fixture's own fake for the length of this test, and declared before
  // its scope so that it outlives it.
  JournalReadsOs counting;
  platform::ScopedOs use_counting(counting);
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\Up\\up.exe")));
  const auto toggle_alone = [&](bool enabled, std::uint64_t seconds) {
    tweaks::Tweaks engine = tweaks::Tweaks::make(env(), std::make_unique<settings::RealSystem>(Platform::windows),
                                                 data_, machine::Machine{}, tweaks::Catalogue::none);
    EXPECT_TRUE(engine.tweaks.empty());
    // Reset after the engine is built and right before the switch, so readings made while building
    // it or by the journal checks between switches are left out.
    counting.reads = 0;
    std::string reply = json::compact(json::Value(startup_toggle(engine, kRunId, enabled, seconds)));
    EXPECT_EQ(counting.reads, 1) << "one reading, which the save goes by";
    return reply;
  };

  EXPECT_EQ(toggle_alone(false, T1), one_outcome("applied", "logoff"));
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT1)));
  EXPECT_EQ(toggle_alone(false, T1), one_outcome("already_applied", "none"));
  EXPECT_EQ(journal(), journal_of(R"({"state":"absent"})", binary_value(kOffT1)));
  EXPECT_EQ(toggle_alone(true, T2), one_outcome("undone", "logoff"));
  EXPECT_FALSE(approval(HKCU, kApprovedRun, "Updater"));
  EXPECT_EQ(journal(), kEmptyJournal);

  // An id the listing lacks is answered before the journal is read.
  counting.reads = 0;
  // This call goes through the fixture's toggle with the full catalogue, so the zero also covers
  // building that engine.
  EXPECT_EQ(toggle("nothing", true, T1), R"({"outcomes":[{"id":"startup:nothing","status":"unknown_tweak"}],"reboot":"none"})");
  EXPECT_EQ(counting.reads, 0);
}

// --- Linux, in a temporary configuration folder ---

class LinuxSwitch : public ::testing::Test {
 protected:
  // The configuration folder is given both here and as XDG_CONFIG_HOME in env(), and the two must
  // agree: an autostart action holds a bare file name, so its folder has to be found separately
  // from the listed path. The data folder is needed by the switch that is given no engine, whose
  // journal is expected in its "Norvel" subfolder.
  void SetUp() override {
    fake_.folders[platform::KnownFolder::config] = config();
    fake_.folders[platform::KnownFolder::data] = temp_.root() / "data";
    since_ = settings::journal::now();
  }
  Env env() const {
    return Env::make(Platform::linux, temp_.root() / "home", {{"XDG_CONFIG_HOME", path_text(config())}});
  }
  fs::path config() const { return temp_.root() / "config"; }
  fs::path user() const { return config() / "autostart"; }

  // The seconds are fixed at T1 because an autostart action stores no time; they leave no trace in
  // the entry file or the journal.
  std::string toggle(std::string_view id, bool enabled) {
    tweaks::Tweaks engine = tweaks::Tweaks::make(env(), std::make_unique<settings::RealSystem>(Platform::linux),
                                                 temp_.root() / "data" / "Norvel", machine::Machine{});
    return json::compact(json::Value(startup_toggle(engine, id, enabled, T1)));
  }
  std::string journal() const { return journal_text(temp_.root() / "data" / "Norvel", since_); }

  testing::TempFolder temp_;
  platform::FakeOs fake_;
  platform::ScopedOs use_os_{fake_};
  std::uint64_t since_ = 0;
};

// Follows one file through off, shown elsewhere, off again and on. The key is appended when it is
// missing and rewritten where it stands when it is present, with the other lines kept as they
// were.
TEST_F(LinuxSwitch, AUserEntryIsHiddenAndShownAgainWithTheJournalAfterEachStep) {
  write_file(user() / "tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool --tray\n");
  const std::string id = path_text(user() / "tool.desktop");
  const std::string tweak = testing::json_escaped("startup:" + id);  // as it stands in the JSON texts
  // The change is recorded as the file name and an enabled flag, not as the file's text. As it
  // holds no time either, the second switch off yields the very same journal text.
  const std::string journal_off =
      "{\"version\":1,\"entries\":[{\"tweak_id\":\"" + tweak +
      "\",\"applied_at\":0,\"changes\":[{\"location\":{\"kind\":\"autostart\",\"file\":\"tool.desktop\"},"
      "\"previous\":{\"state\":\"present\",\"value\":{\"enabled\":true}},"
      "\"applied\":{\"state\":\"present\",\"value\":{\"enabled\":false}}}]}]}";

  EXPECT_EQ(toggle(id, false), "{\"outcomes\":[{\"id\":\"" + tweak + "\",\"status\":\"applied\"}],\"reboot\":\"logoff\"}");
  EXPECT_EQ(read_file(user() / "tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool --tray\nHidden=true\n");
  EXPECT_EQ(journal(), journal_off);
  EXPECT_EQ(enabled_of(env(), id), false);

  // Shown again elsewhere (the desktop's own settings), then asked off: off again, same journal.
  write_file(user() / "tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool --tray\nHidden=false\n");
  EXPECT_EQ(enabled_of(env(), id), true);
  EXPECT_EQ(toggle(id, false), "{\"outcomes\":[{\"id\":\"" + tweak + "\",\"status\":\"applied\"}],\"reboot\":\"logoff\"}");
  EXPECT_EQ(read_file(user() / "tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool --tray\nHidden=true\n");
  EXPECT_EQ(journal(), journal_off);

  EXPECT_EQ(toggle(id, true), "{\"outcomes\":[{\"id\":\"" + tweak + "\",\"status\":\"undone\"}],\"reboot\":\"logoff\"}");
  // The flag is restored, not the original bytes: the file began without a Hidden line and ends
  // with Hidden=false, which means the same to the listing.
  EXPECT_EQ(read_file(user() / "tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool --tray\nHidden=false\n");
  EXPECT_EQ(journal(), kEmptyJournal);
  EXPECT_EQ(enabled_of(env(), id), true);
}

// The entry starts off, so switching on is the journaled change and switching off undoes it. The
// existing Hidden line is flipped in place both times, which brings the file back to its exact
// first text.
TEST_F(LinuxSwitch, AnEntryOffBeforeIsSwitchedOnThenBackOff) {
  write_file(user() / "tool.desktop", "[Desktop Entry]\nName=Tool\nHidden=true\n");
  const std::string id = path_text(user() / "tool.desktop");
  EXPECT_EQ(enabled_of(env(), id), false);
  EXPECT_EQ(json::parse(toggle(id, true)).value()["outcomes"][0]["status"], "applied");
  EXPECT_EQ(read_file(user() / "tool.desktop"), "[Desktop Entry]\nName=Tool\nHidden=false\n");
  EXPECT_EQ(enabled_of(env(), id), true);
  EXPECT_EQ(json::parse(toggle(id, false)).value()["outcomes"][0]["status"], "undone");
  EXPECT_EQ(read_file(user() / "tool.desktop"), "[Desktop Entry]\nName=Tool\nHidden=true\n");
  EXPECT_EQ(enabled_of(env(), id), false);
  EXPECT_EQ(journal(), kEmptyJournal);
}

// Uses the call that takes neither an engine nor seconds, so the time has to come from the
// installed clock. The entry is read directly because since_ was taken in SetUp, before the fake
// clock was in place, and journal() would compare times from two clocks.
TEST_F(LinuxSwitch, TheSwitchStampsItsJournalEntryWithThePlatformClock) {
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  write_file(user() / "tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
  const std::string id = path_text(user() / "tool.desktop");
  EXPECT_EQ(json::parse(json::compact(json::Value(startup_toggle(env(), id, false)))).value()["outcomes"][0]["status"],
            "applied");
  const settings::journal::Journal journal =
      settings::journal::Journal::load(temp_.root() / "data" / "Norvel" / "tweaks-journal.json");
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].applied_at, T1);
}

// Without a seconds argument the stamp comes from the installed clock. The fake clock stands at
// T1, so the bytes must equal kOffT1.
TEST(ToggleTweak, AnApprovalValueIsStampedWithThePlatformClock) {
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  const StartupItem run = updater_run();
  const std::optional<tweaks::Tweak> tweak = toggle_tweak(run, false);
  ASSERT_TRUE(tweak);
  const auto* action = tweak->actions.at(0).as<tweaks::Action::Registry>();
  ASSERT_TRUE(action && action->value);
  EXPECT_EQ(json::compact(json::Value(action->value->bytes)), kOffT1);
}

#ifndef _WIN32  // dex, the autostart runner a session without its own uses
// The entries dex would start from the test's configuration folder (and an empty system folder),
// by the case names their Exec lines carry.
std::set<std::string> started_by_dex(const fs::path& config, const fs::path& home) {
  // Goes through the live platform because the fixture has a fake one installed, and it needs dex
  // on the machine. -a asks for the autostart entries and -d makes it a dry run that prints
  // commands without starting them. XDG_CONFIG_DIRS names a folder the test does not create, which
  // keeps this machine's own entries out of the result.
  auto run = platform::live().run_tool({"env", "HOME=" + path_text(home), "XDG_CONFIG_HOME=" + path_text(config),
                                        "XDG_CONFIG_DIRS=" + path_text(home / "no-system-folder"), "dex", "-a", "-d"});
  EXPECT_TRUE(run.ok() && run->exit_code == 0) << (run.ok() ? run->err : run.error().message);
  std::set<std::string> started;
  if (!run.ok()) return started;
  constexpr std::string_view kMark = "norvel-case-";
  for (std::string_view line : text_lines(run->out)) {
    const std::size_t at = line.find(kMark);
    // The rest of the line after the mark is the case name, so the mark has to end the Exec line:
    // "Executing command: true norvel-case-hidden-false" gives "hidden-false".
    if (line.starts_with("Executing command:") && at != std::string_view::npos) started.emplace(line.substr(at + kMark.size()));
  }
  return started;
}

// Uses dex as an independent reader of the same files, so the listing and the switch are checked
// against a real autostart runner and not just against each other.
TEST_F(LinuxSwitch, TheListTheSwitchAndDexAgreeOnEveryEntry) {
  struct Case {
    const char* name;  // also the entry's file name and its mark in the Exec line
    const char* before;  // lines before the Exec line
    const char* after;   // lines after it
    bool starts;
  };
  // Hidden counts when it is the whole key, uncommented and without a language suffix, anywhere in
  // the [Desktop Entry] group, before or after Exec. The same key in an action's group has no say,
  // whether that group comes first or last.
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nName=A\n", "", true},
      {"hidden", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n", "", false},
      {"hidden-false", "[Desktop Entry]\nType=Application\nName=A\nHidden=false\n", "", true},
      {"hidden-after-exec", "[Desktop Entry]\nType=Application\nName=A\n", "Hidden=true\n", false},
      {"action-hidden", "[Desktop Entry]\nType=Application\nName=A\n", "Actions=x;\n[Desktop Action x]\nName=X\nExec=true\nHidden=true\n", true},
      {"action-shown-entry-hidden", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n",
       "Actions=x;\n[Desktop Action x]\nName=X\nExec=true\nHidden=false\n", false},
      {"action-first", "[Desktop Action x]\nName=X\nExec=true\nHidden=true\n[Desktop Entry]\nType=Application\nName=A\n", "", true},
      {"commented", "[Desktop Entry]\nType=Application\nName=A\n# Hidden=true\n", "", true},
      {"localised", "[Desktop Entry]\nType=Application\nName=A\nHidden[es]=true\n", "", true},
      {"longer-key", "[Desktop Entry]\nType=Application\nName=A\nHiddenX=true\n", "", true},
  };
  for (const Case& c : cases) {
    // The Exec line is placed between the two texts. In the action cases "Actions=x;" therefore
    // still belongs to the group before it, and the action's own Exec=true carries no mark, so it
    // cannot be mistaken for the entry.
    write_file(user() / (std::string("norvel-case-") + c.name + ".desktop"),
               std::string(c.before) + "Exec=true norvel-case-" + c.name + "\n" + c.after);
  }
  const auto id_of = [&](const Case& c) {
    return path_text(user() / (std::string("norvel-case-") + c.name + ".desktop"));
  };

  // Taken before any switch, as the starting point: dex and the list must each agree with the
  // expected value, so a failure tells which of the two is wrong.
  const std::set<std::string> first = started_by_dex(config(), temp_.root() / "home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first.contains(c.name), c.starts) << "dex";
    EXPECT_EQ(enabled_of(env(), id_of(c)), c.starts) << "the list";
  }

  // Each entry switched off: a switch that found it already off has written nothing, so dex must
  // then start none of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An entry that was already off gets no journal entry here, which decides how the switch on
    // further down is answered.
    EXPECT_EQ(json::parse(toggle(id_of(c), false)).value()["outcomes"][0]["status"], c.starts ? "applied" : "already_applied");
    EXPECT_EQ(enabled_of(env(), id_of(c)), false);
  }
  EXPECT_EQ(started_by_dex(config(), temp_.root() / "home"), std::set<std::string>{});

  // And on again: dex starts every one of them.
  std::set<std::string> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The successful status depends on the case: "plain" was switched off above, so it is undone,
    // while "hidden" was off from the start, so switching it on is a new change and is applied.
    // Any answer but a failure is accepted, and the listing and dex check the result.
    EXPECT_NE(json::parse(toggle(id_of(c), true)).value()["outcomes"][0]["status"], "failed");
    EXPECT_EQ(enabled_of(env(), id_of(c)), true);
    all.emplace(c.name);
  }
  EXPECT_EQ(started_by_dex(config(), temp_.root() / "home"), all);
}
#endif

#ifndef _WIN32  // the live Linux autostart folder, reached through env and XDG variables
// --- Linux, live: the command's own path (fresh environment, the live engine and journal) in a
// temporary home. The test runs itself again with HOME and the XDG folders pointing into a
// temporary folder, so nothing of the user's own configuration is read or changed. ---

constexpr const char* kInside = "NORVEL_STARTUP_SWITCH_HOME";

// Runs inside the child process, where HOME and the XDG folders already point into the temporary
// folder. It returns void because the ASSERT macros leave the function with a plain return.
void check_in_temporary_home(const fs::path& home) {
  // Built from the process's own variables, unlike the fixtures, so the lookup of the folders is
  // tested as well.
  const Env env = Env::from_system();
  ASSERT_EQ(env.platform, Platform::linux);
  const fs::path autostart = home / ".config" / "autostart";
  const fs::path journal_file = home / ".local" / "share" / "Norvel" / "tweaks-journal.json";
  write_file(autostart / "norvel-check.desktop", "[Desktop Entry]\nType=Application\nName=Norvel check\nExec=true\n");
  const std::string id = path_text(autostart / "norvel-check.desktop");
  EXPECT_EQ(enabled_of(env, id), true);

  EXPECT_EQ(json::compact(json::Value(startup_toggle(env, id, false))),
            "{\"outcomes\":[{\"id\":\"startup:" + id + "\",\"status\":\"applied\"}],\"reboot\":\"logoff\"}");
  EXPECT_EQ(read_file(autostart / "norvel-check.desktop"),
            "[Desktop Entry]\nType=Application\nName=Norvel check\nExec=true\nHidden=true\n");
  EXPECT_EQ(enabled_of(env, id), false);
  const settings::journal::Journal journal = settings::journal::Journal::load(journal_file);
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].tweak_id, "startup:" + id);

  EXPECT_EQ(json::compact(json::Value(startup_toggle(env, id, true))),
            "{\"outcomes\":[{\"id\":\"startup:" + id + "\",\"status\":\"undone\"}],\"reboot\":\"logoff\"}");
  EXPECT_EQ(enabled_of(env, id), true);
  // Compared as the raw file text, which is indented and still keeps an empty list of entries; the
  // other tests compare a compact text made after loading.
  EXPECT_EQ(read_file(journal_file), "{\n  \"version\": 1,\n  \"entries\": []\n}");

  // A system entry of this machine (read only) is switched off by a user copy, and on again by
  // removing that copy.
  std::optional<StartupItem> system;
  for (const StartupItem& item : startup(env).items) {
    if (item.location == StartupLocation::system_autostart && item.enabled == true) {
      // Copied out of the loop because the list belongs to a temporary that is gone once the loop
      // ends.
      system = item;
      break;
    }
  }
  // Which system entries exist depends on the machine, so with none switched on there is nothing
  // more to check.
  if (!system) return;
  const std::string before = read_file(*system->path);
  // By the XDG autostart rules a file in the user's folder takes the place of a system file with
  // the same name, so the copy has to keep that name to switch the entry off.
  const fs::path copy = autostart / file_name(*system->path);
  EXPECT_EQ(json::parse(json::compact(json::Value(startup_toggle(env, system->id, false))))
                .value()["outcomes"][0]["status"],
            "applied");
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(enabled_of(env, system->id), false);
  EXPECT_EQ(json::parse(json::compact(json::Value(startup_toggle(env, system->id, true))))
                .value()["outcomes"][0]["status"],
            "undone");
  // Undoing removes the copy, where the user's own entry above kept its file: no user file existed
  // before this switch, and that absence is what comes back.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(enabled_of(env, system->id), true);
  EXPECT_EQ(read_file(*system->path), before);
}

// One test plays two parts. The outer run finds kInside unset and starts this same program under
// changed variables; the inner run finds it set and does the checks.
TEST(StartupSwitchLive, SwitchesAnAutostartEntryOffAndOnInATemporaryHome) {
  if (const char* inside = std::getenv(kInside)) {
    const char* home = std::getenv("HOME");
    // Stops before anything is read or written if HOME is not the folder the outer run passed on,
    // so setting the variable by hand does not let the checks loose on a real home.
    ASSERT_TRUE(home && std::string(home) == inside) << "not the temporary home";
    check_in_temporary_home(inside);
    return;
  }
  testing::TempFolder folder;
  const std::string home = path_text(folder.root());
  auto self = platform::os().executable_path();
  ASSERT_TRUE(self.ok());
  // The variables are set through env for the child alone, leaving this process's environment
  // unchanged. The filter repeats this test's suite and name as text, so renaming the test means
  // changing it here too.
  auto run = platform::os().run_tool(
      {"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
       std::string(kInside) + "=" + home, path_text(*self),
       "--gtest_filter=StartupSwitchLive.SwitchesAnAutostartEntryOffAndOnInATemporaryHome"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
  // The exit code is not enough: a filter that matches no test also ends with 0. The count in the
  // output proves that the inner test did run.
  EXPECT_NE(run->out.find("[  PASSED  ] 1 test"), std::string::npos) << run->out;
}
#endif

}  // namespace
}  // namespace norvel::apps
