// The tweak engine on an in-memory system: status rows, apply with rollback, undo from the journal,
// the journal text after each step, progress events, and every catalogue tweak applied and undone.
#include "tweaks/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "apps/startup.h"  // the run-time tweaks of the startup switch and of a game's network priority
#include "apps/startup_fixture.h"
#include "games/network.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "settings/fake_access.h"
#include "settings/journal.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel::tweaks {
namespace {

using machine::Chassis;
using machine::DiskKind;
using machine::Machine;
using settings::AccessError;
using settings::Location;
using settings::Observed;
using settings::testing::FakeState;

// Builds a tweak from catalogue-style JSON. A text that does not decode records a failure and
// gives an empty tweak, so a list under construction can still be completed.
Tweak tweak_of(std::string_view text) {
  Result<Tweak> read = json::decode<Tweak>(text);
  EXPECT_TRUE(read.ok()) << text << ": " << (read ? "" : read.error());
  return read ? *read : Tweak{};
}

// Turns a location text into the key that the fake system uses. Tests pass the same constants here
// and into the expected call list, so a place is spelled once for both.
Location place(std::string_view text) {
  Result<Location> read = json::decode<Location>(text);
  EXPECT_TRUE(read.ok()) << text;
  return *read;
}

// The text is the bare value, without its state: {"data":1,"type":"dword"} becomes a present
// value. For a place that holds nothing, the tests use Observed::absent() instead.
Observed value(std::string_view text) {
  Result<json::Value> read = json::parse(text);
  EXPECT_TRUE(read.ok()) << text;
  return Observed::present(*read);
}

// The machine that Bench uses unless told otherwise. Its chassis is what makes t.laptop a misfit
// in the sequences, with the message "Solo para portátiles".
Machine desktop() {
  Machine m;
  m.chassis = Chassis::desktop;
  m.build = 22631;
  m.boot_disk = DiskKind::ssd;
  return m;
}

// Three registry places under HKCU "K" and the tweaks of the sequences below.
const std::string kA = R"({"kind":"registry","hive":"HKCU","key":"K","name":"A"})";
// These texts are also compared with the recorded calls, as in "read " + kB, so their members must
// stay in the order the location writer gives: kind, hive, key, name.
const std::string kB = R"({"kind":"registry","hive":"HKCU","key":"K","name":"B"})";
const std::string kC = R"({"kind":"registry","hive":"HKCU","key":"K","name":"C"})";

// The order matters, because tests reach tweaks and rows by index. t.two and t.three share A and B
// but want other values there, and t.three writes C last, so a fault at C strikes after two writes
// have succeeded. t.laptop does not fit the desktop, and t.mac does not belong to a Windows
// engine.
std::vector<Tweak> sequence_tweaks() {
  return {
      tweak_of(R"({"id":"t.two","platform":"windows","category":"privacy","title":{"es":"Dos","en":"Two"},
        "description":{"es":"d","en":"d"},"impact":"low","reboot":"logoff","actions":[
        {"kind":"registry","hive":"HKCU","key":"K","name":"A","value":{"type":"dword","data":1}},
        {"kind":"registry","hive":"HKCU","key":"K","name":"B","value":{"type":"string","data":"0"}}]})"),
      tweak_of(R"({"id":"t.three","platform":"windows","category":"privacy","title":{"es":"Tres","en":"Three"},
        "description":{"es":"d","en":"d"},"impact":"low","reboot":"restart","actions":[
        {"kind":"registry","hive":"HKCU","key":"K","name":"A","value":{"type":"dword","data":5}},
        {"kind":"registry","hive":"HKCU","key":"K","name":"B","value":{"type":"dword","data":5}},
        {"kind":"registry","hive":"HKCU","key":"K","name":"C","value":{"type":"dword","data":5}}]})"),
      tweak_of(R"({"id":"t.laptop","platform":"windows","category":"power","title":{"es":"Portátil","en":"Laptop"},
        "description":{"es":"d","en":"d"},"impact":"low","requires":{"chassis":"laptop"},"actions":[
        {"kind":"registry","hive":"HKCU","key":"K","name":"C","value":{"type":"dword","data":1}}]})"),
      tweak_of(R"({"id":"t.mac","platform":"macos","category":"interface","title":{"es":"Mac","en":"Mac"},
        "description":{"es":"d","en":"d"},"impact":"low","actions":[
        {"kind":"defaults","domain":"d","key":"k","value":{"type":"bool","data":true}}]})"),
  };
}

// One engine over a fake system, with a temporary folder for its journal. The state is shared
// between the engine's access object and the test, so a test can preset places, plant errors and
// read back the calls while the engine uses the same state.
struct Bench {
  // The engine's data folder is root/data. Tests that write a journal by hand before the first run
  // create that folder themselves.
  explicit Bench(Platform platform = Platform::windows, std::optional<Machine> machine = desktop())
      : state(std::make_shared<FakeState>()),
        engine(Tweaks::make(Env::make(platform, folder.root(), {}),
                            std::make_unique<settings::testing::FakeAccess>(state),
                            folder.root() / "data", std::move(machine))) {}

  // The journal file as compact text, its times written as T; "missing" when there is no file.
  std::string journal() const {
    // Reads the file on disk and not the engine's own view, so the expectation covers what was
    // really saved.
    std::ifstream in(engine.journal_path(), std::ios::binary);
    if (!in) return "missing";
    std::stringstream text;
    text << in.rdbuf();
    Result<json::Value> parsed = json::parse(text.str());
    if (!parsed) return "unreadable";
    // The pattern fits the compact text only, which has no space after the colon. T is not JSON,
    // so the result is good for comparing and not for parsing. Times written by hand are masked
    // too: a test that cares about one asks engine.journal().
    return std::regex_replace(json::compact(*parsed), std::regex("\"applied_at\":[0-9]+"), "\"applied_at\":T");
  }
  // Comparing the whole text also catches members that should not be there. The restore point,
  // `error` and `drifted` are left out of the text when they do not apply, as the expectations
  // show.
  std::string report(const TweakReport& r) const { return json::compact(json::Value(r)); }
  // The calls since the last look.
  std::vector<std::string> calls() {
    // Returns what lies beyond `seen` and moves the mark to the end. Tests therefore also call it
    // for its effect alone, to drop the calls of their set-up. Presetting a place or taking a
    // snapshot adds no call.
    std::vector<std::string> out(state->calls.begin() + static_cast<std::ptrdiff_t>(seen), state->calls.end());
    seen = state->calls.size();
    return out;
  }

  // Members are built in the order they are declared, and the engine's initialiser uses both the
  // folder and the state. The folder must stay first and the engine after the state; destruction
  // then runs the other way, so the folder outlives the engine.
  norvel::testing::TempFolder folder;
  std::shared_ptr<FakeState> state;
  Tweaks engine;
  // Index in state->calls of the first call that calls() has not yet returned.
  std::size_t seen = 0;
  // Event sink for the tests that do not look at progress.
  EventSink drop = [](Event) {};
};

// The journalled change of place A by t.two when A held nothing: from absent to the dword 1.
// `previous` is what undo writes back, and `applied` is what the tweak left there.
const std::string kChangeA_absent_1 =
    R"({"location":{"kind":"registry","hive":"HKCU","key":"K","name":"A"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":1,"type":"dword"}}})";
// The same for B when it held the string "1" before t.two wrote "0". It fits only tests that
// preset B; elsewhere the previous state of B is absent.
const std::string kChangeB_1_0 =
    R"({"location":{"kind":"registry","hive":"HKCU","key":"K","name":"B"},"previous":{"state":"present","value":{"data":"1","type":"string"}},"applied":{"state":"present","value":{"data":"0","type":"string"}}})";

// Three runs of one tweak. Each run reads all its places first and writes only those that differ,
// so the calls go from two writes to none and then to one, while the journal text stays the same
// throughout.
TEST(TweakApply, ApplyThenApplyAgainThenRepairADriftedPlace) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  b.state->set(place(kB), value(R"({"data":"1","type":"string"})"));

  TweakReport first = b.engine.apply({"t.two"}, false, b.drop);
  EXPECT_EQ(b.report(first), R"({"outcomes":[{"id":"t.two","status":"applied"}],"reboot":"logoff"})");
  EXPECT_EQ(b.calls(), (std::vector<std::string>{
                           "read " + kA, "read " + kB,
                           "write " + kA + R"( {"state":"present","value":{"data":1,"type":"dword"}})",
                           "write " + kB + R"( {"state":"present","value":{"data":"0","type":"string"}})"}));
  // Changes stand in the order of the tweak's actions, A before B. The later runs are compared
  // with this same text; the time is masked in it, so it speaks for places and values only.
  const std::string journalled = R"({"version":1,"entries":[{"tweak_id":"t.two","applied_at":T,"changes":[)" +
                                 kChangeA_absent_1 + "," + kChangeB_1_0 + "]}]}";
  EXPECT_EQ(b.journal(), journalled);

  // Again: nothing to write, the entry stays as it was.
  TweakReport again = b.engine.apply({"t.two"}, false, b.drop);
  // A run that changes nothing asks for no reboot, although the tweak itself carries logoff.
  EXPECT_EQ(b.report(again), R"({"outcomes":[{"id":"t.two","status":"already_applied"}],"reboot":"none"})");
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kA, "read " + kB}));
  EXPECT_EQ(b.journal(), journalled);

  // The user set B to something else: only B is written, and B keeps its value from before the first run.
  b.state->set(place(kB), value(R"({"data":"9","type":"string"})"));
  // B now holds "9", but its journalled previous value must remain "1". If the repair recorded
  // "9", a later undo would give back the drifted value and lose the one from before Norvel's
  // first change.
  TweakReport repair = b.engine.apply({"t.two"}, false, b.drop);
  EXPECT_EQ(b.report(repair), R"({"outcomes":[{"id":"t.two","status":"applied"}],"reboot":"logoff"})");
  EXPECT_EQ(b.calls(), (std::vector<std::string>{
                           "read " + kA, "read " + kB,
                           "write " + kB + R"( {"state":"present","value":{"data":"0","type":"string"}})"}));
  EXPECT_EQ(b.journal(), journalled);
}

// t.three writes A and B, then is denied at C. The engine puts back B and then A, and C needs
// nothing because its write did not take. A denial gives needs_admin and not failed, and with
// nothing left changed there is neither a reboot nor a journal entry.
TEST(TweakApply, RollbackLastToFirstOnADenial) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  b.state->set(place(kA), value(R"({"data":0,"type":"dword"})"));
  // The error is bound to the place, so writing C fails while A and B still work.
  b.state->write_errors.emplace_back(place(kC), AccessError::denied());
  const auto before = b.state->snapshot();

  TweakReport report = b.engine.apply({"t.three"}, false, b.drop);
  EXPECT_EQ(b.report(report), R"({"outcomes":[{"id":"t.three","status":"needs_admin"}],"reboot":"none"})");
  // The refused write of C appears in the list too, since the fake records attempts. Going back
  // means the previous state of each place: B was absent and is removed, A held 0 and gets 0
  // again.
  EXPECT_EQ(b.calls(), (std::vector<std::string>{
                           "read " + kA, "read " + kB, "read " + kC,
                           "write " + kA + R"( {"state":"present","value":{"data":5,"type":"dword"}})",
                           "write " + kB + R"( {"state":"present","value":{"data":5,"type":"dword"}})",
                           "write " + kC + R"( {"state":"present","value":{"data":5,"type":"dword"}})",
                           "write " + kB + R"( {"state":"absent"})",
                           "write " + kA + R"( {"state":"present","value":{"data":0,"type":"dword"}})"}));
  EXPECT_EQ(b.state->snapshot(), before);
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
}

// When going back fails as well, the place cannot be forgotten: its change must stay in the
// journal, or nothing would remember the value from before the tweak. The outcome joins both
// causes, the first error and the failed return.
TEST(TweakApply, AFailedRollbackIsReportedAndItsPlaceStaysJournalled) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  b.state->write_errors.emplace_back(place(kC), AccessError::failed("disco lleno"));
  // A takes the tweak's value, then refuses to go back.
  b.state->later_write_errors.push_back({place(kA), 2, AccessError::denied()});

  TweakReport report = b.engine.apply({"t.three"}, false, b.drop);
  // The raw string has its own delimiter x because the message ends in a parenthesis followed by a
  // quote, which would close a plain raw string early.
  EXPECT_EQ(b.report(report),
            R"x({"outcomes":[{"id":"t.three","status":"failed","error":"disco lleno. No se pudo devolver un ajuste a su valor anterior; queda en el diario de cambios para deshacerlo (permiso denegado)"}],"reboot":"none"})x");
  // Only A is listed. B went back to absent and C was never changed, so neither has anything to
  // undo.
  EXPECT_EQ(b.journal(),
            R"({"version":1,"entries":[{"tweak_id":"t.three","applied_at":T,"changes":[{"location":{"kind":"registry","hive":"HKCU","key":"K","name":"A"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":5,"type":"dword"}}}]}]})");
  // B was put back; A still holds the tweak's value, which the journal now records.
  EXPECT_EQ(b.state->snapshot(),
            (std::vector<std::string>{kA + R"( = {"state":"present","value":{"data":5,"type":"dword"}})"}));

  // Once A can be written again, undo puts it back.
  b.state->later_write_errors.clear();
  // C still refuses writes at this point. That does not matter, because the journal entry names
  // only A and undo works from the journal, not from the tweak's actions.
  TweakReport undone = b.engine.undo({"t.three"}, b.drop);
  EXPECT_EQ(b.report(undone), R"({"outcomes":[{"id":"t.three","status":"undone"}],"reboot":"restart"})");
  EXPECT_TRUE(b.state->snapshot().empty());
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
}

// Outcomes follow the request one for one, repeats included. The second t.two is handled afresh
// and finds its values in place, so it is already_applied. t.mac counts as unknown because this
// engine runs on Windows.
TEST(TweakApply, OutcomesOfARequest) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  std::vector<std::string> events;
  EventSink sink = [&](Event e) { events.push_back(event_text(e)); };
  // The second argument asks for a restore point. With it the report gains the restore_point
  // member, which the runs with false do not have.
  TweakReport report = b.engine.apply({"nope", "t.two", "t.mac", "t.laptop", "t.two"}, true, sink);
  EXPECT_EQ(b.report(report),
            R"({"restore_point":{"kind":"system_restore","status":"created"},"outcomes":[{"id":"nope","status":"unknown_tweak"},)"
            R"({"id":"t.two","status":"applied"},{"id":"t.mac","status":"unknown_tweak"},)"
            R"({"id":"t.laptop","status":"not_applicable","error":"Solo para portátiles"},)"
            R"({"id":"t.two","status":"already_applied"}],"reboot":"logoff"})");
  // `done` is the position in the request, not a count of finished tweaks. The unknown ids at
  // positions 0 and 2 send no event, so the numbers go 1, 3, 4 of 5. A misfit does send one, since
  // its tweak is known and has a title.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"event":"progress","task":"tweak-apply","done":1,"total":5,"detail":"Dos"})",
                        R"({"event":"progress","task":"tweak-apply","done":3,"total":5,"detail":"Portátil"})",
                        R"({"event":"progress","task":"tweak-apply","done":4,"total":5,"detail":"Dos"})"}));
  // The restore point comes before the first read or write, so it holds the system as it was
  // before the run.
  EXPECT_EQ(b.calls().front(), "create_restore_point Norvel: antes de aplicar ajustes");
}

// Even with nothing to do, the run leaves a valid empty journal on disk; without the save,
// journal() would give "missing".
TEST(TweakApply, AnEmptyRequestStillSavesTheJournal) {
  Bench b;
  std::vector<std::string> events;
  TweakReport report = b.engine.apply({}, false, [&](Event e) { events.push_back(event_text(e)); });
  EXPECT_EQ(b.report(report), R"({"outcomes":[],"reboot":"none"})");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
  EXPECT_TRUE(b.calls().empty());
}

// The system has already changed when the save fails, so the status stays applied and the error
// tells that the journal was not saved. Only outcomes that changed something get this text:
// t.laptop keeps its own reason.
TEST(TweakApply, AFailedSaveMarksTheAppliedOutcomes) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  // The journal cannot be renamed into place: a folder that holds something stands at its name.
  // (A data folder that cannot be made at all refuses the run before anything is written.)
  std::filesystem::create_directories(b.engine.journal_path() / "inside");
  TweakReport report = b.engine.apply({"t.two", "t.laptop"}, false, b.drop);
  ASSERT_EQ(report.outcomes.size(), 2u);
  ASSERT_TRUE(report.outcomes[0].error.has_value());
  EXPECT_EQ(report.outcomes[0].status, OutcomeStatus::applied);
  // rfind with position 0 tests for a prefix. What follows the prefix comes from the failed file
  // operation and is not compared.
  EXPECT_EQ(report.outcomes[0].error->rfind("No se pudo guardar el diario de cambios: ", 0), 0u) << *report.outcomes[0].error;
  EXPECT_EQ(report.outcomes[1].error, "Solo para portátiles");
}

// A journal that the reader takes, written compact by hand, whose indented text would be larger
// than any load reads back (here its entries hold deeply nested values, whose every level takes a
// line of its own): the save is refused, naming the file; the file stays as it was, every entry
// still undoable, and the reply says the change was not journalled.
TEST(TweakApply, AJournalTooLargeToReadBackIsNeverWritten) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  // A hundred nested arrays take 201 characters compact. Indented by two spaces a level, each
  // bracket stands on its own line and the indentation climbs to the 0 and back down, which makes
  // 20000 spaces on top of the entry's own indentation. Over 3200 entries that passes the limit.
  const std::string nested = std::string(100, '[') + "0" + std::string(100, ']');
  std::string text = R"({"version":1,"entries":[)";
  std::size_t entries = 0;
  // Every entry gets its own tweak id and registry name, so the count can be checked exactly
  // afterwards. None of these ids is a tweak of this engine.
  for (; entries < 3200; ++entries) {
    if (entries > 0) text += ',';
    text += R"({"tweak_id":"hand.made.)" + std::to_string(entries) + R"(","applied_at":1700000000,"changes":[)" +
            R"({"location":{"kind":"registry","hive":"HKCU","key":"K","name":"N)" + std::to_string(entries) +
            R"("},"previous":{"state":"present","value":{"type":"dword","data":)" + nested +
            R"(}},"applied":{"state":"absent"}}]})";
  }
  text += "]}";
  // The two assertions guard the set-up. The compact text must be small enough to load, under
  // 2097152 bytes (67108864 / 32), and the same journal in the form the engine saves must exceed
  // the limit. If either failed, the test would no longer reach the refused save.
  ASSERT_LT(text.size(), settings::journal::kMaxFileBytes / 32) << "far below the cap";
  ASSERT_GT(settings::journal::file_text(*json::decode<settings::journal::Journal>(text)).size(),
            settings::journal::kMaxFileBytes);
  std::filesystem::create_directories(b.engine.journal_path().parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // engine opens the file.
  std::ofstream(b.engine.journal_path(), std::ios::binary) << text;

  TweakReport report = b.engine.apply({"t.two"}, false, b.drop);
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_EQ(report.outcomes[0].status, OutcomeStatus::applied);
  const std::string file = path_text(b.engine.journal_path());
  ASSERT_TRUE(report.outcomes[0].error);
  // The path goes into a regular expression, so its special characters are escaped first: the dot
  // in the file name would match any character, and a backslash would start an escape. In the
  // replacement, $& stands for the matched character. The byte count is left open and the limit is
  // fixed.
  EXPECT_TRUE(std::regex_match(*report.outcomes[0].error,
                               std::regex("No se pudo guardar el diario de cambios: " + std::regex_replace(file, std::regex(R"([.\\^$|()[\]{}*+?])"), "\\$&") +
                                          " would hold [0-9]+ bytes, more than the 67108864 bytes it may hold")))
      << *report.outcomes[0].error;
  std::ifstream in(b.engine.journal_path(), std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both texts, more than a megabyte
  // each, when they differ.
  EXPECT_TRUE(kept.str() == text) << "the journal file stays as it was";
  // The count has not grown, so t.two is not in the journal although its values are now in the
  // system.
  EXPECT_EQ(b.engine.journal().entries.size(), entries);
  // A refused save must not leave its temporary file beside the journal either.
  for (const auto& entry : std::filesystem::directory_iterator(b.engine.journal_path().parent_path())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

// Undo with ids takes those tweaks; undo with an empty list takes the whole journal. Entries are
// undone newest first and the changes of an entry last to first, so each step reverses the latest
// one still standing.
TEST(TweakUndo, OneThenEverythingNewestFirst) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  // t.c writes a place that t.two does not touch, so either can be undone without the other.
  b.engine.tweaks.push_back(tweak_of(R"({"id":"t.c","platform":"windows","category":"privacy",
      "title":{"es":"Ce","en":"C"},"description":{"es":"d","en":"d"},"impact":"low","reboot":"relaunch","actions":[
      {"kind":"registry","hive":"HKCU","key":"K","name":"C","value":{"type":"dword","data":3}}]})"));
  // A report carries one reboot for the whole run, the heavier of those needed: relaunch and
  // logoff together give logoff.
  ASSERT_EQ(b.report(b.engine.apply({"t.two", "t.c"}, false, b.drop)),
            R"({"outcomes":[{"id":"t.two","status":"applied"},{"id":"t.c","status":"applied"}],"reboot":"logoff"})");
  // Drops the calls of the set-up, so the next look shows those of the undo alone.
  b.calls();

  // Undo of one: t.c alone.
  std::vector<std::string> events;
  EventSink sink = [&](Event e) { events.push_back(event_text(e)); };
  EXPECT_EQ(b.report(b.engine.undo({"t.c"}, sink)), R"({"outcomes":[{"id":"t.c","status":"undone"}],"reboot":"relaunch"})");
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kC, "write " + kC + R"( {"state":"absent"})"}));
  // B was not preset in this test, so its previous state is absent and the shared constant for B
  // does not fit here.
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[{"tweak_id":"t.two","applied_at":T,"changes":[)" + kChangeA_absent_1 +
                             R"(,{"location":{"kind":"registry","hive":"HKCU","key":"K","name":"B"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":"0","type":"string"}}}]}]})");

  // Apply t.c again, then undo everything: t.c (newest) first, then t.two's changes last to first.
  (void)b.engine.apply({"t.c"}, false, b.drop);
  b.calls();
  events.clear();
  EXPECT_EQ(b.report(b.engine.undo({}, sink)),
            R"({"outcomes":[{"id":"t.c","status":"undone"},{"id":"t.two","status":"undone"}],"reboot":"logoff"})");
  // t.c was applied again after t.two, so it is the newest entry and C comes first. Then t.two
  // goes back as B, A, the reverse of its writes. Each place is read just before its own write,
  // whereas apply reads all its places first.
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kC, "write " + kC + R"( {"state":"absent"})", "read " + kB,
                                                 "write " + kB + R"( {"state":"absent"})", "read " + kA,
                                                 "write " + kA + R"( {"state":"absent"})"}));
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"event":"progress","task":"tweak-undo","done":0,"total":2,"detail":"Ce"})",
                        R"({"event":"progress","task":"tweak-undo","done":1,"total":2,"detail":"Dos"})"}));
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
  EXPECT_TRUE(b.state->snapshot().empty());

  // Nothing journalled any more: an event, then not_in_journal; an empty journal undoes nothing.
  events.clear();
  // An id that is not in the journal still gets an event and an outcome. The event shows the title
  // when the engine knows the tweak and otherwise the id itself, as for qos:game.exe.
  EXPECT_EQ(b.report(b.engine.undo({"t.two", "qos:game.exe"}, sink)),
            R"({"outcomes":[{"id":"t.two","status":"not_in_journal"},{"id":"qos:game.exe","status":"not_in_journal"}],"reboot":"none"})");
  EXPECT_EQ(events.back(), R"({"event":"progress","task":"tweak-undo","done":1,"total":2,"detail":"qos:game.exe"})");
  events.clear();
  EXPECT_EQ(b.report(b.engine.undo({}, sink)), R"({"outcomes":[],"reboot":"none"})");
  EXPECT_TRUE(events.empty());
}

// Undo does not roll back as apply does: after the denial at B it still goes on to A. What went
// back leaves the journal and what failed stays, so a later undo has only B to do. The rewritten
// entry moves behind t.d.
TEST(TweakUndo, APartialUndoKeepsOnlyTheFailedChangesAndMovesLast) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  (void)b.engine.apply({"t.three", "t.laptop"}, false, b.drop);
  // A second entry is needed to show the move: t.three was journalled before t.d and must stand
  // after it in the end.
  b.engine.tweaks.push_back(tweak_of(R"({"id":"t.d","platform":"windows","category":"privacy",
      "title":{"es":"De","en":"D"},"description":{"es":"d","en":"d"},"impact":"low","actions":[
      {"kind":"registry","hive":"HKLM","key":"K","name":"D","value":{"type":"dword","data":1}}]})"));
  (void)b.engine.apply({"t.d"}, false, b.drop);
  // Planted only after the applies, which had to write B themselves.
  b.state->write_errors.emplace_back(place(kB), AccessError::denied());
  b.calls();

  EXPECT_EQ(b.report(b.engine.undo({"t.three"}, b.drop)),
            R"({"outcomes":[{"id":"t.three","status":"needs_admin"}],"reboot":"none"})");
  // The write of B is the refused one, and A follows it all the same. The status reports the
  // denial for the whole tweak even though C and A went back.
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kC, "write " + kC + R"( {"state":"absent"})", "read " + kB,
                                                 "write " + kB + R"( {"state":"absent"})", "read " + kA,
                                                 "write " + kA + R"( {"state":"absent"})"}));
  EXPECT_EQ(b.journal(),
            R"({"version":1,"entries":[{"tweak_id":"t.d","applied_at":T,"changes":[{"location":{"kind":"registry","hive":"HKLM","key":"K","name":"D"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":1,"type":"dword"}}}]},)"
            R"({"tweak_id":"t.three","applied_at":T,"changes":[{"location":{"kind":"registry","hive":"HKCU","key":"K","name":"B"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":5,"type":"dword"}}}]}]})");
}

// Undo compares each place with the journal before it writes. A holds 7 where the tweak had left
// 1: that counts as drift, yet A still goes back to absent. B already holds its previous state, so
// it is read and not written.
TEST(TweakUndo, DriftIsReportedAndAPlaceAlreadyBackIsNotWritten) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  (void)b.engine.apply({"t.two"}, false, b.drop);
  // The user changed A to a third value, and put B back himself.
  b.state->set(place(kA), value(R"({"data":7,"type":"dword"})"));
  b.state->set(place(kB), Observed::absent());
  b.calls();
  EXPECT_EQ(b.report(b.engine.undo({"t.two"}, b.drop)),
            R"({"outcomes":[{"id":"t.two","status":"undone","drifted":true}],"reboot":"logoff"})");
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kB, "read " + kA, "write " + kA + R"( {"state":"absent"})"}));
}

// A journal entry is not enough for a write: the place must also be one that the named tweak
// writes. Each change is judged by itself, so a foreign place does not keep the rest of the entry
// from being undone.
TEST(TweakUndo, JournalledPlacesNoTweakWritesAreLeftAlone) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  std::filesystem::create_directories(b.folder.root() / "data");
  // The entry carries the id of a known tweak, but t.two has no action for this place. That
  // isolates the check of the place from the check of the id.
  const std::string forged = R"({"location":{"kind":"registry","hive":"HKLM","key":"SYSTEM\\CurrentControlSet\\Services\\X","name":"ImagePath"},"previous":{"state":"present","value":{"data":"evil.exe","type":"string"}},"applied":{"state":"absent"}})";
  std::ofstream(b.folder.root() / "data" / "tweaks-journal.json")
      << R"({"version":1,"entries":[{"tweak_id":"t.two","applied_at":5,"changes":[)" << forged << "," << kChangeA_absent_1
      << "]}]}";
  b.state->set(place(kA), value(R"({"data":1,"type":"dword"})"));

  // One refused change makes the whole outcome failed, and the reboot stays none although A did go
  // back.
  EXPECT_EQ(b.report(b.engine.undo({}, b.drop)),
            R"({"outcomes":[{"id":"t.two","status":"failed","error":"El diario de cambios nombra un ajuste que Norvel no cambia; no se ha tocado"}],"reboot":"none"})");
  // A (a place the tweak writes) went back; the forged place was neither read nor written.
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kA, "write " + kA + R"( {"state":"absent"})"}));
  // Only the refused change remains in the entry; the undone change of A is gone.
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[{"tweak_id":"t.two","applied_at":T,"changes":[)" + forged + "]}]}");
  EXPECT_EQ(b.engine.journal().entries.at(0).applied_at, 5u);  // the entry keeps its time
}

TEST(TweakUndo, RunTimeTweaksWriteTheirOwnPlacesOnly) {
  Bench b(Platform::windows);
  std::filesystem::create_directories(b.folder.root() / "data");
  const std::string approved = R"({"location":{"kind":"registry","hive":"HKCU","key":"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run","name":"App"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":[3,0,0,0],"type":"binary"}}})";
  const std::string qos = R"({"location":{"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - Game.exe","name":"DSCP Value"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":"46","type":"string"}}})";
  // A key below the policy's own key. A check that only compared the beginning of the key would
  // let it through.
  const std::string qos_elsewhere = R"({"location":{"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - Game.exe\\Deeper","name":"DSCP Value"},"previous":{"state":"absent"},"applied":{"state":"absent"}})";
  std::ofstream(b.folder.root() / "data" / "tweaks-journal.json")
      << R"({"version":1,"entries":[{"tweak_id":"startup:run:App","applied_at":1,"changes":[)" << approved
      << R"(]},{"tweak_id":"qos:game.exe","applied_at":2,"changes":[)" << qos << "," << qos_elsewhere
      << R"(]},{"tweak_id":"qos:other.exe","applied_at":3,"changes":[)" << approved << "]}]}";
  // Only the approval value is preset. The policy value is absent, which is already its previous
  // state, so the final empty snapshot means that the approval value was removed and nothing was
  // added.
  b.state->set(place(R"({"kind":"registry","hive":"HKCU","key":"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run","name":"App"})"),
               value(R"({"data":[3,0,0,0],"type":"binary"})"));
  const std::string refused = "El diario de cambios nombra un ajuste que Norvel no cambia; no se ha tocado";
  // Newest first, so the reverse of the file. qos:other.exe fails because its entry names an
  // approval place, and qos:game.exe because of the deeper key. Neither keeps the older startup
  // entry from being undone.
  EXPECT_EQ(b.report(b.engine.undo({}, b.drop)),
            R"({"outcomes":[{"id":"qos:other.exe","status":"failed","error":")" + refused +
                R"("},{"id":"qos:game.exe","status":"failed","error":")" + refused +
                R"("},{"id":"startup:run:App","status":"undone"}],"reboot":"none"})");
  EXPECT_TRUE(b.state->snapshot().empty());
}

TEST(TweakUndo, JournalledValuesTheirTweakCouldNotHaveFoundAreLeftAlone) {
  // Each entry names a place its tweak writes, with a previous value that no read of that place
  // could have given (a journal edited by hand): undo reads the place but refuses to write the
  // value, and the change stays journalled with a failed outcome. A value that does not even
  // convert fails with the conversion's message; one that converts, with the journal text.
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  // One action for each Windows kind that is not a registry value, so the cases can test the shape
  // each of them requires.
  b.engine.tweaks.push_back(tweak_of(R"({"id":"t.system","platform":"windows","category":"privacy",
      "title":{"es":"Sistema","en":"System"},"description":{"es":"d","en":"d"},"impact":"low","actions":[
      {"kind":"service","name":"DiagTrack","start":"disabled"},
      {"kind":"scheduled_task","path":"\\T","enabled":false},
      {"kind":"power_setting","subgroup":"s","setting":"p","ac":0,"dc":1}]})"));
  const std::string service = R"({"kind":"service","name":"DiagTrack"})";
  const std::string task = R"({"kind":"scheduled_task","path":"\\T"})";
  const std::string power = R"({"kind":"power_setting","subgroup":"s","setting":"p"})";
  const std::string approved =
      R"({"kind":"registry","hive":"HKCU","key":"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run","name":"App"})";
  const std::string policy =
      R"({"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - b.exe","name":"Application Name"})";
  // Builds one journal change from three JSON texts. A refused entry is later compared as text
  // with the saved file, so the members must be given in the order the journal has them.
  auto change = [](const std::string& location, const std::string& previous, const std::string& applied) {
    return R"({"location":)" + location + R"(,"previous":)" + previous + R"(,"applied":)" + applied + "}";
  };
  // Wraps a bare value as a present state. The absent state is written out where it is needed.
  auto present = [](const std::string& json) { return R"({"state":"present","value":)" + json + "}"; };
  const std::string dword5 = present(R"({"data":5,"type":"dword"})");
  // Two refusals that must stay apart: this one is for a known place with an impossible previous
  // value, the next for a place that the id does not write.
  const std::string unfit = "El diario de cambios guarda para un ajuste un valor que ese ajuste no podía tener; no se ha tocado";
  const std::string unknown = "El diario de cambios nombra un ajuste que Norvel no cambia; no se ha tocado";
  // `change` is the single journal change under test, and `refusal` is the exact error expected of
  // undo.
  struct Case {
    const char* why;
    std::string id;
    std::string change;
    std::string refusal;  // empty: written back
  };
  // The previous value need not resemble what the tweak writes: a registry place could have held a
  // value of another type, so the string "1" goes back where a dword was written. For a game's
  // policy the "Application Name" must be the same program: "B.exe" fits b.exe, while "c.exe" and
  // "*" do not. Spelling the value name in other letters does not get around that rule.
  const Case cases[] = {
      {"a start type that does not exist", "t.system",
       change(service, present(R"({"start":"boot"})"), present(R"({"start":"disabled"})")),
       "unknown variant `boot`, expected one of `automatic`, `automatic_delayed`, `manual`, `disabled`"},
      {"a start type given by number", "t.system",
       change(service, present(R"({"start":4})"), present(R"({"start":"disabled"})")),
       "invalid type: integer `4`, expected string or map"},
      {"a start type with more", "t.system",
       change(service, present(R"({"Start":0,"start":"manual"})"), present(R"({"start":"disabled"})")), unfit},
      {"a registry value at a service", "t.system", change(service, dword5, present(R"({"start":"disabled"})")),
       "invalid type: null, expected string or map"},
      {"a valid start type", "t.system",
       change(service, present(R"({"start":"manual"})"), present(R"({"start":"disabled"})")), ""},
      {"a task state that is no boolean", "t.system",
       change(task, present(R"({"enabled":"yes"})"), present(R"({"enabled":false})")), unfit},
      {"a task state", "t.system", change(task, present(R"({"enabled":true})"), present(R"({"enabled":false})")), ""},
      {"a negative power index", "t.system",
       change(power, present(R"({"ac":-1,"dc":1})"), present(R"({"ac":0,"dc":1})")), unfit},
      {"one power index", "t.system", change(power, present(R"({"ac":1})"), present(R"({"ac":0,"dc":1})")), unfit},
      {"the power indexes", "t.system",
       change(power, present(R"({"ac":3,"dc":3})"), present(R"({"ac":0,"dc":1})")), ""},
      {"no registry value at all", "t.three", change(kC, present(R"({"data":1})"), dword5), "missing field `type`"},
      {"a bare text at a registry place", "t.three", change(kC, present(R"("1")"), dword5),
       "invalid type: string \"1\", expected adjacently tagged enum RegValue"},
      {"a start type at a registry place", "t.three", change(kC, present(R"({"start":"manual"})"), dword5),
       "missing field `type`"},
      {"a dword with a fraction", "t.three", change(kC, present(R"({"data":1.5,"type":"dword"})"), dword5),
       "invalid type: floating point `1.5`, expected u32"},
      {"a type given by its index", "t.three", change(kC, present("[0,1]"), dword5),
       "invalid type: integer `0`, expected variant identifier"},
      {"a type, its data and more", "t.three", change(kC, present(R"(["dword",1,2])"), dword5),
       "invalid length 3, expected fewer elements in array"},
      {"a registry value of the wrong type in the array form", "t.three", change(kC, present(R"(["string",1])"), dword5),
       "invalid type: integer `1`, expected a string"},
      {"a registry value in the array form", "t.three", change(kC, present(R"(["dword",1])"), dword5), ""},
      {"a registry value of another type than the tweak writes", "t.three",
       change(kC, present(R"({"data":"1","type":"string"})"), dword5), ""},
      {"a start type at an approval value", "startup:run:App",
       change(approved, present(R"({"start":"manual"})"), present(R"({"data":[3,0,0,0],"type":"binary"})")),
       "missing field `type`"},
      {"an approval value", "startup:run:App",
       change(approved, present(R"({"data":[2,0,0,0],"type":"binary"})"), present(R"({"data":[3,0,0,0],"type":"binary"})")), ""},
      {"another game's policy", "qos:a.exe",
       change(policy, present(R"({"data":"b.exe","type":"string"})"), present(R"({"data":"b.exe","type":"string"})")), unknown},
      {"a policy for every program", "qos:*",
       change(R"({"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - *","name":"Application Name"})",
              present(R"({"data":"*","type":"string"})"), present(R"({"data":"*","type":"string"})")), unknown},
      {"a program name of another type", "qos:b.exe",
       change(policy, present(R"({"data":["b.exe"],"type":"multi_string"})"), present(R"({"data":"b.exe","type":"string"})")), unfit},
      {"every program as the game's policy", "qos:b.exe",
       change(policy, present(R"({"data":"*","type":"string"})"), present(R"({"data":"b.exe","type":"string"})")), unfit},
      {"every program, the value named in other letters", "qos:b.exe",
       change(R"({"kind":"registry","hive":"HKLM","key":"SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Norvel - b.exe","name":"application NAME"})",
              present(R"({"data":"*","type":"string"})"), present(R"({"data":"b.exe","type":"string"})")), unfit},
      {"another program as the game's policy", "qos:b.exe",
       change(policy, present(R"({"data":"c.exe","type":"string"})"), present(R"({"data":"b.exe","type":"string"})")), unfit},
      {"the game's own policy", "qos:b.exe",
       change(policy, present(R"({"data":"B.exe","type":"string"})"), present(R"({"data":"b.exe","type":"string"})")), ""},
      {"the game's policy before there was one", "qos:b.exe",
       change(policy, R"({"state":"absent"})", present(R"({"data":"b.exe","type":"string"})")), ""},
  };
  std::filesystem::create_directories(b.folder.root() / "data");
  // One bench serves all the cases. Each round overwrites the journal file and presets its place,
  // so a refused entry from the round before does not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string entry = R"({"tweak_id":")" + c.id + R"(","applied_at":4,"changes":[)" + c.change + "]}";
    std::ofstream(b.folder.root() / "data" / "tweaks-journal.json") << R"({"version":1,"entries":[)" << entry << "]}";
    // The place holds what the tweak wrote.
    const Result<json::Value> journalled = json::parse(c.change);
    ASSERT_TRUE(journalled.ok());
    // With the applied value in place there is no drift, and a previous value that differs from it
    // has to be written. That makes the absence of a write mean a refusal and not a place already
    // back.
    b.state->set(place(json::compact((*journalled)["location"])),
                 json::decode_value<Observed>((*journalled)["applied"]).value());
    // Drops earlier calls, so what follows belongs to this case's undo.
    b.calls();
    const std::string report = b.report(b.engine.undo({c.id}, b.drop));
    const std::vector<std::string> calls = b.calls();
    const bool wrote = std::any_of(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("write "); });
    if (c.refusal.empty()) {
      // Searches for the status alone because the rest of the report differs between the tweaks;
      // t.three, for one, asks for a restart.
      EXPECT_NE(report.find(R"("status":"undone")"), std::string::npos) << report;
      EXPECT_TRUE(wrote);
      EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
    } else {
      // The refusal goes through the JSON writer to be quoted as it is in the report: a message
      // such as `string "1"` holds quotes that must be escaped.
      EXPECT_EQ(report, R"({"outcomes":[{"id":")" + c.id + R"(","status":"failed","error":)" +
                            json::compact(json::Value(c.refusal)) + R"(}],"reboot":"none"})");
      EXPECT_FALSE(wrote) << "nothing written";
      if (c.refusal == unknown) {
        // This separates the two refusals: an unfit value is found at a place that may be read,
        // while an unknown place is turned away before any access.
        EXPECT_TRUE(calls.empty()) << "a place no tweak writes is not even read";
      }
      // journal() masks the time, so the 4 written by hand is masked in the expectation as well.
      // Apart from that the refused entry must have stayed whole.
      EXPECT_EQ(b.journal(), R"({"version":1,"entries":[)" +
                                 std::regex_replace(entry, std::regex("\"applied_at\":4"), "\"applied_at\":T") + "]}");
    }
  }
}

// What the system-access layers read at each kind of place, as a tweak finds it before it runs:
// every one is journalled by apply and written back by undo, also when the tweak is a run-time one
// that the undoing engine does not list (the Automatización page undoes every journal entry).
TEST(TweakUndo, EveryValueARealTweakJournalsIsWrittenBack) {
  using settings::PrefValue;
  using settings::RegValue;
  // Wraps a single action in a tweak with a title and leaves the other members at their defaults,
  // so a case is only an action and the value found before it.
  auto one = [](std::string id, Platform platform, Action action) {
    Tweak tweak;
    tweak.id = std::move(id);
    tweak.platform = platform;
    tweak.title = {"Uno", "One"};
    tweak.actions.push_back(std::move(action));
    return tweak;
  };
  // Registry cases share place A and differ in the wanted value, which each row picks so that it
  // is unlike the value found.
  auto registry = [&](RegValue wanted) {
    return one("t.registry", Platform::windows, Action(Action::Registry{settings::Hive::HKCU, "K", "A", wanted}));
  };
  auto defaults = [&](PrefValue wanted) {
    return one("t.defaults", Platform::macos, Action(Action::Defaults{"d", "k", wanted}));
  };
  // Works for both RegValue and PrefValue: the typed value is turned into JSON, the form in which
  // Observed holds it.
  auto found = [](auto typed) { return Observed::present(json::Value(typed)); };
  auto start = [](settings::ServiceStart type) {
    json::Value value = json::Value::object();
    value["start"] = type;
    return Observed::present(std::move(value));
  };
  auto enabled = [](bool on) {
    json::Value value = json::Value::object();
    value["enabled"] = on;
    return Observed::present(std::move(value));
  };
  // The two ends of the u32 range, so a reader that took the index as signed or narrower would
  // fail this case.
  json::Value power = json::Value::object();
  power["ac"] = std::uint32_t{0xFFFFFFFF};
  power["dc"] = std::uint32_t{0};
  // These two tweaks come from the functions that make them at run time, not from a copy written
  // here. If those functions began to write other places, the check of undo by id would show it in
  // this test.
  const Tweak approval = *apps::toggle_tweak(apps::startup_testing::updater_run(), false, 1700000000);
  const Tweak policy = games::network_priority_tweak("Game.exe", "Game");
  // `before` is put at every place the tweak writes. It must differ from what the tweak wants, or
  // apply would answer already_applied and the case would stop at its first assertion.
  struct Case {
    const char* why;
    Tweak tweak;
    Observed before;
  };
  // The rows go to the edges of each type: the largest dword and qword, empty lists and bytes, a
  // text with ñ. The smallest 64-bit integer is spelled -9223372036854775807 - 1 because
  // 9223372036854775808 does not fit a signed literal. A game's policy is found as "GAME.EXE" to
  // show that other letter case is still accepted.
  const Case cases[] = {
      {"a double word", registry(RegValue::string("x")), found(RegValue::dword(0xFFFFFFFF))},
      {"a quad word", registry(RegValue::dword(1)), found(RegValue::qword(0xFFFFFFFFFFFFFFFF))},
      {"a text", registry(RegValue::dword(1)), found(RegValue::string("texto ñ"))},
      {"a text with variables", registry(RegValue::dword(1)), found(RegValue::expand_string("%SystemRoot%\\x"))},
      {"several texts", registry(RegValue::dword(1)), found(RegValue::multi_string({"a", ""}))},
      {"no texts", registry(RegValue::dword(1)), found(RegValue::multi_string({}))},
      {"bytes", registry(RegValue::dword(1)), found(RegValue::binary({0, 255}))},
      {"no bytes", registry(RegValue::dword(1)), found(RegValue::binary({}))},
      {"no registry value", registry(RegValue::dword(1)), Observed::absent()},
      {"a service started automatically", one("t.service", Platform::windows, Action(Action::Service{"S", settings::ServiceStart::disabled})),
       start(settings::ServiceStart::automatic)},
      {"a service started with a delay", one("t.service", Platform::windows, Action(Action::Service{"S", settings::ServiceStart::disabled})),
       start(settings::ServiceStart::automatic_delayed)},
      {"a service started on demand", one("t.service", Platform::windows, Action(Action::Service{"S", settings::ServiceStart::disabled})),
       start(settings::ServiceStart::manual)},
      {"a disabled service", one("t.service", Platform::windows, Action(Action::Service{"S", settings::ServiceStart::manual})),
       start(settings::ServiceStart::disabled)},
      {"a scheduled task", one("t.task", Platform::windows, Action(Action::ScheduledTask{"\\T", false})), enabled(true)},
      {"a power setting", one("t.power", Platform::windows, Action(Action::PowerSetting{"s", "p", 1, 1})),
       Observed::present(power)},
      {"a preference switch", defaults(PrefValue::of_int(1)), found(PrefValue::of_bool(true))},
      {"a preference number", defaults(PrefValue::of_bool(true)), found(PrefValue::of_int(-9223372036854775807 - 1))},
      {"a preference fraction", defaults(PrefValue::of_bool(true)), found(PrefValue::of_float(0.5))},
      {"a preference text", defaults(PrefValue::of_bool(true)), found(PrefValue::of_string("texto"))},
      {"no preference", defaults(PrefValue::of_bool(true)), Observed::absent()},
      {"a GNOME setting", one("t.gnome", Platform::linux, Action(Action::Gsettings{"org.x", "k", "false"})),
       Observed::present(json::Value("uint32 7"))},
      {"a launchd job", one("startup:job", Platform::macos, Action(Action::Launchd{"com.x.job", false})), enabled(true)},
      {"an autostart entry", one("startup:/a/x.desktop", Platform::linux, Action(Action::Autostart{"x.desktop", false})),
       enabled(true)},
      {"a startup item's approval", approval, found(RegValue::binary({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}))},
      {"no approval yet", approval, Observed::absent()},
      {"a game's policy", policy, found(RegValue::string("GAME.EXE"))},
      {"no game's policy yet", policy, Observed::absent()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new bench for every case, since the platform differs and the journal must start empty.
    Bench b(c.tweak.platform);
    b.engine.tweaks = {c.tweak};
    for (const Action& action : c.tweak.actions) b.state->set(action.target().first, c.before);
    const std::vector<std::string> before = b.state->snapshot();
    ASSERT_EQ(b.engine.apply({c.tweak.id}, false, b.drop).outcomes.at(0).status, OutcomeStatus::applied);
    const settings::journal::Journal journal = b.engine.journal();
    ASSERT_EQ(journal.entries.size(), 1u);
    // Looks at the last change only. For a tweak with several actions, the snapshot comparison
    // below covers the rest.
    EXPECT_EQ(journal.entries[0].changes.back().previous, c.before);
    // A run-time tweak is undone by an engine that does not list it; a catalogue one by one that does.
    const bool run_time = c.tweak.id.starts_with("startup:") || c.tweak.id.starts_with("qos:");
    if (run_time) b.engine.tweaks.clear();
    EXPECT_EQ(b.engine.undo({c.tweak.id}, b.drop).outcomes.at(0).status, OutcomeStatus::undone);
    EXPECT_EQ(b.state->snapshot(), before);
    EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
  }
}

// A change whose place does not exist on this platform can never be undone here. Keeping it would
// leave an entry that no run could clear, so it is dropped and counted as undone, with no reboot.
TEST(TweakUndo, PlacesNotSupportedHereLeaveTheJournal) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  std::filesystem::create_directories(b.folder.root() / "data");
  std::ofstream(b.folder.root() / "data" / "tweaks-journal.json")
      << R"({"version":1,"entries":[{"tweak_id":"t.mac","applied_at":1,"changes":[{"location":{"kind":"defaults","domain":"d","key":"k"},"previous":{"state":"absent"},"applied":{"state":"present","value":{"data":true,"type":"bool"}}}]}]})";
  // The fake answers the read with unsupported, which must not be treated like a denial: a denied
  // change stays in the journal.
  b.state->read_errors.emplace_back(place(R"({"kind":"defaults","domain":"d","key":"k"})"), AccessError::unsupported());
  EXPECT_EQ(b.report(b.engine.undo({}, b.drop)), R"({"outcomes":[{"id":"t.mac","status":"undone"}],"reboot":"none"})");
  EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
}

TEST(TweakRelaunch, OnceEachInOrderAfterTheLastTweak) {
  Bench b(Platform::macos);
  b.engine.tweaks = {};
  // Finder and Dock are each named by two tweaks, so relaunching per tweak would show up as
  // repeats. The id doubles as the preference key, which gives every tweak a place of its own to
  // change.
  for (auto [id, apps] : std::vector<std::pair<std::string, std::string>>{
           {"m.finder", R"(["Finder"])"}, {"m.both", R"(["SystemUIServer","Dock","Finder"])"}, {"m.dock", R"(["Dock"])"}}) {
    b.engine.tweaks.push_back(tweak_of(R"({"id":")" + id + R"(","platform":"macos","category":"interface",
        "title":{"es":"x","en":"x"},"description":{"es":"d","en":"d"},"impact":"low","reboot":"relaunch",
        "relaunch":)" + apps + R"(,"actions":[{"kind":"defaults","domain":"d","key":")" + id +
                                         R"(","value":{"type":"bool","data":true}}]})"));
  }
  EXPECT_EQ(b.report(b.engine.apply({"m.finder", "m.both", "m.dock"}, false, b.drop)),
            R"({"outcomes":[{"id":"m.finder","status":"applied"},{"id":"m.both","status":"applied"},{"id":"m.dock","status":"applied"}],"reboot":"relaunch"})");
  std::vector<std::string> calls = b.calls();
  // The last three calls are the relaunches, after all writes and without repeats. Their order is
  // alphabetical: the order of the request would have been Finder, SystemUIServer, Dock.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"relaunch Dock", "relaunch Finder", "relaunch SystemUIServer"}));
  (void)b.engine.undo({"m.dock"}, b.drop);
  calls = b.calls();
  // Undo changes the preference too, so it relaunches the tweak's programs as apply does.
  EXPECT_EQ(calls.back(), "relaunch Dock");
}

// The state comes from counting the places that hold the wanted value: all of them is applied,
// none is not_applied, some is partial. `undoable` depends on the journal and not on the state, so
// a tweak whose values were set by hand cannot be undone.
TEST(TweakStatusRows, StateUndoableRightsAndMisfit) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  // Gives t.two one match of two, A but not B, and so partial. For t.three, which wants 5 at A, it
  // is no match at all.
  b.state->set(place(kA), value(R"({"data":1,"type":"dword"})"));
  std::vector<TweakStatus> rows = b.engine.status();
  ASSERT_EQ(rows.size(), 3u);  // the macOS tweak is not listed on Windows
  EXPECT_EQ(json::compact(json::Value(rows[0])),
            R"({"id":"t.two","platform":"windows","category":"privacy","title":{"es":"Dos","en":"Two"},)"
            R"("description":{"es":"d","en":"d"},"impact":"low","reboot":"logoff","recommended":false,"relaunch":[],)"
            R"("requires":{},"actions":[{"kind":"registry","hive":"HKCU","key":"K","name":"A","value":{"type":"dword","data":1}},)"
            R"({"kind":"registry","hive":"HKCU","key":"K","name":"B","value":{"type":"string","data":"0"}}],)"
            R"("state":"partial","undoable":false,"needs_admin":false})");
  EXPECT_EQ(rows[1].state, TweakState::not_applied);
  EXPECT_EQ(rows[2].misfit, "Solo para portátiles");
  // Compared from "state" onwards, since the tweak's own members are covered by the first row.
  // `misfit` is written only for a tweak that does not fit.
  EXPECT_EQ(json::compact(json::Value(rows[2])).substr(json::compact(json::Value(rows[2])).find("\"state\"")),
            R"("state":"not_applied","undoable":false,"needs_admin":false,"misfit":"Solo para portátiles"})");

  (void)b.engine.apply({"t.two"}, false, b.drop);
  // Changed after the apply, so B still matches and A does not. The tweak stays undoable because
  // its journal entry remains.
  b.state->set(place(kA), value(R"({"data":1,"type":"qword"})"));  // same number, other type: not applied
  rows = b.engine.status();
  EXPECT_EQ(rows[0].state, TweakState::partial);
  EXPECT_TRUE(rows[0].undoable);

  // A read that fails stops the reading: not supported here, or unknown.
  b.state->read_errors.emplace_back(place(kB), AccessError::unsupported());
  // A matches again, so the result below cannot come from A: one unsupported place makes the whole
  // tweak not_applicable, whatever was counted before it.
  b.state->set(place(kA), value(R"({"data":1,"type":"dword"})"));
  EXPECT_EQ(b.engine.state_of(b.engine.tweaks[0]), TweakState::not_applicable);
  b.state->read_errors.clear();
  b.state->read_errors.emplace_back(place(kA), AccessError::denied());
  b.calls();
  EXPECT_EQ(b.engine.state_of(b.engine.tweaks[1]), TweakState::unknown);
  // Only A was read: after a denied read the state is already unknown, and B and C could not
  // change that.
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"read " + kA}));
  // With no actions, none and all of the places match. The answer is not_applied, so an empty
  // tweak does not pass as done.
  EXPECT_EQ(b.engine.state_of(tweak_of(R"({"id":"e","platform":"windows","category":"privacy","title":["e","e"],
      "description":["e","e"],"impact":"low","actions":[]})")), TweakState::not_applied);
}

// An action without a value wants the place to be absent. Here nothing was ever there, so the
// tweak counts as applied without having run.
TEST(TweakStatusRows, AbsentWantedValueCountsAsApplied) {
  Bench b;
  b.engine.tweaks = {tweak_of(R"({"id":"del","platform":"windows","category":"privacy","title":["e","e"],
      "description":["e","e"],"impact":"low","actions":[{"kind":"registry","hive":"HKCU","key":"K","name":"A"}]})")};
  EXPECT_EQ(b.engine.status().at(0).state, TweakState::applied);
}

// A value of the kind the action's place holds, other than the one the action writes: what the
// place could hold before a tweak.
Observed other_value(const Action& action) {
  // Registry and defaults are handled without looking into `wanted`, which holds no value when the
  // action is a deletion. The kinds below that do look always want one.
  const auto [location, wanted] = action.target();
  if (location.as<Location::Registry>()) return value(R"({"data":"something else","type":"string"})");
  if (location.as<Location::Defaults>()) return value(R"({"data":"something else","type":"string"})");
  if (location.as<Location::Service>()) {
    // The start type must differ from the wanted one: a tweak that wants manual gets automatic,
    // and any other gets manual.
    return value(wanted.value()["start"] == "manual" ? R"({"start":"automatic"})" : R"({"start":"manual"})");
  }
  if (location.as<Location::PowerSetting>()) return value(R"({"ac":7,"dc":7})");
  // The JSON string holds a text that carries its own single quotes, the way gsettings prints
  // string values.
  if (location.as<Location::Gsettings>()) return value(R"("'something else'")");
  // What remains is scheduled tasks, launchd jobs and autostart entries. All three hold one
  // `enabled` flag, so the opposite of the wanted flag always differs.
  return value(wanted.value()["enabled"] == true ? R"({"enabled":false})" : R"({"enabled":true})");
}

// Every tweak of the built-in catalogue, applied and undone on each platform, leaves the system as it
// was: over places that were absent, and over places that held other values.
TEST(BuiltinCatalogueOnTheFake, EveryTweakAppliedAndUndoneLeavesTheSystemAsItWas) {
  // Three platforms, each over an empty and over a filled system: six benches. The empty round
  // shows that undo removes what apply created, the filled one that it gives back what apply
  // replaced.
  for (Platform platform : {Platform::windows, Platform::macos, Platform::linux}) {
    for (bool preset : {false, true}) {
      SCOPED_TRACE(std::string(json::text(platform)) + (preset ? " preset" : " absent"));
      // A profile with no facts but a battery (without one, a laptop limit fails): every tweak fits.
      Machine unknown_laptop;
      unknown_laptop.has_battery = true;
      Bench b(platform, unknown_laptop);
      const std::vector<const Tweak*> listed = b.engine.applicable();
      // The exact size of the catalogue on each platform. Adding or removing a built-in tweak
      // means changing the number here; a tweak that stopped being applicable would also be caught
      // by it.
      ASSERT_EQ(listed.size(), platform == Platform::windows ? 53u : platform == Platform::macos ? 16u : 8u);
      if (preset) {
        for (const Tweak* t : listed) {
          for (const Action& a : t->actions) b.state->set(a.target().first, other_value(a));
        }
      }
      const std::vector<std::string> before = b.state->snapshot();
      // First one tweak at a time, with the snapshot compared after each, so a failure names the
      // tweak that did not clean up after itself.
      for (const Tweak* t : listed) {
        TweakReport applied = b.engine.apply({t->id}, false, b.drop);
        ASSERT_EQ(applied.outcomes.at(0).status, OutcomeStatus::applied) << t->id;
        EXPECT_EQ(b.engine.status().size(), listed.size());
        TweakReport undone = b.engine.undo({t->id}, b.drop);
        // Undoing a tweak asks for the same reboot that the tweak carries.
        ASSERT_EQ(b.report(undone), R"({"outcomes":[{"id":")" + t->id + R"(","status":"undone"}],"reboot":")" +
                                        std::string(json::text(t->reboot)) + "\"}")
            << t->id;
        ASSERT_EQ(b.state->snapshot(), before) << t->id;
      }
      // All at once, then everything undone.
      std::vector<std::string> ids;
      for (const Tweak* t : listed) ids.push_back(t->id);
      // Then all together. Every tweak must report applied, and afterwards every row must still be
      // applied, which fails if a later tweak overwrites a value that an earlier one wants.
      TweakReport all = b.engine.apply(ids, true, b.drop);
      for (const TweakOutcome& o : all.outcomes) EXPECT_EQ(o.status, OutcomeStatus::applied) << o.id;
      for (const TweakStatus& row : b.engine.status()) EXPECT_EQ(row.state, TweakState::applied) << row.tweak.id;
      TweakReport back = b.engine.undo({}, b.drop);
      EXPECT_EQ(back.outcomes.size(), listed.size());
      EXPECT_EQ(b.state->snapshot(), before);
      EXPECT_EQ(b.journal(), R"({"version":1,"entries":[]})");
    }
  }
}

// The fake clock is put in place before the bench and the apply, because the entry is stamped when
// the tweak is applied. ScopedClock is declared after the clock it uses, so it is gone before that
// clock is.
TEST(TweakJournal, AnEntryIsStampedWithThePlatformClock) {
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  ASSERT_EQ(b.report(b.engine.apply({"t.two"}, false, b.drop)),
            R"({"outcomes":[{"id":"t.two","status":"applied"}],"reboot":"logoff"})");
  ASSERT_EQ(b.engine.journal().entries.size(), 1u);
  EXPECT_EQ(b.engine.journal().entries[0].applied_at, 1700000000u);
  // The journal's own time function gives the same second, so entry times and now() can be
  // compared with each other.
  EXPECT_EQ(settings::journal::now(), 1700000000u);
}

// Fixes the event text without an engine around it, so a failure here points at the builder or the
// writer and not at a run.
TEST(TweakProgress, EventBuilder) {
  EXPECT_EQ(event_text(progress("tweak-apply", 0, 3, "Sin transparencias")),
            R"({"event":"progress","task":"tweak-apply","done":0,"total":3,"detail":"Sin transparencias"})");
}

TEST(TweakJournal, TheFileAsWrittenAfterAnApply) {
  Bench b;
  b.engine.tweaks = sequence_tweaks();
  (void)b.engine.apply({"t.laptop", "t.two"}, false, b.drop);
  // Opened in binary so that line ends arrive as they were written.
  std::ifstream in(b.engine.journal_path(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The pattern has a space after the colon, unlike the one in Bench::journal(), because this is
  // the indented text and not the compact one.
  const std::string file = std::regex_replace(text.str(), std::regex("\"applied_at\": [0-9]+"), "\"applied_at\": T");
  // Two spaces a level, every member on its own line, and no line break after the last brace.
  EXPECT_EQ(file, R"({
  "version": 1,
  "entries": [
    {
      "tweak_id": "t.two",
      "applied_at": T,
      "changes": [
        {
          "location": {
            "kind": "registry",
            "hive": "HKCU",
            "key": "K",
            "name": "A"
          },
          "previous": {
            "state": "absent"
          },
          "applied": {
            "state": "present",
            "value": {
              "data": 1,
              "type": "dword"
            }
          }
        },
        {
          "location": {
            "kind": "registry",
            "hive": "HKCU",
            "key": "K",
            "name": "B"
          },
          "previous": {
            "state": "absent"
          },
          "applied": {
            "state": "present",
            "value": {
              "data": "0",
              "type": "string"
            }
          }
        }
      ]
    }
  ]
})");
  // Reads the same file back through the engine. The first 12 characters are just {"version":1, so
  // the times need no masking here.
  EXPECT_EQ(json::compact(json::Value(b.engine.journal())).substr(0, 12), R"({"version":1)");
}

}  // namespace
}  // namespace norvel::tweaks
