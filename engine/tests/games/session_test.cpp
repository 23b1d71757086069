// Game-mode sessions: start, stop, restart for another pid, the session file byte for byte, a failed
// restore keeping the user's plan, and the programs each platform's session runs, through the fake
// tool runner and a fake clock.
#include "games/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/fake.h"
#include "platform/tools.h"
#include "temp_folder.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;
using platform::OsResult;
using platform::ToolOutput;
using Argv = std::vector<std::string>;

// Drives game-mode sessions through fakes for processes, tools and time, and compares reports, the
// session file and exact command lines. `start` finds the pid in the process list, runs the
// platform's steps and saves the session; `stop` loads it, undoes what it records and keeps the
// file if the power restore fails. On Windows the answers come from Powercfg, whose state changes
// with each command. On Linux they are queued beforehand, so the queue must match the order of
// calls.
constexpr const char* kGamePlan = "8f1c3d2e-4b6a-4d9e-9c7b-2a5e6f1d0c11";
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
// The preferred base for the game-mode plan when `/list` shows it; otherwise the copy is made from
// kBalanced.
constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
// The fake machine starts on this plan and not on Balanced, so a restore that fell back to
// Balanced would be noticed.
constexpr const char* kUserPlan = "a1841308-3541-4fab-bc81-f71556f20b4a";  // Power saver

// Binary mode keeps line endings as they are, which a byte-for-byte comparison needs. A missing
// file reads as an empty string.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folder first, since the data folder does not exist until something is saved.
// The temporary stream closes at the end of its statement, so the text is on disk when the code
// under test reads it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// powercfg as the tests' machine answers it: the active plan, the plans that exist, and which
// commands fail.
struct Powercfg {
  std::string active = kUserPlan;
  // The game-mode plan is not among them, so the first power step has to create it.
  // `/duplicatescheme` adds it here, and later steps find it.
  std::vector<std::string> plans = {kBalanced, kHigh, kUserPlan};
  bool setactive_fails = false;
  bool duplicate_fails = false;
  bool list_fails = false;

  // Answers by the verb in argv[1] and changes the state as the real tool would, so a later
  // command sees the effect of an earlier one. The failure switches are tested before any change,
  // so a failed command leaves the state as it was.
  OsResult<ToolOutput> answer(const Argv& argv) {
    const std::string& verb = argv.at(1);
    if (verb == "/getactivescheme") return platform::tool_output(0, "Power Scheme GUID: " + active + "  (Plan)\r\n");
    if (verb == "/list") {
      if (list_fails) return platform::tool_output(1, "");
      // The heading and the row of hyphens contain no identifier, so the reader has to pick the
      // plans out of surrounding text.
      std::string text = "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n";
      for (const std::string& plan : plans) text += "Power Scheme GUID: " + plan + "  (Plan)\r\n";
      return platform::tool_output(0, text);
    }
    if (verb == "/duplicatescheme") {
      if (duplicate_fails) return platform::tool_output(1, "", "Access denied");
      // The arguments are program, verb, base plan, new plan, so index 3 is the identifier of the
      // copy. The base at index 2 is ignored here and checked through the recorded command lines.
      plans.push_back(argv.at(3));
      return platform::tool_output(0, "Power Scheme GUID: " + argv.at(3) + "\r\n");
    }
    if (verb == "/changename") return platform::tool_output(0, "");
    if (verb == "/setactive") {
      if (setactive_fails) return platform::tool_output(1, "", "Invalid Parameters");
      // The plan is not looked up in `plans`; a test that cares whether it was created first
      // checks the order of the commands.
      active = argv.at(2);
      return platform::tool_output(0, "");
    }
    return platform::tool_output(1, "");
  }
};

// A Windows machine with one running game (cs2.exe, pid 4242) and another (eldenring.exe, 5151),
// its data folder in a temporary folder.
class WindowsSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.folders[platform::KnownFolder::data] = temp / "data";
    fake.process_list = {
        {4242, "cs2.exe", fs::path("C:\\Games\\cs2.exe"), true},
        {5151, "eldenring.exe", fs::path("C:\\Games\\eldenring.exe"), true},
        {77, "explorer.exe", fs::path("C:\\Windows\\explorer.exe"), true},
    };
    // The handler reads the fixture's members at each call, so a test can change `powercfg` or
    // `boost_output` between two steps and the next command sees it. Any program besides these two
    // cannot be started.
    fake.tool_handler = [this](const Argv& argv) -> OsResult<ToolOutput> {
      if (argv.at(0) == "powercfg.exe") return powercfg.answer(argv);
      if (argv.at(0) == "powershell.exe") return platform::tool_output(0, boost_output);
      return platform::cannot_start();
    };
  }

  fs::path file() const { return temp / "data" / "Norvel" / "gamemode-session.json"; }
  // The whole history since the fixture was set up. A test interested only in later commands notes
  // the size first and looks past it.
  std::vector<Argv> tools() const { return fake.calls().tools; }
  static std::string compact(const GameModeReport& report) { return json::compact(json::Value(report)); }

  testing::TempFolder temp;
  platform::FakeOs fake;
  // Declared after `fake`, so it is destroyed before it and the installed fake never outlives its
  // object. The clock pair below follows the same order.
  platform::ScopedOs use{fake};
  platform::FakeClock clock;
  platform::ScopedClock use_clock{clock};
  Powercfg powercfg;
  std::string boost_output = "OK\r\n";
  const Env env = Env::make(Platform::windows, "C:\\Users\\ana", {});
};

const char* kCs2Game =
    R"({"pid":4242,"name":"Counter-Strike 2","process":"cs2.exe","exe":"C:\\Games\\cs2.exe","source":"known"})";

TEST_F(WindowsSessions, StartSwitchesThePlanRaisesThePriorityAndWritesTheFile) {
  const GameModeReport report = start(env, 4242, true, true);
  EXPECT_EQ(compact(report), std::string(R"({"session":{"game":)") + kCs2Game +
                                 R"(,"started_at":1700000000,"previous_power":"a1841308-3541-4fab-bc81-f71556f20b4a",)"
                                 R"("gamemode_registered":false},"steps":[{"id":"power","status":"done"},)"
                                 R"({"id":"priority","status":"done"}]})");
  // The file is indented by two spaces and has no newline at the end. `previous_power` holds the
  // plan that was active before the switch, the one `stop` has to bring back.
  EXPECT_EQ(read(file()),
            "{\n"
            "  \"game\": {\n"
            "    \"pid\": 4242,\n"
            "    \"name\": \"Counter-Strike 2\",\n"
            "    \"process\": \"cs2.exe\",\n"
            "    \"exe\": \"C:\\\\Games\\\\cs2.exe\",\n"
            "    \"source\": \"known\"\n"
            "  },\n"
            "  \"started_at\": 1700000000,\n"
            "  \"previous_power\": \"a1841308-3541-4fab-bc81-f71556f20b4a\",\n"
            "  \"gamemode_registered\": false\n"
            "}");
  // The order matters: the active plan is read before anything changes, because afterwards it
  // would be the game-mode plan. The list then decides whether a copy is needed, and the copy must
  // exist before it can be named and activated.
  const std::vector<Argv> expected = {
      {"powercfg.exe", "/getactivescheme"},
      {"powercfg.exe", "/list"},
      {"powercfg.exe", "/duplicatescheme", kHigh, kGamePlan},
      {"powercfg.exe", "/changename", kGamePlan, "Norvel · Juego",
       "Plan de Norvel mientras juegas: el procesador no baja de frecuencia."},
      {"powercfg.exe", "/setactive", kGamePlan},
      {"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
       // UTF-16LE of the priority script for pid 4242, in Base64.
       platform::powershell_arguments(priority_script(4242)).back()},
  };
  EXPECT_EQ(tools(), expected);
  EXPECT_EQ(powercfg.active, kGamePlan);
}

TEST_F(WindowsSessions, TheSessionsOwnPidChangesNothing) {
  (void)start(env, 4242, true, true);
  const std::string before = read(file());
  const std::size_t ran = tools().size();
  // Time moves on so that a session written anew would show a different `started_at`.
  clock.advance(std::chrono::seconds(30));
  // The flags differ from the first call and are ignored: for the pid already in session, `start`
  // returns it without steps, commands or a new file.
  const GameModeReport again = start(env, 4242, false, false);
  EXPECT_TRUE(again.steps.empty());
  ASSERT_TRUE(again.session);
  EXPECT_EQ(again.session->started_at, 1700000000u);
  EXPECT_EQ(tools().size(), ran);
  EXPECT_EQ(read(file()), before);
}

TEST_F(WindowsSessions, NothingAskedForSkipsBothSteps) {
  const GameModeReport report = start(env, 5151, false, false);
  EXPECT_EQ(compact(report),
            R"({"session":{"game":{"pid":5151,"name":"Elden Ring","process":"eldenring.exe",)"
            R"("exe":"C:\\Games\\eldenring.exe","source":"known"},"started_at":1700000000,"previous_power":null,)"
            R"("gamemode_registered":false},"steps":[{"id":"power","status":"skipped"},)"
            R"({"id":"priority","status":"skipped"}]})");
  EXPECT_TRUE(tools().empty());
  // A session is recorded even when no step was asked for, so `status` and `stop` work as for any
  // other.
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(WindowsSessions, APidThatIsNoGameStopsTheOldSessionAndReportsTheGameStep) {
  (void)start(env, 4242, true, false);
  // Pid 77 is explorer.exe, which runs but is not a known game. The old session is ended before
  // the new pid is judged, so this call closes cs2's session although nothing replaces it.
  const GameModeReport report = start(env, 77, true, true);
  EXPECT_EQ(compact(report),
            R"({"session":null,"steps":[{"id":"game","status":"failed","detail":"Ese proceso no es un juego en marcha"}]})");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(powercfg.active, kUserPlan);  // the old session's stop restored it
}

TEST_F(WindowsSessions, StopRestoresThePlanAndDeletesTheFile) {
  (void)start(env, 4242, true, true);
  const std::size_t ran = tools().size();
  // Only the power step is undone. The raised priority gets no step, and the report still carries
  // the session that has just ended.
  const GameModeReport report = stop(env);
  EXPECT_EQ(compact(report), std::string(R"({"session":{"game":)") + kCs2Game +
                                 R"(,"started_at":1700000000,"previous_power":"a1841308-3541-4fab-bc81-f71556f20b4a",)"
                                 R"("gamemode_registered":false},"steps":[{"id":"power","status":"done"}]})");
  const std::vector<Argv> ran_now = tools();
  // Compares only the commands run after `start`. The cast turns the unsigned count into the
  // signed offset that iterator arithmetic expects.
  EXPECT_EQ(std::vector<Argv>(ran_now.begin() + static_cast<std::ptrdiff_t>(ran), ran_now.end()),
            (std::vector<Argv>{{"powercfg.exe", "/setactive", kUserPlan}}));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(powercfg.active, kUserPlan);
}

TEST_F(WindowsSessions, StopWithoutASession) {
  EXPECT_EQ(compact(stop(env)), R"({"session":null,"steps":[]})");
  EXPECT_TRUE(tools().empty());
}

TEST_F(WindowsSessions, AFailedRestoreKeepsTheFile) {
  (void)start(env, 4242, true, false);
  const std::string before = read(file());
  powercfg.setactive_fails = true;
  const GameModeReport report = stop(env);
  ASSERT_TRUE(report.session);
  EXPECT_EQ(json::compact(json::Value(report.steps)),
            R"([{"id":"power","status":"failed","detail":"No se pudo volver al plan anterior"}])");
  // The file is the only record of the user's plan, so it must survive a failed restore unchanged
  // for a later attempt.
  EXPECT_EQ(read(file()), before);
  // Every later stop tries again.
  powercfg.setactive_fails = false;
  EXPECT_EQ(json::compact(json::Value(stop(env).steps)), R"([{"id":"power","status":"done"}])");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(powercfg.active, kUserPlan);
}

TEST_F(WindowsSessions, ANewSessionAfterAFailedRestoreCarriesTheUsersPlanOver) {
  struct Case {
    const char* what;
    bool power;
  };
  for (const Case& c : {Case{"with the power step", true}, Case{"without it", false}}) {
    SCOPED_TRACE(c.what);
    // A session of cs2 that switched from the user's plan, and a restore that keeps failing: the
    // game-mode plan stays active.
    powercfg.active = kUserPlan;
    // The second round begins with the failure switch still usable but off; the game-mode plan
    // created in the first round also remains in `powercfg.plans`.
    powercfg.setactive_fails = false;
    ASSERT_EQ(start(env, 4242, true, false).session->previous_power, std::optional<std::string>(kUserPlan));
    powercfg.setactive_fails = true;
    ASSERT_EQ(stop(env).steps.at(0).status, StepStatus::failed);
    ASSERT_EQ(powercfg.active, kGamePlan);

    // A session for another game: its start stops the old one (the restore fails again) and owes
    // the user's plan, not the Balanced plan that the still active game-mode plan would suggest.
    const GameModeReport report = start(env, 5151, c.power, false);
    ASSERT_TRUE(report.session);
    EXPECT_EQ(report.session->game.pid, 5151u);
    EXPECT_EQ(report.session->previous_power, std::optional<std::string>(kUserPlan));
    ASSERT_TRUE(load_session(env));
    // Checked on disk as well as in the report, because `stop` works from the file.
    EXPECT_EQ(load_session(env)->previous_power, std::optional<std::string>(kUserPlan));

    // Once powercfg works again, stopping puts the user's plan back.
    powercfg.setactive_fails = false;
    EXPECT_EQ(json::compact(json::Value(stop(env).steps)), R"([{"id":"power","status":"done"}])");
    EXPECT_EQ(powercfg.active, kUserPlan);
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(WindowsSessions, AFailedPowerStepLeavesNoPlanToRestore) {
  powercfg.setactive_fails = true;
  const GameModeReport report = start(env, 4242, true, true);
  ASSERT_TRUE(report.session);
  // The switch did not happen, so there is nothing to go back to. Recording the plan anyway would
  // make `stop` run a needless restore.
  EXPECT_EQ(report.session->previous_power, std::nullopt);
  // A failed power step does not hold back the priority step, and the session is still created.
  EXPECT_EQ(json::compact(json::Value(report.steps)),
            R"([{"id":"power","status":"failed","detail":"No se pudo activar el plan"},{"id":"priority","status":"done"}])");
  const GameModeReport ended = stop(env);
  EXPECT_TRUE(ended.steps.empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(WindowsSessions, AnEmptyDetailIsWritten) {
  // Once trimmed, this output is empty. The step then fails with an empty detail, which is written
  // as "" and so differs from an absent detail, whose key is left out.
  boost_output = "\r\n";
  const GameModeReport report = start(env, 4242, false, true);
  EXPECT_EQ(json::compact(json::Value(report.steps)),
            R"([{"id":"power","status":"skipped"},{"id":"priority","status":"failed","detail":""}])");
}

TEST_F(WindowsSessions, TheClockBeforeTheEpochGivesZero) {
  // Five hours before the epoch would be -18000 seconds. The time is stored unsigned, so it has to
  // stop at 0 instead of wrapping to a huge number.
  clock.set_wall(std::chrono::system_clock::time_point{} - std::chrono::hours(5));
  EXPECT_EQ(start(env, 4242, false, false).session->started_at, 0u);
  EXPECT_EQ(unix_now(), 0u);
}

TEST_F(WindowsSessions, StatusLooksOnlyAtThePid) {
  EXPECT_FALSE(status(env).session);
  EXPECT_FALSE(status(env).running);
  (void)start(env, 4242, false, false);
  EXPECT_TRUE(status(env).running);
  // Another program that got the same pid counts as the game.
  fake.process_list = {{4242, "notepad.exe", fs::path("C:\\Windows\\notepad.exe"), true}};
  EXPECT_TRUE(status(env).running);
  fake.process_list.clear();
  const GameModeStatus gone = status(env);
  // `status` only observes: the session stays recorded after its process has gone, until `stop` or
  // another `start` ends it.
  EXPECT_TRUE(gone.session);
  EXPECT_FALSE(gone.running);
}

TEST_F(WindowsSessions, ReadingTheFile) {
  // There is no "exe" key, which is allowed and reads as no path.
  const std::string game = R"("game": {"pid": 9, "name": "G", "process": "g.exe", "source": "library"})";
  struct Case {
    const char* what;
    std::string text;
    // Three results share this field: a plan, no value for a session without a plan, and "-" for a
    // file that yields no session.
    std::optional<std::string> previous;  // of the session read; "-" for no session
  };
  // Two kinds of defect are treated differently. A `previous_power` that is not a plain plan
  // identifier is dropped and the session is kept, since `stop` would pass that text to `powercfg
  // /setactive`. A missing required key, a repeated key, an unknown source or trailing text
  // rejects the whole file. A plan in capitals is accepted and lowered.
  const Case cases[] = {
      {"without previous_power", "{" + game + R"(, "started_at": 5, "gamemode_registered": false})", std::nullopt},
      {"a plan in capitals", "{" + game + R"(, "started_at": 5, "previous_power": "A1841308-3541-4FAB-BC81-F71556F20B4A", "gamemode_registered": true})",
       std::string(kUserPlan)},
      {"keys in another order, unknown keys", R"({"gamemode_registered": false, "x": [1], "previous_power": ")" +
                                                   std::string(kBalanced) + R"(", "started_at": 5, )" + game + "}",
       std::string(kBalanced)},
      {"a previous plan that is no plan identifier", "{" + game + R"(, "started_at": 5, "previous_power": "/delete", "gamemode_registered": false})",
       std::nullopt},
      {"a plan in braces is no plan identifier", "{" + game + R"(, "started_at": 5, "previous_power": "{)" + kBalanced + R"(}", "gamemode_registered": false})",
       std::nullopt},
      {"without gamemode_registered", "{" + game + R"(, "started_at": 5})", "-"},
      {"a key twice", "{" + game + R"(, "started_at": 5, "started_at": 6, "gamemode_registered": false})", "-"},
      {"text after the object", "{" + game + R"(, "started_at": 5, "gamemode_registered": false} x)", "-"},
      {"an unknown source", R"({"game": {"pid": 9, "name": "G", "process": "g.exe", "source": "guess"}, "started_at": 5, "gamemode_registered": false})", "-"},
      {"not JSON", "{", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(file(), c.text);
    const std::optional<GameSession> session = load_session(env);
    // An empty optional never equals "-", so cases that expect a session without a plan go on to
    // the checks below.
    if (c.previous == "-") {
      EXPECT_FALSE(session);
      EXPECT_EQ(read(file()), c.text);  // left as it was
      continue;
    }
    ASSERT_TRUE(session);
    EXPECT_EQ(session->game.exe, std::nullopt);
    EXPECT_EQ(session->game.source, GameSource::library);
    EXPECT_EQ(session->previous_power, c.previous);
  }
}

TEST_F(WindowsSessions, ADamagedFileIsKeptAsideWhenANewSessionIsWritten) {
  write(file(), "{\"game\": ");
  // An unreadable file counts as no session, and `stop` leaves it where it is.
  EXPECT_EQ(compact(stop(env)), R"({"session":null,"steps":[]})");
  EXPECT_EQ(read(file()), "{\"game\": ");
  ASSERT_TRUE(start(env, 4242, false, false).session);
  // The suffix is added to the full name, giving `gamemode-session.json.bad`. The move happens
  // only when `start` needs the place for a new file, so the damaged text is not lost.
  EXPECT_EQ(read(fs::path(file().string() + ".bad")), "{\"game\": ");
  EXPECT_TRUE(load_session(env));
}

// The Windows backend alone: how each powercfg and PowerShell answer is judged.
TEST_F(WindowsSessions, PowerOnCases) {
  const auto backend = backend_for(Platform::windows);
  struct Case {
    const char* what;
    // The state the machine starts from; each field left alone keeps the defaults of Powercfg.
    Powercfg machine;
    PowerOn expected;
    // The last verb shows where `power_on` stopped: a failure ends the sequence, so no later verb
    // may appear.
    std::vector<std::string> verbs;  // the powercfg verbs run, in order
  };
  // The game-mode plan is already active, so the user's earlier plan cannot be known. Balanced is
  // reported in its place, and one query is enough.
  Powercfg already;
  already.active = kGamePlan;
  Powercfg capitals;
  // Braces and capitals as another form of the same identifier; the result must be the bare
  // lower-case one, equal to kUserPlan.
  capitals.active = "{A1841308-3541-4FAB-BC81-F71556F20B4A}";
  capitals.plans.push_back(kGamePlan);
  // A failed list is treated like a list without the game-mode plan, so the plan is created and
  // the step still succeeds.
  Powercfg no_list;
  no_list.list_fails = true;
  Powercfg balanced_only;
  balanced_only.plans = {kBalanced};
  Powercfg denied;
  denied.duplicate_fails = true;
  Powercfg no_active;
  no_active.active = "none";
  // The game-mode plan exists, so the copy is skipped and the failure can only come from
  // `/setactive`.
  Powercfg stuck;
  stuck.plans.push_back(kGamePlan);
  stuck.setactive_fails = true;
  // An expected result pairs the previous plan with the outcome, and `{}` is plain success. Each
  // failure has no previous plan, so a session never owes a restore for a switch that did not
  // happen. A refused copy is reported as `needs_admin`, a refused activation as `failed`.
  const Case cases[] = {
      {"already on the game-mode plan", already, {std::string(kBalanced), {}}, {"/getactivescheme"}},
      {"a plan shown in capitals, the game plan exists", capitals, {std::string(kUserPlan), {}},
       {"/getactivescheme", "/list", "/setactive"}},
      {"the list fails", no_list, {std::string(kUserPlan), {}},
       {"/getactivescheme", "/list", "/duplicatescheme", "/changename", "/setactive"}},
      {"no high performance plan", balanced_only, {std::string(kUserPlan), {}},
       {"/getactivescheme", "/list", "/duplicatescheme", "/changename", "/setactive"}},
      {"the plan cannot be created", denied,
       {std::nullopt, {StepStatus::needs_admin, "No se pudo crear el plan de Norvel"}},
       {"/getactivescheme", "/list", "/duplicatescheme"}},
      {"no identifier in the answer", no_active, {std::nullopt, {StepStatus::failed, "powercfg no respondió"}},
       {"/getactivescheme"}},
      {"the plan cannot be activated", stuck, {std::nullopt, {StepStatus::failed, "No se pudo activar el plan"}},
       {"/getactivescheme", "/list", "/setactive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FakeOs machine;
    // `answer` changes the state, so each case runs on a copy of its constant starting machine.
    Powercfg state = c.machine;
    machine.tool_handler = [&](const Argv& argv) { return state.answer(argv); };
    platform::ScopedOs use_machine(machine);
    EXPECT_EQ(backend->power_on(), c.expected);
    std::vector<std::string> verbs;
    std::vector<Argv> ran = machine.calls().tools;
    for (const Argv& argv : ran) verbs.push_back(argv.at(1));
    EXPECT_EQ(verbs, c.verbs);
  }
  // The base of a created plan: Balanced when there is no High performance plan (also when the
  // list failed).
  platform::FakeOs machine;
  Powercfg state = balanced_only;
  machine.tool_handler = [&](const Argv& argv) { return state.answer(argv); };
  platform::ScopedOs use_machine(machine);
  (void)backend->power_on();
  // Index 2 is the third command, after `/getactivescheme` and `/list`. Its third argument is the
  // base, which the table above does not check because it compares verbs only.
  EXPECT_EQ(machine.calls().tools.at(2), (Argv{"powercfg.exe", "/duplicatescheme", kBalanced, kGamePlan}));
}

TEST(WindowsBoost, Outputs) {
  const auto backend = backend_for(Platform::windows);
  struct Case {
    const char* what;
    OsResult<ToolOutput> run;
    Outcome expected;
  };
  // Success needs exit code 0 and exactly "OK" once blank space is trimmed; "ok" is not enough.
  // Other output becomes the detail, with each leading "ERR:" removed. When the run itself fails,
  // its output is ignored, even an "OK", and there is no detail.
  const Case cases[] = {
      {"OK with blank lines around it", platform::tool_output(0, "\r\n\r\nOK\r\n\r\n"), {}},
      {"ok in lower case", platform::tool_output(0, "ok\r\n"), {StepStatus::failed, "ok"}},
      {"ERR: twice", platform::tool_output(0, "ERR:ERR:Cannot find a process with the process identifier 9.\r\n"),
       {StepStatus::failed, "Cannot find a process with the process identifier 9."}},
      {"no output", platform::tool_output(0, ""), {StepStatus::failed, ""}},
      {"a failed run", platform::tool_output(1, "OK"), {StepStatus::failed, std::nullopt}},
      {"no PowerShell", platform::cannot_start(), {StepStatus::failed, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FakeOs machine;
    machine.script_tool(c.run);
    platform::ScopedOs use(machine);
    EXPECT_EQ(backend->boost(9), (Boost{"priority", c.expected}));
    // The last argument is the encoded script, computed with the same helper; its plain text is
    // checked separately below.
    EXPECT_EQ(machine.calls().tools.at(0), (Argv{"powershell.exe", "-NoProfile", "-NonInteractive",
                                                 "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                                                 platform::powershell_arguments(priority_script(9)).back()}));
  }
  // `-ErrorAction Stop` is needed because a missing process is otherwise a non-terminating error
  // in PowerShell, which `catch` does not see, and the script would not print its ERR: line.
  EXPECT_EQ(priority_script(9),
            "try { (Get-Process -Id 9 -ErrorAction Stop).PriorityClass = 'High'; 'OK' } catch { 'ERR:' + "
            "$_.Exception.Message }");
}

TEST(PlanIdentifiers, FirstGuid) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> guid;
  };
  // A candidate is an unbroken run of hex digits and hyphens, and the whole run must have parts of
  // 8, 4, 4, 4 and 12 digits. "ab-cd" fails and the search goes on after it. Parts of 7 and 13
  // digits fail even though the total length is right.
  const Case cases[] = {
      {"powercfg's line", "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)", std::string(kBalanced)},
      {"in braces and capitals", "{381B4222-F694-41F0-9685-FF5BB260DF2E}", std::string(kBalanced)},
      {"the first of two", std::string(kHigh) + " " + kBalanced, std::string(kHigh)},
      {"touching more hex letters", "a381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt},
      {"touching a hyphen", "381b4222-f694-41f0-9685-ff5bb260df2e-", std::nullopt},
      {"a later one qualifies", "ab-cd 381b4222-f694-41f0-9685-ff5bb260df2e", std::string(kBalanced)},
      {"parts of other lengths", "381b422-f694-41f0-9685-ff5bb260df2ee", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_guid(c.text), c.guid);
  }
  EXPECT_TRUE(is_plan_id(kBalanced));
  EXPECT_TRUE(is_plan_id("381B4222-F694-41F0-9685-FF5BB260DF2E"));
  // `first_guid` finds an identifier inside other text, but `is_plan_id` wants the whole string to
  // be one, so braces are refused here.
  EXPECT_FALSE(is_plan_id("{381b4222-f694-41f0-9685-ff5bb260df2e}"));
  EXPECT_FALSE(is_plan_id("381b4222-f694-41f0-9685-ff5bb260df2"));
  EXPECT_FALSE(is_plan_id("381b4222f69441f09685ff5bb260df2e"));
  EXPECT_FALSE(is_plan_id(""));
}

// Linux: power profiles through powerprofilesctl, GameMode through busctl on the user's bus.
class LinuxSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.folders[platform::KnownFolder::data] = temp / "data";
    // No tool handler is installed for Linux; each test queues the answers its commands will
    // consume.
    fake.process_list = {{300, "factorio", fs::path("/opt/factorio/bin/x64/factorio"), true}};
  }
  std::vector<Argv> tools() const { return fake.calls().tools; }

  testing::TempFolder temp;
  platform::FakeOs fake;
  platform::ScopedOs use{fake};
  platform::FakeClock clock;
  platform::ScopedClock use_clock{clock};
  const Env env = Env::make(Platform::linux, temp / "home", {});
};

// The full command line of one GameMode call. "i" is the D-Bus signature for a 32-bit integer and
// describes the pid that follows it.
Argv gamemode(const char* method, const char* pid) {
  return {"busctl", "--user", "call", "com.feralinteractive.GameMode", "/com/feralinteractive/GameMode",
          "com.feralinteractive.GameMode", method, "i", pid};
}

TEST_F(LinuxSessions, StartAndStopWithProfilesAndGameMode) {
  // Three answers for `start`, in call order: the current profile, the switch to performance, and
  // GameMode's reply. The newline is trimmed before the profile is stored as `previous_power`.
  fake.script_tool(platform::tool_output(0, "balanced\n"));
  fake.script_tool(platform::tool_output(0, ""));
  fake.script_tool(platform::tool_output(0, "i 0\n"));
  const GameModeReport report = start(env, 300, true, true);
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"session":{"game":{"pid":300,"name":"Factorio","process":"factorio","exe":"/opt/factorio/bin/x64/factorio",)"
            R"("source":"known"},"started_at":1700000000,"previous_power":"balanced","gamemode_registered":true},)"
            R"("steps":[{"id":"power","status":"done"},{"id":"gamemode","status":"done"}]})");
  // Two answers for `stop`: the return to "balanced" and the unregistering, which is due because
  // the session recorded `gamemode_registered` as true.
  fake.script_tool(platform::tool_output(0, ""));
  fake.script_tool(platform::tool_output(0, "i 0\n"));
  const GameModeReport ended = stop(env);
  EXPECT_EQ(json::compact(json::Value(ended.steps)), R"([{"id":"power","status":"done"},{"id":"gamemode","status":"done"}])");
  const std::vector<Argv> expected = {
      {"powerprofilesctl", "get"},
      {"powerprofilesctl", "set", "performance"},
      gamemode("RegisterGame", "300"),
      {"powerprofilesctl", "set", "balanced"},
      gamemode("UnregisterGame", "300"),
  };
  EXPECT_EQ(tools(), expected);
  EXPECT_FALSE(load_session(env));
}

TEST_F(LinuxSessions, StepOutcomes) {
  struct Case {
    const char* what;
    // When `get` fails, `set` is never run, so those cases queue two answers and not three.
    std::vector<OsResult<ToolOutput>> answers;  // powerprofilesctl get, [set], busctl
    std::string steps;
    bool registered;
  };
  // "unsupported" means that the program or its daemon cannot be reached, "failed" that it
  // answered and refused. A GameMode reply other than success is passed on as the detail, here "i
  // -1".
  const Case cases[] = {
      {"neither program is there", {platform::cannot_start(), platform::cannot_start()},
       R"([{"id":"power","status":"unsupported"},{"id":"gamemode","status":"unsupported","detail":"Instala GameMode de Feral para esto"}])",
       false},
      {"no performance profile, GameMode answers 1",
       {platform::tool_output(0, "power-saver\n"), platform::tool_output(1, "", "not available"),
        platform::tool_output(0, "i -1\n")},
       R"([{"id":"power","status":"failed","detail":"Este equipo no ofrece el perfil de rendimiento"},{"id":"gamemode","status":"failed","detail":"i -1"}])",
       false},
      {"the daemon is not on the bus", {platform::tool_output(1, ""), platform::tool_output(1, "", "Call failed: not activatable")},
       R"([{"id":"power","status":"unsupported"},{"id":"gamemode","status":"unsupported","detail":"Instala GameMode de Feral para esto"}])",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FakeOs machine;
    // All cases share the fixture's data folder. The `stop` at the end of each one must delete the
    // file, or the next `start` for pid 300 would find its own session and run no steps.
    machine.folders[platform::KnownFolder::data] = temp / "data";
    machine.process_list = fake.process_list;
    for (const auto& answer : c.answers) machine.script_tool(answer);
    platform::ScopedOs use_machine(machine);
    const GameModeReport report = start(env, 300, true, true);
    EXPECT_EQ(json::compact(json::Value(report.steps)), c.steps);
    ASSERT_TRUE(report.session);
    EXPECT_EQ(report.session->gamemode_registered, c.registered);
    // Empty even in the case where `get` answered "power-saver": the old profile is kept only if
    // the switch succeeded.
    EXPECT_EQ(report.session->previous_power, std::nullopt);
    // No queued answer is left over, so every expected command really ran.
    EXPECT_EQ(machine.scripted_tools_left(), 0u);
    // Nothing to undo: the stop runs nothing and deletes the file.
    EXPECT_TRUE(stop(env).steps.empty());
    // The count has not grown since `start`, so `stop` ran no command.
    EXPECT_EQ(machine.calls().tools.size(), c.answers.size());
    EXPECT_FALSE(load_session(env));
  }
}

TEST_F(LinuxSessions, AFailedProfileRestoreKeepsTheSession) {
  fake.script_tool(platform::tool_output(0, "balanced\n"));
  fake.script_tool(platform::tool_output(0, ""));
  ASSERT_TRUE(start(env, 300, true, false).session);
  // The answer for the restore: `powerprofilesctl set balanced` fails. The Linux step then carries
  // no detail, unlike the Windows one.
  fake.script_tool(platform::tool_output(1, ""));
  EXPECT_EQ(json::compact(json::Value(stop(env).steps)), R"([{"id":"power","status":"failed"}])");
  ASSERT_TRUE(load_session(env));
  // The old profile is still on record, so a later `stop` can try again.
  EXPECT_EQ(load_session(env)->previous_power, std::optional<std::string>("balanced"));
}

TEST(MacSessions, NeitherStepIsAvailable) {
  testing::TempFolder temp;
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  fake.process_list = {{12, "Factorio", fs::path("/Applications/factorio.app/Contents/MacOS/factorio"), true}};
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::macos, temp / "home", {});
  const GameModeReport report = start(env, 12, true, true);
  // Both steps were asked for and are reported as unsupported rather than skipped, the status used
  // when a step was not requested.
  EXPECT_EQ(json::compact(json::Value(report.steps)),
            R"([{"id":"power","status":"unsupported"},{"id":"priority","status":"unsupported"}])");
  ASSERT_TRUE(report.session);
  EXPECT_EQ(report.session->previous_power, std::nullopt);
  EXPECT_TRUE(stop(env).steps.empty());
  // Checked after `stop`, so it covers both directions: on macOS neither starting nor stopping
  // runs a program.
  EXPECT_TRUE(fake.calls().tools.empty());
}

}  // namespace
}  // namespace norvel::games
