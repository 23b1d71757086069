// Per-game network priority: the tweak built for an executable, the names read from the journal,
// the check of an executable name before it becomes a policy key, the switch, and the rows of the
// network-priority list.
#include "games/network.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_home.h"
#include "platform/fake.h"
#include "platform/registry_fake.h"
#include "settings/journal.h"
#include "text.h"
#include "temp_folder.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

// Follows a game's network priority from the policy tweak through the journal to the rows shown
// for it. The executable name gives the tweak its id, `qos:` plus the name in lower case, and that
// id is also its journal key. The toggle applies or undoes the tweak, `network_priority` reads the
// names back from the journal, and `network_rows` joins them with running games and learned
// executables. Tests that use the journal install a FakeOs first, because the journal's path
// depends on its data folder, and release their hold on the journal before calling the code under
// test.
TEST(NetworkPriorityTweak, ForGameExe) {
  const tweaks::Tweak tweak = network_priority_tweak("Game.exe", "Mi Juego");
  // Only the id is lowered. The registry key and "Application Name" below keep the spelling
  // "Game.exe", so calls that differ only in letter case share one journal entry.
  EXPECT_EQ(tweak.id, "qos:game.exe");
  EXPECT_EQ(tweak.platform, Platform::windows);
  EXPECT_EQ(tweak.category, tweaks::TweakCategory::network);
  EXPECT_EQ(tweak.title.es, "Prioridad de red para Mi Juego");
  EXPECT_EQ(tweak.title.en, "Network priority for Mi Juego");
  EXPECT_EQ(tweak.description.es,
            "Marca el tráfico del juego como interactivo para que el router lo envíe primero, si lo respeta.");
  EXPECT_EQ(tweak.description.en,
            "Tags the game's traffic as interactive so the router sends it first, if it honors the tag.");
  EXPECT_EQ(tweak.impact, tweaks::Impact::low);
  EXPECT_EQ(tweak.reboot, tweaks::Reboot::restart);
  EXPECT_FALSE(tweak.recommended);
  EXPECT_TRUE(tweak.relaunch.empty());
  EXPECT_EQ(tweak.requires_, tweaks::Requires{});
  const std::string key = "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - Game.exe";
  // Each value is stored as a string, the numeric ones included, and their order is part of the
  // check because the actions are compared as a vector.
  const std::pair<const char*, const char*> values[] = {
      {"Version", "1.0"},         {"Application Name", "Game.exe"}, {"Protocol", "*"},
      {"Local Port", "*"},        {"Local IP", "*"},                {"Local IP Prefix Length", "*"},
      {"Remote Port", "*"},       {"Remote IP", "*"},               {"Remote IP Prefix Length", "*"},
      {"DSCP Value", "46"},       {"Throttle Rate", "-1"},
  };
  std::vector<tweaks::Action> expected;
  for (const auto& [name, data] : values) {
    // Each value is an action of its own, eleven in all, which lets undoing judge and restore them
    // one at a time.
    expected.push_back(tweaks::Action(
        tweaks::Action::Registry{settings::Hive::HKLM, key, name, settings::RegValue::string(data)}));
  }
  EXPECT_EQ(tweak.actions, expected);
  // The values lie under HKLM, where an ordinary Windows user cannot write policies.
  EXPECT_TRUE(tweak.needs_admin());
}

TEST(NetworkPriorityList, FromTheJournal) {
  testing::TempFolder temp;
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::windows, "C:\\Users\\ana", {});
  EXPECT_TRUE(network_priority(env).empty());  // no journal

  settings::journal::Journal journal;
  // Only an id that starts with exactly `qos:` counts. The capital "QOS:", the bare "qos" and the
  // tweak that merely contains "qos" are passed over, so six entries give two names, one of them
  // with a letter outside ASCII.
  for (const char* id : {"qos:game.exe", "startup:HKCU\\Run\\x", "QOS:Other.exe", "win.network.qos_marking",
                         "qos:élite.exe", "qos"}) {
    journal.entries.push_back({id, 1, {}});
  }
  {
    // The journal is changed through a hold: take it, replace the value, save. The inner block
    // ends the hold before `network_priority` reads the file.
    auto held = settings::journal::hold(settings::journal::path(env));
    ASSERT_TRUE(held) << held.error();
    held->value() = journal;
    ASSERT_TRUE(held->save().ok());
  }
  EXPECT_EQ(network_priority(env), (std::vector<std::string>{"game.exe", "élite.exe"}));

  // A damaged journal lists nothing.
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(settings::journal::path(env), std::ios::binary) << "{\"version\": 1, \"entries\": [";
  }
  EXPECT_TRUE(network_priority(env).empty());
}

TEST(NetworkExecutableName, Checked) {
  // The name must be one a policy can name (tweaks::is_policy_program, whose cases are the run-time
  // tweaks' tests); the refusal says which name it was, or that there was none.
  EXPECT_EQ(network_executable_problem("Mi Juego é.exe"), std::nullopt);
  EXPECT_EQ(network_executable_problem(""), std::optional<std::string>("Falta el nombre del ejecutable"));
  EXPECT_EQ(network_executable_problem("*"),
            std::optional<std::string>("El nombre del ejecutable no vale para una regla de red: \"*\""));
  // The message shows the name in escaped form: the single backslash of `Games\game.exe` appears
  // doubled in the text.
  EXPECT_EQ(network_executable_problem("Games\\game.exe"),
            std::optional<std::string>("El nombre del ejecutable no vale para una regla de red: \"Games\\\\game.exe\""));
}

TEST(NetworkPriorityToggle, ARefusedNameWritesNothingAndElsewhereNoTweakApplies) {
  testing::TempFolder temp;
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  fake.folders[platform::KnownFolder::config] = temp / "config";
  platform::ScopedOs use(fake);
  const Env windows = Env::make(Platform::windows, "C:\\Users\\ana", {});
  // Switching off checks the name as well, so a refused name cannot reach the journal or the
  // registry in either direction.
  for (bool on : {true, false}) {
    auto refused = network_priority_toggle(windows, "*", "Todo", on);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "El nombre del ejecutable no vale para una regla de red: \"*\"");
  }
  // Neither folder was created beforehand, so their absence proves that the refusal came before
  // anything was stored.
  EXPECT_FALSE(fs::exists(temp / "data"));
  EXPECT_FALSE(fs::exists(temp / "config"));

  // The policy is a Windows tweak: on Linux neither id names an applicable tweak.
  const Env linux_env = Env::make(Platform::linux, path_text(temp / "home"), {});
  auto on = network_priority_toggle(linux_env, "Game.exe", "Juego", true);
  // The call succeeds even though no tweak applied. Failures of single tweaks are reported in
  // their outcomes, and the call's own error is kept for cases such as a refused name.
  ASSERT_TRUE(on.ok()) << on.error();
  // Switching on asks for two tweaks in this order: the general marking setting, then the game's
  // own policy.
  EXPECT_EQ(json::compact(json::Value(*on)),
            R"({"outcomes":[{"id":"win.network.qos_marking","status":"unknown_tweak"},{"id":"qos:game.exe","status":"unknown_tweak"}],"reboot":"none"})");
  auto off = network_priority_toggle(linux_env, "Game.exe", "Juego", false);
  ASSERT_TRUE(off.ok()) << off.error();
  // `rfind` with position 0 is a prefix test. It checks that the game's policy comes first when
  // switching off, without fixing the rest of the text.
  EXPECT_EQ(json::compact(json::Value(*off)).rfind(R"({"outcomes":[{"id":"qos:game.exe",)", 0), 0u);
}

TEST(NetworkPriorityToggle, SwitchingOffWritesBackOnlyWhatTheGamesPolicyCouldHaveHeld) {
  // A hand-edited journal: switching a.exe off would write "Application Name" = "*", a policy that
  // marks every program's traffic, into the machine's policy key.
  testing::TempFolder temp;
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  platform::ScopedOs use(fake);
  platform::FakeRegistry registry;
  platform::ScopedRegistry use_registry(registry);
  const Env env = Env::make(Platform::windows, "C:\\Users\\ana", {});
  const std::string key = "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - a.exe";
  // Builds one journalled change of a value in this game's policy key. Without `previous` the
  // field keeps its default, which stands for a value that did not exist, and undoing then deletes
  // the value instead of writing one.
  auto change = [&](const std::string& name, std::optional<std::string> previous, const std::string& applied) {
    settings::journal::Change out{settings::Location::Registry{settings::Hive::HKLM, key, name}, {}, {}};
    if (previous) out.previous = settings::Observed::present(settings::RegValue::string(*previous).to_value());
    out.applied = settings::Observed::present(settings::RegValue::string(applied).to_value());
    return out;
  };
  struct Case {
    const char* why;
    std::optional<std::string> previous;
    // Whether undoing may put the old "Application Name" back.
    bool written;
  };
  // The journalled old name is accepted only if it is this game's executable, ignoring case, or if
  // there was none. Any other text would turn the policy towards other programs.
  const Case cases[] = {
      {"every program", "*", false},
      {"another program", "b.exe", false},
      {"a path", "C:\\Games\\a.exe", false},
      {"the game itself in other letters", "A.EXE", true},
      {"nothing before", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    settings::journal::Journal journal;
    // The two changes differ on purpose: "Version" can be undone in every case, while "Application
    // Name" depends on the case, so a refusal can be seen to concern one change only.
    journal.entries.push_back({"qos:a.exe", 7, {change("Version", std::nullopt, "1.0"),
                                                 change("Application Name", c.previous, "a.exe")}});
    {
      auto held = settings::journal::hold(settings::journal::path(env));
      ASSERT_TRUE(held) << held.error();
      held->value() = journal;
      ASSERT_TRUE(held->save().ok());
    }
    // The registry has to hold the applied values before the toggle runs, matching what the
    // journal says was written.
    ASSERT_TRUE(registry.create_key(platform::RegistryHive::local_machine, key));
    for (const char* name : {"Version", "Application Name"}) {
      ASSERT_TRUE(registry.write_value(platform::RegistryHive::local_machine, key, name,
                                       {platform::registry_type::string, platform::string_bytes(name[0] == 'V' ? "1.0" : "a.exe")}));
    }
    auto off = network_priority_toggle(env, "a.exe", "A", false);
    ASSERT_TRUE(off.ok()) << off.error();
    const auto name = registry.read_value(platform::RegistryHive::local_machine, key, "Application Name");
    const settings::journal::Journal after = settings::journal::Journal::load(settings::journal::path(env));
    if (c.written) {
      // There is a single outcome: switching a game off leaves the general marking tweak alone,
      // since other games may depend on it.
      EXPECT_EQ(json::compact(json::Value(*off)), R"({"outcomes":[{"id":"qos:a.exe","status":"undone"}],"reboot":"restart"})");
      if (c.previous) {
        ASSERT_TRUE(name);
        // The old bytes return as journalled, "A.EXE" in capitals, not in the spelling of the
        // call.
        EXPECT_EQ(name->bytes, platform::string_bytes(*c.previous));
      } else {
        EXPECT_FALSE(name);
      }
      EXPECT_TRUE(after.entries.empty());
    } else {
      // One refused change makes the whole outcome failed and the restart hint "none", although
      // "Version" was put back in the same run.
      EXPECT_EQ(json::compact(json::Value(*off)),
                R"({"outcomes":[{"id":"qos:a.exe","status":"failed","error":"El diario de cambios guarda para un ajuste un valor que ese ajuste no podía tener; no se ha tocado"}],"reboot":"none"})");
      ASSERT_TRUE(name);
      EXPECT_EQ(name->bytes, platform::string_bytes("a.exe")) << "the policy keeps the game's own name";
      // The refused change stays journalled; the other one went back.
      ASSERT_EQ(after.entries.size(), 1u);
      EXPECT_EQ(after.entries[0].changes, (std::vector<settings::journal::Change>{change("Application Name", c.previous, "a.exe")}));
    }
    // Holds for both kinds of case: the refusal does not stop the other change from being undone.
    EXPECT_FALSE(registry.read_value(platform::RegistryHive::local_machine, key, "Version"));
    (void)registry.delete_key(platform::RegistryHive::local_machine, key);
  }
}


// --- the network-priority rows ---

class NetworkRows : public testing::FakeHome {
 protected:
  // The base SetUp has to run first, because `steam_` is built on the `root_` it provides. The
  // three folders act as installed games.
  void SetUp() override {
    testing::FakeHome::SetUp();
    steam_ = root_ / "steam";
    for (const char* folder : {"Celeste", "Hades", "Portal"}) fs::create_directories(steam_ / folder);
  }
  std::string in(const std::string& rest) const { return (steam_ / rest).string(); }
  fs::path steam_;
};

RunningGame library_running_game(const std::string& name, const std::string& process, std::optional<std::string> exe,
                                 std::uint32_t pid) {
  return {name, process, std::move(exe), pid, GameSource::library};
}

// Comparing the JSON text checks the row order, the key order and how an absent process is
// written, all at once.
std::string rows_text(const std::vector<NetworkRow>& rows) { return json::compact(json::Value(rows)); }

TEST_F(NetworkRows, RunningGamesThenIdleFoldersThenLeftoverJournalEntries) {
  const std::map<std::string, std::string> learned = {{"Portal", "portal.exe"}, {"Celeste", "Celeste.exe"}};
  // Two processes of the same program give two rows, since running games are not merged here.
  // Hades then gets no idle row, because its folder is already represented.
  std::vector<RunningGame> running{library_running_game("Hades", "Hades.exe", in("Hades/Hades.exe"), 20),
                                   library_running_game("Hades", "Hades.exe", in("Hades/Hades.exe"), 21),
                                   library_running_game("Dota 2", "dota2.exe", std::nullopt, 30)};
  // Names match without regard to case: "hades.exe" turns on both Hades rows and "PORTAL.EXE"
  // matches the learned portal.exe. "old.exe" belongs to neither a running game nor a folder, so
  // it closes the list and serves as both name and process.
  auto rows = network_rows(running, {steam_.string()}, {"hades.exe", "PORTAL.EXE", "old.exe"}, learned);
  EXPECT_EQ(rows_text(rows),
            R"([{"name":"Hades","process":"Hades.exe","running":true,"on":true},)"
            R"({"name":"Hades","process":"Hades.exe","running":true,"on":true},)"
            R"({"name":"Dota 2","process":"dota2.exe","running":true,"on":false},)"
            R"({"name":"Celeste","process":"Celeste.exe","running":false,"on":false},)"
            R"({"name":"Portal","process":"portal.exe","running":false,"on":true},)"
            R"({"name":"old.exe","process":"old.exe","running":false,"on":true}])");
}

TEST_F(NetworkRows, AFolderWithoutALearnedExecutableHasNoProcess) {
  auto rows = network_rows({}, {steam_.string()}, {}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (NetworkRow{"Celeste", std::nullopt, false, false}));
  // The missing process is written as null and the key is kept, so each row has the same four
  // keys.
  EXPECT_EQ(rows_text({rows[0]}), R"([{"name":"Celeste","process":null,"running":false,"on":false}])");
}

TEST_F(NetworkRows, AJournalEntryIsListedOnceAmongItsOwnRows) {
  auto rows = network_rows({}, {}, {"old.exe", "OLD.exe"}, {});
  // The two spellings count as one executable, and the first one is shown.
  EXPECT_EQ(rows_text(rows), R"([{"name":"old.exe","process":"old.exe","running":false,"on":true}])");
}

TEST_F(NetworkRows, NothingGivesNoRows) { EXPECT_TRUE(network_rows({}, {}, {}, {}).empty()); }

}  // namespace
}  // namespace norvel::games
