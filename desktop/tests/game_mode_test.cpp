// Game mode in the shell through a scripted engine and a recording outlet: the watcher's automatic
// start and stop with their events, notifications and activity record, the suppression after a
// manual stop, a power plan that cannot be restored, the games report's payload, and the laptop
// flag read from the shell's machine profile.
#include "game_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "history.h"
#include "shared.h"
#include "test_support.h"

namespace norvel {
namespace {

using games::GameModeReport;
using games::GameSession;
using games::RunningGame;
using games::Step;
using games::StepStatus;

// Runs the watcher step `game_mode::tick` and the start and stop commands against a machine held
// in memory, then checks what was asked of the engine and what came out. A watcher test writes the
// settings file, fills `engine_` with running games, calls `tick` once per simulated step, and
// reads the engine's counters, the outlet's lists and the history file. `state_` carries the kept
// steps and the suppressed pid from one step to the next, so the order of calls within a test
// matters. Time moves only when a test changes the engine's `clock`, which makes durations exact.
RunningGame game(const std::string& name, std::uint32_t pid, std::optional<std::string> exe = std::nullopt) {
  return {name, name + ".exe", std::move(exe), pid, games::GameSource::known};
}

// A machine with a list of running games and at most one session, as the engine keeps it.
class ScriptedEngine final : public game_mode::Engine {
 public:
  std::vector<RunningGame> games_running;
  std::vector<std::filesystem::path> library_roots;
  // Shared by `start`, `stop` and `status`. Tests also set or reset it directly, to stand for a
  // session left by an earlier run or one ended elsewhere.
  std::optional<GameSession> session;
  // While set, `stop` keeps the session so that it can be tried again, and reports a failed power
  // step if the session holds an earlier plan.
  bool restore_fails = false;
  // What a power step that is asked for gives; anything but done leaves no plan to restore.
  StepStatus power_outcome = StepStatus::done;
  // In seconds. It gives a session its start time in `start` and is what `now` returns.
  std::uint64_t clock = 1700000000;
  // One call as it was asked for, kept even if the start then fails. The defaulted equality lets
  // tests compare whole lists of calls.
  struct Start {
    std::uint32_t pid;
    bool power, boost;
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> starts;
  // Counts calls that find no session too, and the one `start` makes to replace a session.
  int stops = 0;

  games::GamesReport games(const Env&) override {
    games::GamesReport report;
    report.running = games_running;
    for (const auto& root : library_roots) report.libraries.push_back(root.string());
    report.network_priority = network_priority;
    report.session = session;
    return report;
  }
  // The session's game counts as running only while its pid is listed. A second run of the same
  // game under another pid does not match, and without a session the search is skipped, so
  // `session->game` is not read.
  games::GameModeStatus status(const Env&) override {
    games::GameModeStatus out;
    out.session = session;
    out.running = session && std::any_of(games_running.begin(), games_running.end(),
                                         [&](const RunningGame& g) { return g.pid == session->game.pid; });
    return out;
  }
  // The order matters: the call is recorded first, a start for the session's own pid returns that
  // session with no steps, and a session of another game is stopped before the new pid is looked
  // up. A pid that is not listed gives one failed `game` step and no session in the report.
  GameModeReport start(const Env& env, std::uint32_t pid, bool power, bool boost) override {
    starts.push_back({pid, power, boost});
    if (session && session->game.pid == pid) return {{}, session};
    if (session) stop(env);
    auto found = std::find_if(games_running.begin(), games_running.end(), [&](const RunningGame& g) { return g.pid == pid; });
    if (found == games_running.end()) return {{{"game", StepStatus::failed, "Ese proceso no es un juego en marcha"}}, std::nullopt};
    // A plan to restore is kept only if the power step was asked for and done. With `power` true
    // and an `unsupported` outcome, `previous_power` stays empty, and the later stop has no power
    // step to report.
    const bool switched = power && power_outcome == StepStatus::done;
    session = GameSession{*found, clock, switched ? std::optional<std::string>("balanced") : std::nullopt, false};
    return {{{"power", power ? power_outcome : StepStatus::skipped, std::nullopt},
             {"gamemode", boost ? StepStatus::unsupported : StepStatus::skipped,
              boost ? std::optional<std::string>("Instala GameMode de Feral para esto") : std::nullopt}},
            session};
  }
  GameModeReport stop(const Env&) override {
    ++stops;
    if (!session) return {};
    // The session is copied into the report before it is reset, so the caller can still read which
    // game ended and when it began.
    GameModeReport report{{}, session};
    if (session->previous_power) {
      report.steps.push_back({"power", restore_fails ? StepStatus::failed : StepStatus::done, std::nullopt});
    }
    if (!restore_fails) session.reset();
    return report;
  }
  std::vector<RunningGame> running(const Env&) override { return games_running; }
  std::vector<std::filesystem::path> libraries(const Env&) override { return library_roots; }
  std::uint64_t now() override { return clock; }

  std::vector<std::string> network_priority;
};

// Payloads are kept as compact JSON text, so a comparison also covers the order of keys. Events
// and notifications go to separate lists, each in the order of its calls.
class RecordingOutlet final : public game_mode::Outlet {
 public:
  std::vector<std::string> events;
  std::vector<std::string> notifications;
  void emit(const json::Value& payload) override { events.push_back(json::compact(payload)); }
  void notify(const std::string& body) override { notifications.push_back(body); }
};

// `state_` is given pointers to `engine_` and `outlet_`. They are declared before it and so are
// destroyed after it.
class GameModeWatcher : public testing::TempHome {
 protected:
  void SetUp() override {
    testing::TempHome::SetUp();
    state_.set_engine(&engine_);
    state_.set_outlet(&outlet_);
    // The probe reads `laptop_` when it is called, so a test may set it after the set-up. The
    // counter shows whether the chassis was asked for at all.
    state_.set_laptop_probe([this](const Env&) {
      ++laptop_probes_;
      return laptop_;
    });
  }
  // Replaces the whole file. Keys left out take their defaults: automatic mode off, priority on,
  // and power following the chassis.
  void settings(const std::string& text) {
    testing::write_file(home_ / ".config" / "app.norvel.desktop" / "game-mode.json", text);
  }
  std::vector<history::Record> records() { return history::read(); }

  ScriptedEngine engine_;
  RecordingOutlet outlet_;
  game_mode::GameState state_;
  bool laptop_ = false;
  int laptop_probes_ = 0;
};

TEST_F(GameModeWatcher, AutomaticModeStartsASessionForTheFirstRunningGame) {
  settings(R"({"auto":true})");
  engine_.games_running = {game("Celeste", 40), game("Hades", 30)};
  game_mode::tick(state_);
  // Celeste is chosen because it is listed first, though Hades has the lower pid. The file names
  // neither option: power is on because `laptop_` is false, and priority is on by default, which
  // gives `{40, true, true}`.
  ASSERT_EQ(engine_.starts, (std::vector<ScriptedEngine::Start>{{40, true, true}}));
  EXPECT_EQ(outlet_.events, (std::vector<std::string>{R"({"kind":"started","game":"Celeste"})"}));
  EXPECT_EQ(outlet_.notifications, (std::vector<std::string>{"Modo juego activado para Celeste."}));
  // The unsupported step is kept beside the one that was done, with its detail. One step done is
  // enough for the notification above.
  EXPECT_EQ(json::compact(json::Value(state_.steps())),
            R"([{"id":"power","status":"done"},{"id":"gamemode","status":"unsupported","detail":"Instala GameMode de Feral para esto"}])");
  // While its game runs, later steps leave the session alone.
  game_mode::tick(state_);
  EXPECT_EQ(engine_.starts.size(), 1u);
  EXPECT_EQ(engine_.stops, 0);
  EXPECT_EQ(outlet_.events.size(), 1u);
}

TEST_F(GameModeWatcher, AutomaticModeOffStartsNothing) {
  settings(R"({"auto":false})");
  engine_.games_running = {game("Celeste", 40)};
  game_mode::tick(state_);
  game_mode::tick(state_);
  EXPECT_TRUE(engine_.starts.empty());
  EXPECT_TRUE(outlet_.events.empty());
  EXPECT_TRUE(outlet_.notifications.empty());
  // With nothing to start, the chassis is not needed, so neither step may run the probe.
  EXPECT_EQ(laptop_probes_, 0);
}

TEST_F(GameModeWatcher, TheSessionEndsWhenItsGameEnds) {
  settings(R"({"auto":true,"power":true,"priority":false})");
  engine_.games_running = {game("Celeste", 40)};
  game_mode::tick(state_);
  // Here both options come from the file: `priority` false arrives at the engine as `boost` false.
  ASSERT_EQ(engine_.starts, (std::vector<ScriptedEngine::Start>{{40, true, false}}));
  engine_.games_running.clear();
  // The session began at 1700000000, so it now ends at 1700000125. The record below is dated by
  // its end and carries the difference, 125 seconds.
  engine_.clock += 125;
  game_mode::tick(state_);
  EXPECT_FALSE(engine_.session);
  // The steps describe the current session and go with it.
  EXPECT_TRUE(state_.steps().empty());
  EXPECT_EQ(outlet_.events, (std::vector<std::string>{R"({"kind":"started","game":"Celeste"})",
                                                      R"({"kind":"stopped","game":"Celeste"})"}));
  EXPECT_EQ(outlet_.notifications, (std::vector<std::string>{"Modo juego activado para Celeste.",
                                                             "Modo juego terminado: todo vuelve a como estaba."}));
  auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(json::compact(json::Value(stored[0])),
            R"({"date":1700000125,"freed_bytes":0,"removed":0,"ids":["game_mode"],"title":"Celeste","duration_secs":125})");
}

TEST_F(GameModeWatcher, ASessionLeftByAnEarlierRunIsStoppedWhateverAutoSays) {
  settings(R"({"auto":false})");
  // Its pid 30 is not among the running games, so the first step takes the session as ended, even
  // with automatic mode off.
  engine_.session = GameSession{game("Hades", 30), 1700000500, "balanced", false};  // the clock went back since
  game_mode::tick(state_);
  EXPECT_FALSE(engine_.session);
  EXPECT_EQ(outlet_.events, (std::vector<std::string>{R"({"kind":"stopped","game":"Hades"})"}));
  EXPECT_EQ(outlet_.notifications, (std::vector<std::string>{"Modo juego terminado: todo vuelve a como estaba."}));
  auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  // The session began 500 seconds after the present clock. A plain unsigned difference would wrap
  // to a huge number, so the duration has to stay at 0.
  EXPECT_EQ(stored[0].duration_secs, 0u);
}

TEST_F(GameModeWatcher, APlanThatCannotBeRestoredIsAnnouncedOnlyOnceItIsBack) {
  settings(R"({"auto":true})");
  engine_.games_running = {game("Celeste", 40), game("Hades", 30)};
  game_mode::tick(state_);
  // Celeste's end makes the session due to stop, while Hades is a candidate that would be started
  // if the session were gone.
  engine_.games_running = {game("Hades", 30)};
  engine_.restore_fails = true;
  game_mode::tick(state_);
  game_mode::tick(state_);
  // Each step tries the stop again, so two failed attempts are counted.
  EXPECT_EQ(engine_.stops, 2);
  EXPECT_EQ(engine_.starts.size(), 1u);  // no other game while the session stays
  EXPECT_EQ(outlet_.events.size(), 1u);
  EXPECT_EQ(outlet_.notifications.size(), 1u);
  // As long as the session is held, its steps stay too. The event, the notification and the record
  // wait for a stop that succeeds, or one session would be announced and recorded at each attempt.
  EXPECT_FALSE(state_.steps().empty());
  EXPECT_TRUE(records().empty());

  engine_.restore_fails = false;
  game_mode::tick(state_);
  EXPECT_EQ(outlet_.events.back(), R"({"kind":"stopped","game":"Celeste"})");
  EXPECT_EQ(outlet_.notifications.back(), "Modo juego terminado: todo vuelve a como estaba.");
  EXPECT_EQ(records().size(), 1u);
  // The step that ends Celeste's session does not also start Hades, which is still running: that
  // would have added a third event.
  EXPECT_EQ(outlet_.events.size(), 2u);
}

TEST_F(GameModeWatcher, AManualStopSuppressesThatGameUntilItsPidIsGone) {
  settings(R"({"auto":true})");
  engine_.games_running = {game("Celeste", 40)};
  game_mode::tick(state_);
  ASSERT_TRUE(engine_.session);

  GameModeReport stopped = game_mode::stop_game_mode(state_, Env::from_system());
  // The report still carries the session that has just ended, although the engine no longer has
  // one.
  ASSERT_TRUE(stopped.session);
  EXPECT_EQ(state_.suppressed(), std::optional<std::uint32_t>(40));
  EXPECT_EQ(outlet_.events.back(), R"({"kind":"stopped","game":"Celeste"})");
  EXPECT_EQ(outlet_.notifications.size(), 1u);  // commands never notify
  // A manual stop writes its activity record and its event as the watcher does. Only the
  // notification is left out.
  EXPECT_EQ(records().size(), 1u);

  game_mode::tick(state_);
  EXPECT_EQ(engine_.starts.size(), 1u);  // the suppressed game is left alone

  // Celeste is still listed first, so the step has to pass over pid 40 and go on to pid 30 instead
  // of giving up at the first game.
  engine_.games_running = {game("Celeste", 40), game("Hades", 30)};
  game_mode::tick(state_);
  ASSERT_EQ(engine_.starts.size(), 2u);  // another running game is started
  EXPECT_EQ(engine_.starts.back().pid, 30u);
  game_mode::stop_game_mode(state_, Env::from_system());
  // There is room for one suppressed pid, so stopping Hades replaces 40 with 30.
  EXPECT_EQ(state_.suppressed(), std::optional<std::uint32_t>(30));

  engine_.games_running.clear();
  game_mode::tick(state_);
  EXPECT_EQ(state_.suppressed(), std::nullopt);  // its pid is gone

  // The same game under a new pid is a new run and may be started automatically again.
  engine_.games_running = {game("Hades", 31)};
  game_mode::tick(state_);
  EXPECT_EQ(engine_.starts.back().pid, 31u);
}

TEST_F(GameModeWatcher, WithAutoOffTheSuppressedPidStays) {
  settings(R"({"auto":false})");
  engine_.games_running = {game("Celeste", 40)};
  game_mode::start_game_mode(state_, Env::from_system(), 40, false, false);
  game_mode::stop_game_mode(state_, Env::from_system());
  engine_.games_running.clear();
  game_mode::tick(state_);
  // In the test before, an empty list of games clears the pid because automatic mode is on. With
  // it off the step leaves the pid alone, though its game is gone.
  EXPECT_EQ(state_.suppressed(), std::optional<std::uint32_t>(40));
}

TEST_F(GameModeWatcher, OnALaptopWithPowerNotChosenTheSessionKeepsThePlan) {
  settings(R"({"auto":true})");
  laptop_ = true;
  engine_.games_running = {game("Celeste", 40)};
  game_mode::tick(state_);
  // Power was not chosen, so the laptop chassis turns it off. Priority does not depend on the
  // chassis and stays on.
  EXPECT_EQ(engine_.starts, (std::vector<ScriptedEngine::Start>{{40, false, true}}));
  EXPECT_EQ(laptop_probes_, 1);
}

TEST_F(GameModeWatcher, ASessionThatChangedNothingIsKeptButNotAnnounced) {
  // No power profile service and no GameMode: both steps unsupported; with both options off, both
  // skipped. The session and its file stay (the tab explains), the event still refreshes the page,
  // and no notification says game mode started or ended.
  struct Case {
    const char* name;
    const char* settings;
    StepStatus power_outcome;
  };
  // In the second case `power_outcome` has no effect: power is not asked for, so `start` reports
  // it as skipped. In both cases no step is done and no earlier plan is kept, and that is what
  // silences the notifications.
  const Case cases[] = {{"nothing on this machine", R"({"auto":true,"power":true,"priority":true})", StepStatus::unsupported},
                        {"both options off", R"({"auto":true,"power":false,"priority":false})", StepStatus::done}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new value keeps the object's address, so the pointer held by `state_` stays
    // valid. `state_` itself carries over between the cases.
    engine_ = ScriptedEngine{};
    outlet_.events.clear();
    outlet_.notifications.clear();
    settings(c.settings);
    engine_.power_outcome = c.power_outcome;
    engine_.games_running = {game("Hollow Knight", 40)};
    game_mode::tick(state_);
    ASSERT_TRUE(engine_.session);
    EXPECT_EQ(outlet_.events, (std::vector<std::string>{R"({"kind":"started","game":"Hollow Knight"})"}));
    // Both steps are kept although neither was done, so that the reason can be shown.
    EXPECT_EQ(state_.steps().size(), 2u);
    EXPECT_TRUE(outlet_.notifications.empty());
    engine_.games_running.clear();
    game_mode::tick(state_);
    EXPECT_FALSE(engine_.session);
    EXPECT_EQ(outlet_.events.back(), R"({"kind":"stopped","game":"Hollow Knight"})");
    EXPECT_TRUE(outlet_.notifications.empty());
  }
  // One record for each case, since both write to the same home: a session without notifications
  // is still part of the activity.
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(GameModeWatcher, AStartWithoutASessionIsAnnouncedNowhere) {
  settings(R"({"auto":true})");
  engine_.games_running = {game("Celeste", 40)};
  // The game ends between the listing and the start.
  class Vanishing final : public game_mode::Engine {
   public:
    explicit Vanishing(ScriptedEngine& inner) : inner_(inner) {}
    games::GamesReport games(const Env& e) override { return inner_.games(e); }
    games::GameModeStatus status(const Env& e) override { return inner_.status(e); }
    GameModeReport start(const Env& e, std::uint32_t pid, bool power, bool boost) override {
      // The list is emptied before the call is passed on, so the inner engine records the start
      // and then does not find the pid. It reports a failed step and no session.
      inner_.games_running.clear();
      return inner_.start(e, pid, power, boost);
    }
    GameModeReport stop(const Env& e) override { return inner_.stop(e); }
    std::vector<RunningGame> running(const Env& e) override { return inner_.running(e); }
    std::vector<std::filesystem::path> libraries(const Env& e) override { return inner_.libraries(e); }
    std::uint64_t now() override { return inner_.now(); }

   private:
    ScriptedEngine& inner_;
  } vanishing(engine_);
  state_.set_engine(&vanishing);
  game_mode::tick(state_);
  // The start was asked for, so the silence checked below comes from its failure and not from a
  // step that found no game.
  EXPECT_EQ(engine_.starts.size(), 1u);
  EXPECT_TRUE(outlet_.events.empty());
  EXPECT_TRUE(outlet_.notifications.empty());
  // The failed `game` step is not kept, because there is no session for it to describe.
  EXPECT_TRUE(state_.steps().empty());
}

TEST_F(GameModeWatcher, TheStepLearnsFolderNamesIntoTheSettings) {
  settings(R"({"auto":true,"power":false})");
  auto steam = root_ / "steam";
  std::filesystem::create_directories(steam / "Celeste");
  engine_.library_roots = {steam};
  // The path lies under a library root, so its first folder there, `Celeste`, becomes the learned
  // key. The stored value is the process name `Celeste.exe`, not the last part of this path.
  engine_.games_running = {game("Celeste", 40, (steam / "Celeste" / "Celeste").string())};
  game_mode::tick(state_);
  // Saving writes out every key: `priority`, absent before, appears with its default, and the
  // chosen `power` false is kept.
  EXPECT_EQ(testing::read_file(home_ / ".config" / "app.norvel.desktop" / "game-mode.json"),
            "{\n  \"auto\": true,\n  \"power\": false,\n  \"priority\": true,\n"
            "  \"processes\": {\n    \"Celeste\": \"Celeste.exe\"\n  }\n}");
}

TEST_F(GameModeWatcher, AManualStartForNoGameChangesNothing) {
  engine_.games_running = {game("Celeste", 40)};
  game_mode::start_game_mode(state_, Env::from_system(), 40, true, true);
  // These steps belong to the successful start. They must outlast the failed one below, whose own
  // step is only returned to the caller.
  auto kept = state_.steps();
  outlet_.events.clear();
  GameModeReport report = game_mode::start_game_mode(state_, Env::from_system(), 99, true, true);
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"session":null,"steps":[{"id":"game","status":"failed","detail":"Ese proceso no es un juego en marcha"}]})");
  EXPECT_TRUE(outlet_.events.empty());
  EXPECT_EQ(state_.steps(), kept);
}

TEST_F(GameModeWatcher, AManualStopWithoutASessionChangesNothing) {
  GameModeReport report = game_mode::stop_game_mode(state_, Env::from_system());
  EXPECT_EQ(json::compact(json::Value(report)), R"({"session":null,"steps":[]})");
  // Only a session that was really ended gives a pid to suppress.
  EXPECT_EQ(state_.suppressed(), std::nullopt);
  EXPECT_TRUE(outlet_.events.empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(GameModeWatcher, ThePayloadCarriesKeptStepsOnlyWithASession) {
  settings(R"({"auto":true,"priority":false})");
  laptop_ = true;
  engine_.games_running = {game("Celeste", 40)};
  game_mode::start_game_mode(state_, Env::from_system(), 40, true, false);
  engine_.session.reset();  // ended elsewhere: the kept steps are not shown
  const Env env = Env::from_system();
  // The per-game network priority is a Windows policy: only there does the running game get a row.
  const std::string network = env.platform == Platform::windows
                                  ? R"([{"name":"Celeste","process":"Celeste.exe","running":true,"on":false}])"
                                  : "[]";
  // `power` is false because it was not chosen and the machine is a laptop. It is the value in
  // effect, not the stored null.
  EXPECT_EQ(json::compact(json::Value(game_mode::games_payload(state_, env))),
            R"({"report":{"running":[{"pid":40,"name":"Celeste","process":"Celeste.exe","exe":null,"source":"known"}],)"
            R"("libraries":[],"network_priority":[],"session":null},"steps":[],"auto":true,"power":false,)"
            R"("priority":false,"laptop":true,"network":)" + network + "}");
  // Storing power as on overrides the chassis: the next payload has `power` true while `laptop`
  // stays true.
  ASSERT_TRUE(game_mode::game_mode_settings(true, true, false));
  EXPECT_TRUE(game_mode::games_payload(state_, env).power);
  EXPECT_TRUE(game_mode::games_payload(state_, env).laptop);
}

TEST_F(GameModeWatcher, ThePayloadHasNetworkRowsOnWindows) {
  engine_.games_running = {game("Celeste", 40)};
  // `celeste.exe` matches the running `Celeste.exe` whatever the case of its letters and turns
  // that row on. `old.exe` matches no game, so it gets a row of its own.
  engine_.network_priority = {"celeste.exe", "old.exe"};
  // The environment is made for Windows explicitly, so the rows can be checked on any host.
  const Env windows = Env::make(Platform::windows, home_, {});
  auto payload = game_mode::games_payload(state_, windows);
  EXPECT_EQ(json::compact(json::Value(payload.network)),
            R"([{"name":"Celeste","process":"Celeste.exe","running":true,"on":true},)"
            R"({"name":"old.exe","process":"old.exe","running":false,"on":true}])");
}

// The shell's game mode asks the run's one machine profile: its laptop flag is the profile's
// chassis, and no use of either detects the machine again (on Windows each detection is a
// PowerShell probe).
class SharedGameMode : public testing::TempHome {};

TEST_F(SharedGameMode, TheLaptopFlagIsTheRunsMachineProfile) {
  fake_.script_tool(platform::tool_output(0, R"({"Chassis":[10],"Battery":true})"));
  Shared shared;
  const Env windows = Env::make(Platform::windows, home_, {});
  // The flag is asked for before the profile is read directly, so this call is the one that has to
  // detect the machine. The two that follow reuse its result, which leaves one tool call in all.
  EXPECT_TRUE(shared.game_mode.laptop(windows));
  EXPECT_EQ(shared.machine.get(windows).chassis, machine::Chassis::laptop);
  EXPECT_TRUE(shared.game_mode.laptop(windows));
  EXPECT_EQ(fake_.calls().tools.size(), 1u);
}

TEST(GameModeTexts, NotificationTexts) {
  EXPECT_EQ(game_mode::started_text("Counter-Strike 2"), "Modo juego activado para Counter-Strike 2.");
  EXPECT_STREQ(game_mode::kEndedText, "Modo juego terminado: todo vuelve a como estaba.");
  // Without a game the key stays, with the value null.
  EXPECT_EQ(json::compact(game_mode::event_payload("started", std::nullopt)), R"({"kind":"started","game":null})");
}

}  // namespace
}  // namespace norvel
