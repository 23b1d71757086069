// The dispatcher over the command table: names and doors, argument decoding with its exact error
// texts, the light commands, the order of flag clearing and cancel, progress forwarding and the
// failed-job texts.
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "cleanup/clean.h"
#include "cleanup/rules.h"
#include "commands/commands.h"
#include "history.h"
#include "portable.h"
#include "shared.h"
#include "test_support.h"
#include "text.h"

namespace norvel {
namespace {

using testing::read_file;
using testing::Recorded;
using testing::write_file;

// Sends commands through a real Dispatcher and checks the replies, job flags, files and shell
// calls that come of it. The DispatcherTest fixture joins a temporary home folder, a blocking
// pool, a shell that records its calls and a channel that keeps its messages. Its call() parses
// argument JSON, dispatches it and hands back the recorded outcome. The job flags live in Shared,
// so tests that need a pool of a chosen size build a second Dispatcher over the same Shared and
// can still cancel its jobs through call(). Tests about timing hold pool threads or a channel on a
// latch, so order rests on the latch and not on luck.
class FakeShell : public ShellControl {
 public:
  // The request is recorded before the error is looked at, so a refused call still shows up in
  // tray_calls. Tests tell "the tray was asked and failed" from "the tray was not asked" by this.
  Result<void> set_tray_visible(bool visible) override {
    tray_calls.push_back(visible);
    if (tray_error.empty()) return success();
    return make_error(tray_error);
  }
  void show_main(bool scan) override { show_calls.push_back(scan); }
  void exit(int code) override { exit_calls.push_back(code); }

  std::vector<bool> tray_calls;
  std::vector<bool> show_calls;
  std::vector<int> exit_calls;
  // Empty means that set_tray_visible succeeds; any other text comes back as its error.
  std::string tray_error;
};

// Keeps each progress message in the order it was sent. A job sends from a pool thread, hence the
// lock; the tests read messages without it, which holds because they do so after the job's reply
// has arrived.
class RecordingChannel : public Channel {
 public:
  bool send(const json::Value& message) override {
    std::lock_guard guard(lock);
    messages.push_back(message);
    return true;
  }
  std::mutex lock;
  std::vector<json::Value> messages;
};

class DispatcherTest : public testing::TempHome {
 protected:
  // Goes through the default door and returns the reply, leaving dispatch's own result in handled.
  // The parse result is dereferenced unchecked, so args_json must be valid JSON, though it need
  // not be an object: "[1]" is one of the cases below. Faults found while parsing, such as a
  // repeated key, travel in arg_faults, because the parsed value alone could not tell the
  // dispatcher about them.
  Outcome call(const std::string& command, const std::string& args_json = "{}") {
    Recorded recorded;
    Call c;
    c.command = command;
    ParsedCall parsed = *parse_call(args_json);
    c.args = std::move(parsed.value);
    c.arg_faults = std::move(parsed.arg_faults);
    // Whatever id is asked for, the same recording channel is given out; opened keeps the ids, so
    // a test can check which number was read from "__CHANNEL__:ID".
    c.open_channel = [this](std::uint64_t id) -> std::shared_ptr<Channel> {
      opened.push_back(id);
      return channel;
    };
    c.respond = recorded.responder();
    handled = dispatcher.dispatch(std::move(c));
    return recorded.get();
  }

  // Declaration order matters here: dispatcher is built from shared, pool and a pointer to shell,
  // so these must come before it. Members are destroyed in reverse, so dispatcher also goes before
  // the things it was given.
  Shared shared;
  BlockingPool pool;
  FakeShell shell;
  Dispatcher dispatcher{shared, pool, &shell};
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::vector<std::uint64_t> opened;
  // What the last dispatch returned: false when the name was refused at the door used, even though
  // an error reply was sent as well.
  bool handled = false;
};

// Names match exactly: another case, a trailing space or a hyphen for the underscore is enough to
// be refused. "autostart:is_enabled" does exist, but at the plugin door, so it is unknown here.
// The refusal is still answered, with the name quoted as it came.
TEST_F(DispatcherTest, RefusesNamesOutsideTheTable) {
  for (std::string name : {"Scan", "", "SCAN", "scan ", "list-rules", "autostart:is_enabled"}) {
    Outcome outcome = call(name);
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error_text(), "Command " + name + " not found");
  }
}

// The two doors have separate sets of names. "scan" and "list_rules" work through call() yet are
// refused here, and the error text differs from the default door's "not found".
TEST_F(DispatcherTest, ServiceOperationsAnswerOnlyThroughThePluginDoor) {
  // Builds the call by hand because call() leaves the door at its default. The arguments are an
  // empty object, with no parsing step and so no faults to carry.
  const auto operation = [this](const std::string& name) {
    Recorded recorded;
    Call c;
    c.command = name;
    c.door = Door::plugin;
    c.args = json::Value::object();
    c.respond = recorded.responder();
    handled = dispatcher.dispatch(std::move(c));
    return recorded.get();
  };
  Outcome granted = operation("notification:is_permission_granted");
  EXPECT_TRUE(handled);
  // Comparing the compact JSON checks the type along with the value: true must be a bare boolean,
  // and the permission below a quoted string.
  EXPECT_EQ(json::compact(granted.value), "true");
  EXPECT_EQ(json::compact(operation("notification:request_permission").value), "\"granted\"");
  Outcome enabled = operation("autostart:is_enabled");
  EXPECT_TRUE(enabled.ok);
  EXPECT_EQ(json::compact(enabled.value), "false");

  // These cover a command of the other door, a known operation in the wrong case, a prefix and
  // name that are not offered, and a name whose parts on both sides of the colon are empty.
  for (std::string name : {"scan", "list_rules", "autostart:Enable", "shell:execute", ":"}) {
    Outcome outcome = operation(name);
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error_text(), "plugin operation `" + name + "` is not allowed");
  }
}

// One row of the decoding table. A null error promises that decoding passes, not that the command
// succeeds: it may still fail for a reason of its own, as long as the text does not begin with
// "invalid args".
struct DecodeCase {
  const char* shows;
  const char* command;
  const char* args;
  const char* error;  // nullptr: decoding succeeds
};

// The bytes of "/a", a NUL and "b" in the path's own form (UTF-16 code units on Windows), in Base64.
#ifdef _WIN32
#define NORVEL_NUL_PATH_BYTES "LwBhAAAAYgA="
#else
#define NORVEL_NUL_PATH_BYTES "L2EAYg=="
#endif

// When several arguments are wrong, the first in the command's own order is named, not the first
// in the JSON: {"enabled":1} for startup_toggle reports the missing id, and a repeated exclude
// gives way to a fault inside ruleIds. A key repeated at any depth counts against the argument
// holding it, but an argument the command does not read is ignored, as get_settings shows. The
// integer limits are tested on both sides where it matters: 4294967295 fits a u32 and 4294967296
// does not, while 18446744073709551615 is the largest u64.
const DecodeCase kDecodeCases[] = {
    {"text missing", "close_app_by_id", "{}",
     "invalid args `id` for command `close_app_by_id`: command close_app_by_id missing required key id"},
    {"text null", "close_app_by_id", R"({"id":null})",
     "invalid args `id` for command `close_app_by_id`: invalid type: null, expected a string"},
    {"text of another type", "close_app_by_id", R"({"id":5})",
     "invalid args `id` for command `close_app_by_id`: invalid type: integer `5`, expected a string"},
    {"texts not a list", "maintenance_run", R"({"ids":"dns"})",
     "invalid args `ids` for command `maintenance_run`: invalid type: string \"dns\", expected a sequence"},
    {"texts holding a number", "maintenance_run", R"({"ids":["dns",1]})",
     "invalid args `ids` for command `maintenance_run`: invalid type: integer `1`, expected a string"},
    {"texts empty", "maintenance_run", R"({"ids":[]})", nullptr},
    {"bool as text", "startup_toggle", R"({"id":"a","enabled":"yes"})",
     "invalid args `enabled` for command `startup_toggle`: invalid type: string \"yes\", expected a boolean"},
    {"bool null", "startup_toggle", R"({"id":"a","enabled":null})",
     "invalid args `enabled` for command `startup_toggle`: invalid type: null, expected a boolean"},
    {"first failing key in table order", "startup_toggle", R"({"enabled":1})",
     "invalid args `id` for command `startup_toggle`: command startup_toggle missing required key id"},
    {"u64 negative", "large_files", R"({"onEvent":"__CHANNEL__:1","minMb":-1})",
     "invalid args `minMb` for command `large_files`: invalid value: integer `-1`, expected u64"},
    {"u64 fraction", "duplicates", R"({"onEvent":"__CHANNEL__:1","minKb":1.5})",
     "invalid args `minKb` for command `duplicates`: invalid type: floating point `1.5`, expected u64"},
    {"u64 largest", "duplicates", R"({"onEvent":"__CHANNEL__:1","minKb":18446744073709551615})", nullptr},
    {"u32 too large", "game_mode_start", R"({"pid":4294967296,"power":true,"priority":true})",
     "invalid args `pid` for command `game_mode_start`: invalid value: integer `4294967296`, expected u32"},
    {"u32 largest", "game_mode_start", R"({"pid":4294967295,"power":true,"priority":false})", nullptr},
    {"size negative", "lens", R"({"onEvent":"__CHANNEL__:1","depth":-2,"top":30})",
     "invalid args `depth` for command `lens`: invalid value: integer `-2`, expected u64"},
    {"optional text null", "lens", R"({"onEvent":"__CHANNEL__:1","path":null,"depth":1,"top":1})", nullptr},
    {"optional text of another type", "lens", R"({"onEvent":"__CHANNEL__:1","path":7,"depth":1,"top":1})",
     "invalid args `path` for command `lens`: invalid type: integer `7`, expected a path text or an object with path and path_bytes"},
    {"path holding a NUL", "reveal_path", R"({"path":"/home/ana/notes.txt\u0000/x"})",
     "invalid args `path` for command `reveal_path`: a path holds a NUL character"},
    {"optional path holding a NUL", "lens", R"({"onEvent":"__CHANNEL__:1","path":"/home/ana\u0000x","depth":1,"top":1})",
     "invalid args `path` for command `lens`: a path holds a NUL character"},
    {"paths, one holding a NUL", "clean", R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":["/tmp/a","/tmp\u0000"]})",
     "invalid args `exclude` for command `clean`: a path holds a NUL character"},
    {"a path ending in a NUL", "reveal_path", R"({"path":"/home/ana/notes.txt\u0000"})",
     "invalid args `path` for command `reveal_path`: a path holds a NUL character"},
    {"optional u64 null", "system_info", R"({"junkBytes":null})", nullptr},
    {"optional u64 missing", "system_info", "{}", nullptr},
    {"optional u64 as text", "system_info", R"({"junkBytes":"5"})",
     "invalid args `junkBytes` for command `system_info`: invalid type: string \"5\", expected u64"},
    {"channel missing", "cloud_scan", "{}",
     "invalid args `onEvent` for command `cloud_scan`: command cloud_scan missing required key onEvent"},
    {"channel of another type", "cloud_scan", R"({"onEvent":3})",
     "invalid args `onEvent` for command `cloud_scan`: invalid type: integer `3`, expected a string"},
    {"channel malformed", "cloud_scan", R"({"onEvent":"__CHANNEL__:x"})",
     "invalid args `onEvent` for command `cloud_scan`: invalid channel value `__CHANNEL__:x`, expected a string "
     "in the `__CHANNEL__:ID` format"},
    {"settings record of another type", "set_settings", R"({"settings":3})",
     "invalid args `settings` for command `set_settings`: invalid type: integer `3`, expected struct Settings"},
    {"settings value as text", "set_settings", R"({"settings":{"tray":"false"}})",
     "invalid args `settings` for command `set_settings`: invalid type: string \"false\", expected a boolean"},
    {"settings key given twice", "set_settings", R"({"settings":{"tray":true,"tray":false}})",
     "invalid args `settings` for command `set_settings`: duplicate field `tray`"},
    {"argument given twice", "set_settings", R"({"settings":{"tray":true},"settings":{"tray":false}})",
     "invalid args `settings` for command `set_settings`: duplicate field `settings`"},
    {"key given twice deep inside", "clean", R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":[{"a":1,"a":2}]})",
     "invalid args `exclude` for command `clean`: duplicate field `a`"},
    {"the first faulty argument is named", "clean",
     R"({"onEvent":"__CHANNEL__:1","exclude":[],"exclude":[],"ruleIds":[{"b":1,"b":1}]})",
     "invalid args `ruleIds` for command `clean`: duplicate field `b`"},
    {"a repeated key in an argument not read", "get_settings", R"({"x":{"y":1,"y":2}})", nullptr},
    {"bool missing on a light command", "open_main", "{}",
     "invalid args `scan` for command `open_main`: command open_main missing required key scan"},
    {"game mode settings in order", "game_mode_settings", R"({"power":true})",
     "invalid args `auto` for command `game_mode_settings`: command game_mode_settings missing required key auto"},
    {"clean without exclude", "clean", R"({"onEvent":"__CHANNEL__:1","ruleIds":[]})",
     "invalid args `exclude` for command `clean`: command clean missing required key exclude"},
    // A clean is told which analysis it confirms; without one it removes nothing.
    {"clean without the analysis it confirms", "clean", R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":[]})",
     "invalid args `analysis` for command `clean`: command clean missing required key analysis"},
    {"an analysis item without its kind", "clean",
     R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":[],"analysis":{"started":1,"items":[{"path":"/a"}],"cut":[]}})",
     "invalid args `analysis` for command `clean`: missing field `is_dir`"},
    {"an analysis item holding a NUL", "clean",
     R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":[],"analysis":{"started":1,"items":[{"path":"/a\u0000","is_dir":false}],"cut":[]}})",
     "invalid args `analysis` for command `clean`: a path holds a NUL character"},
    {"an analysis that began before 1970", "clean",
     R"({"onEvent":"__CHANNEL__:1","ruleIds":[],"exclude":[],"analysis":{"started":-1,"items":[],"cut":[]}})",
     "invalid args `analysis` for command `clean`: invalid value: integer `-1`, expected u64"},
    {"paths sent back with their bytes", "trash_files", R"({"paths":["/nowhere/a",{"path":"/nowhere/b","path_bytes":"L3g="}]})",
     nullptr},
    {"sent path bytes that are no Base64", "trash_files", R"({"paths":[{"path":"/x","path_bytes":"L3g"}]})",
     "invalid args `paths` for command `trash_files`: path_bytes is no Base64 text"},
    {"sent path bytes holding a NUL", "trash_files", R"({"paths":[{"path":"/a","path_bytes":")" NORVEL_NUL_PATH_BYTES R"("}]})",
     "invalid args `paths` for command `trash_files`: a path holds a NUL character"},
    {"a sent path text holding a NUL", "trash_files", R"({"paths":["/a\u0000b"]})",
     "invalid args `paths` for command `trash_files`: a path holds a NUL character"},
    {"a sent path without its text", "trash_files", R"({"paths":[{"path_bytes":null}]})",
     "invalid args `paths` for command `trash_files`: missing field `path`"},
    {"a sent path of another type", "trash_files", R"({"paths":[3]})",
     "invalid args `paths` for command `trash_files`: invalid type: integer `3`, expected a path text or an object with path and path_bytes"},
    {"the folder to map sent back with its bytes", "lens",
     R"({"onEvent":"__CHANNEL__:1","path":{"path":"/nowhere","path_bytes":"L25vd2hlcmU="},"depth":1,"top":1})", nullptr},
    {"arguments not an object", "close_app", "[1]",
     "invalid args `name` for command `close_app`: command close_app missing required key name"},
};

// All rows run in one fixture, one after the other, so the rows that decode really run their
// command and leave their state to the next. Rows added with a null error should therefore name
// nothing that exists, as the /nowhere paths do.
TEST_F(DispatcherTest, DecodesEveryArgumentTypeWithExactErrors) {
  for (const auto& c : kDecodeCases) {
    Outcome outcome = call(c.command, c.args);
    if (c.error) {
      EXPECT_FALSE(outcome.ok) << c.shows;
      // The check above does not end the test, so this guard keeps an unexpected success from
      // being asked for an error text and lets the remaining rows run.
      if (!outcome.ok) {
        EXPECT_EQ(outcome.error_text(), c.error) << c.shows;
      }
    } else if (!outcome.ok) {
      // rfind with position 0 looks at the start of the text alone, so npos here means "does not
      // begin with invalid args". An error raised by the command itself passes.
      EXPECT_EQ(outcome.error_text().rfind("invalid args", 0), std::string::npos) << c.shows << ": " << outcome.error_text();
    }
  }
}

// A start clears its job's flag, but not until its arguments have been decoded. The cancel sets
// the cleanup flag, the clean then fails because exclude is missing, and the flag must still be
// set. If clearing came first, a malformed call would undo a cancel meant for a running job.
TEST_F(DispatcherTest, ADecodingFailureLeavesTheFlagAlone) {
  ASSERT_TRUE(call("cancel").ok);
  Outcome outcome = call("clean", R"({"onEvent":"__CHANNEL__:1","ruleIds":["x"]})");
  ASSERT_FALSE(outcome.ok);
  EXPECT_TRUE(shared.jobs.flag("cleanup")->load());
}

// A missing task, a null task and "cleanup" all mean the same flag. Any other name sets its own
// flag and leaves the rest alone.
TEST_F(DispatcherTest, CancelSetsTheNamedFlagCleanupByDefault) {
  for (const char* args : {"{}", R"({"task":null})", R"({"task":"cleanup"})"}) {
    // Reset for each form of the arguments, so that a flag left set by the round before cannot
    // make this one pass.
    shared.jobs.flag("cleanup")->store(false);
    Outcome outcome = call("cancel", args);
    ASSERT_TRUE(outcome.ok) << args;
    EXPECT_EQ(json::compact(outcome.value), "null");
    EXPECT_TRUE(shared.jobs.flag("cleanup")->load()) << args;
  }
  ASSERT_TRUE(call("cancel", R"({"task":"tweaks"})").ok);
  EXPECT_TRUE(shared.jobs.flag("tweaks")->load());
  EXPECT_FALSE(shared.jobs.flag("spacemap")->load());
  // The three names used in this test are cleanup, tweaks and spacemap. Cancelling cleanup three
  // times added no further entry, because a name keeps one flag.
  EXPECT_EQ(shared.jobs.size(), 3u);
}

// A cancel sent after a start is never lost: the start clears the flag before its job is queued,
// even when the job only runs later.
TEST_F(DispatcherTest, CancelAfterStartReachesTheJobEvenBeforeItRuns) {
  // With a single thread, held by the latch below, the scan has to stay queued until the test
  // releases it. That opens the gap between start and run in which the second cancel is sent.
  BlockingPool one(1);
  // Shares the job flags with the fixture's dispatcher, so the cancels sent through call() reach a
  // scan that was started here.
  Dispatcher narrow(shared, one, &shell);
  testing::Latch release(1);
  one.submit({[&] { release.wait(); }, {}});

  ASSERT_TRUE(call("cancel").ok);  // an old cancel: undone by the start below
  Recorded scan;
  Call c;
  c.command = "scan";
  c.args = *json::parse(R"({"onEvent":"__CHANNEL__:4"})");
  c.open_channel = [this](std::uint64_t) -> std::shared_ptr<Channel> { return channel; };
  c.respond = scan.responder();
  narrow.dispatch(std::move(c));
  EXPECT_FALSE(shared.jobs.flag("cleanup")->load());  // cleared at once, in call order
  ASSERT_TRUE(call("cancel").ok);                      // the user stops it
  release.count_down();

  Outcome outcome = scan.get();
  ASSERT_TRUE(outcome.ok) << json::compact(outcome.value);
  // The flag was already set when the scan got its thread, so it ends before its first rule. That
  // is a normal reply marked as cancelled, not an error.
  EXPECT_EQ(outcome.value["cancelled"], true);
  EXPECT_TRUE(outcome.value["rules"].empty());
}

// Two commands with one job name share its flag: one cancel stops both.
TEST_F(DispatcherTest, OneCancelStopsTwoScans) {
  // Both threads are held, so neither scan can begin before the cancel. Each start clears the
  // shared flag, which is why both are dispatched first: a cancel sent between them would be
  // undone by the second start.
  BlockingPool two(2);
  Dispatcher narrow(shared, two, &shell);
  testing::Latch release(1);
  two.submit({[&] { release.wait(); }, {}});
  two.submit({[&] { release.wait(); }, {}});
  Recorded first, second;
  for (Recorded* recorded : {&first, &second}) {
    Call c;
    c.command = "scan";
    c.args = *json::parse(R"({"onEvent":"__CHANNEL__:4"})");
    c.open_channel = [this](std::uint64_t) -> std::shared_ptr<Channel> { return channel; };
    c.respond = recorded->responder();
    narrow.dispatch(std::move(c));
  }
  ASSERT_TRUE(call("cancel", R"({"task":"cleanup"})").ok);
  release.count_down();
  for (Recorded* recorded : {&first, &second}) {
    Outcome outcome = recorded->get();
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value["cancelled"], true);
  }
  // The cancel reached the flag it named and no other job's.
  EXPECT_FALSE(shared.jobs.flag("spacemap")->load());
}

// An old cancel must not stop a job that starts after it. The null ruleIds here means that no
// choice was made, so the scan covers the rules of this system and its list is not empty; an empty
// array means the opposite.
TEST_F(DispatcherTest, ACancelBeforeTheScanIsUndoneByItsStart) {
  ASSERT_TRUE(call("cancel").ok);
  Outcome outcome = call("scan", R"({"onEvent":"__CHANNEL__:9","ruleIds":null})");
  ASSERT_TRUE(outcome.ok) << json::compact(outcome.value);
  EXPECT_EQ(outcome.value["cancelled"], false);
  EXPECT_FALSE(outcome.value["rules"].empty());
  // The number comes from "__CHANNEL__:9", and the channel is opened once for the whole scan.
  EXPECT_EQ(opened, std::vector<std::uint64_t>{9});
}

// Each rule sends a started and a finished event before the next rule begins, so rule i owns
// messages 2*i and 2*i+1. With 3 rules there are 6 messages, and the last rule, index 2, has
// messages 4 and 5.
TEST_F(DispatcherTest, ScanForwardsRuleEventsInOrder) {
  write_file(home_ / ".cache" / "junk" / "blob.bin", std::string(4096, 'x'));
  Outcome outcome = call("scan", R"({"onEvent":"__CHANNEL__:2"})");
  ASSERT_TRUE(outcome.ok) << json::compact(outcome.value);
  const auto& messages = channel->messages;
  ASSERT_FALSE(messages.empty());
  std::size_t rules = outcome.value["rules"].size();
  ASSERT_EQ(messages.size(), 2 * rules);
  for (std::size_t i = 0; i < rules; ++i) {
    EXPECT_EQ(messages[2 * i]["event"], "rule_started");
    EXPECT_EQ(messages[2 * i + 1]["event"], "rule_finished");
    EXPECT_EQ(messages[2 * i]["index"], i);
  }
  // Looks at the serialized text because a lookup by key cannot see the order of the keys: event
  // must come first and rule_id second.
  EXPECT_EQ(json::compact(messages[0]).rfind("{\"event\":\"rule_started\",\"rule_id\":", 0), 0u);
}

// An empty list selects no rule, whereas a missing or null ruleIds selects the rules of this
// system. If the two were mixed up, a user who unticked everything would get a full scan. Nothing
// sent and cancelled false show that the scan ended normally, with no work to do.
TEST_F(DispatcherTest, ScanWithAnEmptyListScansNothing) {
  Outcome outcome = call("scan", R"({"onEvent":"__CHANNEL__:2","ruleIds":[]})");
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.value["rules"].empty());
  EXPECT_EQ(outcome.value["cancelled"], false);
  EXPECT_TRUE(channel->messages.empty());
}

// The empty analysis has to be there, since a clean without one already fails at decoding and
// would prove nothing about an empty rule list.
TEST_F(DispatcherTest, CleanWithNoRulesRemovesNothing) {
  write_file(home_ / ".cache" / "junk" / "blob.bin", "x");
  Outcome outcome = call("clean", R"({"onEvent":"__CHANNEL__:2","ruleIds":[],"exclude":[],"analysis":{"started":0,"items":[],"cut":[]}})");
  ASSERT_TRUE(outcome.ok) << json::compact(outcome.value);
  EXPECT_TRUE(std::filesystem::exists(home_ / ".cache" / "junk" / "blob.bin"));
}

// Checks the reply against the built-in table itself: the same ids in the same order, without the
// rules that have no target on this platform. A rule added to the table needs no change here.
TEST_F(DispatcherTest, ListRulesKeepsTheRulesWithTargetsOnThisSystem) {
  Outcome outcome = call("list_rules");
  ASSERT_TRUE(outcome.ok);
  ASSERT_TRUE(outcome.value.is_array());
  const std::string here(platform_name(Env::from_system().platform));
  std::vector<std::string> listed;
  for (const auto& rule : outcome.value) {
    EXPECT_FALSE(rule["targets"][here].empty()) << rule["id"];
    listed.push_back(rule["id"].get<std::string>());
  }
  std::vector<std::string> expected;
  for (const auto& rule : cleanup::builtin()) {
    if (!rule.targets.for_platform(Env::from_system().platform).empty()) expected.push_back(rule.id);
  }
  EXPECT_EQ(listed, expected);
  // The Herramientas trash tool looks for the Trash rule in this list; on Linux it must be there.
  const bool has_trash = std::find(listed.begin(), listed.end(), "trash.user") != listed.end();
  // Compares two booleans, so the test fails both when the rule is absent on Linux and when it is
  // listed on another system.
  EXPECT_EQ(has_trash, platform::kSystem == Platform::linux);
}

// The steps build on each other: defaults without a file, a save that reaches the tray, and a save
// whose tray step fails.
TEST_F(DispatcherTest, SettingsCommandsWriteTheFileAndDriveTheTray) {
  Outcome loaded = call("get_settings");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(json::compact(loaded.value), R"({"onboarding_done":false,"tray":true})");
  // Reading the defaults must not write anything; not even the settings folder is created.
  EXPECT_FALSE(std::filesystem::exists(settings_file().parent_path()));

  Outcome saved = call("set_settings", R"({"settings":{"onboarding_done":true,"tray":false,"extra":1}})");
  ASSERT_TRUE(saved.ok);
  // The unknown key "extra" is accepted but dropped, both from this reply and from the file.
  EXPECT_EQ(json::compact(saved.value), R"({"onboarding_done":true,"tray":false})");
  EXPECT_EQ(read_file(settings_file()), "{\n  \"onboarding_done\": true,\n  \"tray\": false\n}");
  EXPECT_EQ(shell.tray_calls, std::vector<bool>{false});

  shell.tray_error = "no tray host";
  Outcome failed = call("set_settings", R"({"settings":{"tray":true}})");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.error_text(), "no tray host");
  // Saving comes before the tray, so the file holds the new values although the command failed.
  // The call replaces the whole record: onboarding_done was not sent, so it falls back to false
  // and does not keep the true saved before.
  EXPECT_EQ(read_file(settings_file()), "{\n  \"onboarding_done\": false,\n  \"tray\": true\n}");
}

// Without a configuration folder the save fails, and the command stops there. The tray must not
// change to a state that was not stored, or it would be back to the old one at the next start.
TEST_F(DispatcherTest, SettingsSaveFailureLeavesTheTrayAlone) {
  fake_.folders.erase(platform::KnownFolder::config);
  Outcome outcome = call("set_settings", R"({"settings":{"tray":false}})");
  ASSERT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error_text(), "No se encontró la carpeta de configuración.");
  EXPECT_TRUE(shell.tray_calls.empty());
}

// When the elevated copy is started, this program ends with code 0. When the relaunch fails it has
// to keep running, so no exit may be recorded.
TEST_F(DispatcherTest, OpenMainAndRelaunch) {
  ASSERT_TRUE(call("open_main", R"({"scan":true})").ok);
  EXPECT_EQ(shell.show_calls, std::vector<bool>{true});
  Outcome relaunch = call("relaunch_elevated");
  Outcome info = call("platform_info");
  ASSERT_TRUE(info.ok);
  if (platform::kSystem == Platform::windows) {
    // Windows restarts the program through "runas" (the fake's shell answers yes), and it ends.
    ASSERT_TRUE(relaunch.ok) << relaunch.error_text();
    EXPECT_EQ(shell.exit_calls, std::vector<int>{0});
    ASSERT_EQ(fake_.calls().shell.size(), 1u);
    EXPECT_EQ(fake_.calls().shell[0][0], "runas");
    EXPECT_EQ(json::compact(info.value), R"({"os":"windows","elevated":false,"can_elevate":true})");
  } else {
    ASSERT_FALSE(relaunch.ok);  // this platform cannot restart itself elevated
    EXPECT_TRUE(shell.exit_calls.empty());
    EXPECT_EQ(json::compact(info.value), R"({"os":"linux","elevated":false,"can_elevate":false})");
  }
}

// history_record answers with the whole list, newest first, which is the same list history_list
// gives. After the second call the new record is at index 0 and the earlier one has moved to index
// 1 unchanged.
TEST_F(DispatcherTest, HistoryCommandsGoThroughTheTable) {
  Outcome empty = call("history_list");
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(json::compact(empty.value), "[]");
  Outcome recorded = call("history_record", R"({"freedBytes":10,"removed":2,"ids":["browser.chrome"]})");
  ASSERT_TRUE(recorded.ok);
  ASSERT_EQ(recorded.value.size(), 1u);
  EXPECT_EQ(recorded.value[0]["freed_bytes"], 10);
  // The call gave no movedBytes, so the key is left out of the record; it is not written as 0.
  EXPECT_FALSE(recorded.value[0].contains("moved_bytes"));
  EXPECT_EQ(call("history_list").value, recorded.value);
  // A move to the Trash is recorded as moved, apart from what left the disk.
  Outcome moved = call("history_record", R"({"freedBytes":0,"movedBytes":102000000,"removed":6,"ids":["clutter"]})");
  ASSERT_TRUE(moved.ok);
  ASSERT_EQ(moved.value.size(), 2u);
  EXPECT_EQ(moved.value[0]["freed_bytes"], 0);
  EXPECT_EQ(moved.value[0]["moved_bytes"], 102000000);
  EXPECT_EQ(moved.value[1], recorded.value[0]);
  // A negative byte count is refused as an argument, though movedBytes may be left out altogether.
  EXPECT_FALSE(call("history_record", R"({"freedBytes":0,"movedBytes":-1,"removed":1,"ids":["clutter"]})").ok);
}

// The three choices share a file with the per-process table, which is still empty here. Success is
// a null reply, so the file is what shows the effect.
TEST_F(DispatcherTest, GameModeSettingsStoresTheThreeChoices) {
  Outcome saved = call("game_mode_settings", R"({"auto":true,"power":false,"priority":true})");
  ASSERT_TRUE(saved.ok) << saved.error_text();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(read_file(home_ / ".config" / "app.norvel.desktop" / "game-mode.json"),
            "{\n  \"auto\": true,\n  \"power\": false,\n  \"priority\": true,\n  \"processes\": {}\n}");
  // Taking the folder away after a good save shows that it is looked up on every save and not
  // remembered from the first.
  fake_.folders.erase(platform::KnownFolder::config);
  Outcome failed = call("game_mode_settings", R"({"auto":true,"power":true,"priority":true})");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.error_text(), "No se encontró la carpeta de configuración.");
}

#ifndef _WIN32  // Linux's answers; the Windows ones: invoke_windows_test.py
TEST_F(DispatcherTest, GameCommandsAnswerOnLinux) {
  // Replaces the real check for a laptop, so that "laptop" in the report does not depend on the
  // machine that runs the tests.
  shared.game_mode.set_laptop_probe([](const Env&) { return false; });
  Outcome report = call("games_report");
  ASSERT_TRUE(report.ok) << report.error_text();
  EXPECT_EQ(json::compact(report.value),
            R"({"report":{"running":[],"libraries":[],"network_priority":[],"session":null},"steps":[],)"
            R"("auto":false,"power":true,"priority":true,"laptop":false,"network":[]})");
  Outcome stopped = call("game_mode_stop");
  ASSERT_TRUE(stopped.ok);
  EXPECT_EQ(json::compact(stopped.value), R"({"session":null,"steps":[]})");
  Outcome started = call("game_mode_start", R"({"pid":4242,"power":true,"priority":true})");
  // A process that is no running game is not an error of the command: the reply is ok, the session
  // stays null and the refusal is a failed step.
  ASSERT_TRUE(started.ok);
  EXPECT_EQ(json::compact(started.value),
            R"({"session":null,"steps":[{"id":"game","status":"failed","detail":"Ese proceso no es un juego en marcha"}]})");
  // The per-game policy is a Windows tweak: on Linux neither id names an applicable tweak.
  Outcome network = call("game_network", R"({"process":"Game.exe","name":"Juego","on":true})");
  ASSERT_TRUE(network.ok) << network.error_text();
  // Two tweaks are asked for, the general marking and the one of this game, and each gets its own
  // outcome. The second id is made from the process name in lower case: "Game.exe" gives
  // "qos:game.exe".
  EXPECT_EQ(json::compact(network.value),
            R"({"outcomes":[{"id":"win.network.qos_marking","status":"unknown_tweak"},{"id":"qos:game.exe","status":"unknown_tweak"}],"reboot":"none"})");
}
#endif

// An executable name that is no plain ".exe" file name would make a policy for other programs (a
// wildcard matches every program's traffic): it is refused and nothing is written.
TEST_F(DispatcherTest, GameNetworkRefusesANameThatIsNoPlainExecutable) {
  for (const char* process : {"*", "", "*.exe", "C:\\Games\\game.exe", "game", "ga:me.exe"}) {
    // Built as a JSON value and then serialized, so that the backslashes in the Windows path are
    // escaped. Pasted into a literal, they would break the JSON that call() expects to parse.
    json::Value args = {{"process", process}, {"name", "Juego"}, {"on", true}};
    Outcome outcome = call("game_network", json::compact(args));
    ASSERT_FALSE(outcome.ok) << process;
    EXPECT_FALSE(outcome.error_text().empty()) << process;
  }
  // Not even the data folder exists, so the name was refused before any journal was opened for
  // writing.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".local" / "share" / "Norvel"));
}

#ifndef _WIN32  // Linux's answers (as above)
// Commands without a Linux counterpart answer in two ways. Those that report reply ok with an
// empty or unsupported result, so a page can still be drawn; cloud_free, which is asked to act,
// fails with a text for the user.
TEST_F(DispatcherTest, ProtectionCloudAndMaintenanceAnswerOnLinux) {
  Outcome scan = call("cloud_scan", R"({"onEvent":"__CHANNEL__:3"})");
  ASSERT_TRUE(scan.ok);
  EXPECT_EQ(json::compact(scan.value), R"({"supported":false,"summaries":[],"files":[],"cancelled":false})");
  Outcome freed = call("cloud_free", R"({"paths":["/home/ana/a.bin"]})");
  ASSERT_FALSE(freed.ok);
  EXPECT_EQ(freed.error_text(), "Liberar copias locales de archivos en la nube solo es posible en Windows.");
  Outcome tasks = call("maintenance_probe");
  ASSERT_TRUE(tasks.ok);
  ASSERT_EQ(tasks.value.size(), 4u);
  EXPECT_EQ(tasks.value[0]["available"], false);
  // Asking for a task that is not run on this system is no error; the list of results just stays
  // empty.
  Outcome ran = call("maintenance_run", R"({"ids":["dns"]})");
  ASSERT_TRUE(ran.ok);
  EXPECT_EQ(json::compact(ran.value), "[]");
  Outcome check = call("protection_check");
  ASSERT_TRUE(check.ok);
  EXPECT_EQ(json::compact(check.value["security"]), "[]");  // no Windows defence is listed on Linux
  EXPECT_TRUE(check.value["permissions"].is_null());
}
#endif

// run_guarded turns whatever a job does into an Outcome. A thrown exception is reported with the
// task's number and its message, while an error the job returns itself is passed on word for word,
// since it is already written for the user.
TEST(JobFailure, TextsNameTheTaskAndQuoteThePanic) {
  Outcome thrown = run_guarded(7, []() -> Result<json::Value> { throw std::runtime_error("boom \"x\"\n\\"); });
  ASSERT_FALSE(thrown.ok);
  // The message is quoted with escapes, so it stays on one line: the quote, the newline and the
  // backslash of the original each become two characters.
  EXPECT_EQ(thrown.error_text(), "task 7 panicked with message \"boom \\\"x\\\"\\n\\\\\"");
  // A thrown value that is not an exception has no message to quote, so the text ends after
  // "panicked".
  Outcome other = run_guarded(8, []() -> Result<json::Value> { throw 42; });
  EXPECT_EQ(other.error_text(), "task 8 panicked");
  Outcome own = run_guarded(9, []() -> Result<json::Value> { return make_error("Esa app ya no está instalada."); });
  EXPECT_EQ(own.error_text(), "Esa app ya no está instalada.");
  Outcome fine = run_guarded(10, []() -> Result<json::Value> { return json::Value(nullptr); });
  ASSERT_TRUE(fine.ok);
  EXPECT_TRUE(fine.value.is_null());
}

#ifndef _WIN32  // the user caches are a rule of Linux and macOS
// The clean's arguments on a channel, confirming an analysis begun now that showed these folders.
// A clean keeps what changed in the second before its analysis, so the folders' files are given
// that second first.
std::string clean_confirming(int channel, const std::vector<std::filesystem::path>& folders) {
  // Half a second more than the one second needed, so that coarse file times or a slow write do
  // not make the files count as changed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  json::Value items = json::Value::array();
  for (const auto& folder : folders) items.push_back({{"path", path_text(folder)}, {"is_dir", true}});
  // The start of the analysis is sent in milliseconds since 1970. It is cast to unsigned below
  // because the argument is read as a u64. It has to be taken after the sleep, or the files would
  // not be older than the window before it.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  json::Value args = {{"onEvent", "__CHANNEL__:" + std::to_string(channel)},
                      {"ruleIds", json::Value::array({"system.user_caches"})},
                      {"exclude", json::Value::array()},
                      {"analysis", {{"started", static_cast<std::uint64_t>(now.count())}, {"items", items}, {"cut", json::Value::array()}}}};
  return json::compact(args);
}

// Holds the job at its first removed item until the test lets it go on.
class HoldingChannel : public Channel {
 public:
  bool send(const json::Value& message) override {
    {
      // The lock ends with this inner block, before the wait below. Waiting with it held would
      // block anyone else who needs the messages.
      std::lock_guard guard(lock);
      messages.push_back(message);
    }
    // exchange returns the old value, so the first removed item finds false and waits, and later
    // ones find true and pass. The event is compared first, so a message of another kind does not
    // use up the one hold.
    if (message["event"] == "item_removed" && !held.exchange(true)) {
      first_removed.count_down();
      release.wait();
    }
    return true;
  }
  std::mutex lock;
  std::vector<json::Value> messages;
  std::atomic<bool> held{false};
  testing::Latch first_removed{1};
  testing::Latch release{1};
};

// The end of the program during a clean: the clean stops before its next item, replies, and its
// record names what went; a job asked for after the end does not run.
TEST_F(DispatcherTest, TheEndStopsACleanAtItsNextItemAndRecordsWhatWent) {
  const std::vector<std::string> names = {"first", "second", "third"};
  for (const auto& name : names) write_file(home_ / ".cache" / name / "blob.bin", std::string(5000, 'x'));
  auto holding = std::make_shared<HoldingChannel>();
  Recorded clean;
  // Built by hand because call() asks for the reply at once, and this reply cannot come until the
  // test has released the channel.
  Call c;
  c.command = "clean";
  std::vector<std::filesystem::path> folders;
  for (const auto& name : names) folders.push_back(home_ / ".cache" / name);
  c.args = *json::parse(clean_confirming(3, folders));
  c.open_channel = [holding](std::uint64_t) -> std::shared_ptr<Channel> { return holding; };
  c.respond = clean.responder();
  ASSERT_TRUE(dispatcher.dispatch(std::move(c)));

  holding->first_removed.wait();  // one item has gone and the clean waits before the next
  // stop() must return while the job is still held, as the release comes after it. This order
  // makes sure that the flag is set before the clean looks for its next item; released first, the
  // clean could go on to remove the others.
  dispatcher.stop();
  EXPECT_TRUE(shared.jobs.flag("cleanup")->load());
  holding->release.count_down();
  // True means that the running jobs finished within the limit. The 60 seconds are there to end a
  // hung test and are not a time the clean is expected to take.
  EXPECT_TRUE(dispatcher.wait(std::chrono::seconds(60)));

  Outcome outcome = clean.get();
  ASSERT_TRUE(outcome.ok) << json::compact(outcome.value);
  EXPECT_EQ(outcome.value["cancelled"], true);
  // The three folders are three items: one went before the stop, so removed is 1 and two folders
  // are left. Which one went first is not checked.
  EXPECT_EQ(outcome.value["removed"], 1u);
  EXPECT_TRUE(outcome.value["history_error"].is_null());
  std::size_t left = 0;
  for (const auto& name : names) left += std::filesystem::exists(home_ / ".cache" / name) ? 1 : 0;
  EXPECT_EQ(left, 2u);
  // The held item_removed is the one message. A second would mean that another item went after the
  // stop.
  EXPECT_EQ(holding->messages.size(), 1u);

  // The record is there before the program would end, with what the reply says went.
  std::vector<history::Record> records = history::read();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ids, std::vector<std::string>{"system.user_caches"});
  EXPECT_EQ(records[0].removed, 1u);
  EXPECT_EQ(records[0].freed_bytes, outcome.value["freed_bytes"].get<std::uint64_t>());
  EXPECT_GT(records[0].freed_bytes, 0u);

  // After the end a job answers as cancelled without running.
  Outcome late = call("clean", clean_confirming(4, folders));
  ASSERT_FALSE(late.ok);
  // " was cancelled" is 14 characters long; the part before it holds a task number that the test
  // does not fix.
  EXPECT_EQ(late.error_text().substr(late.error_text().size() - 14), " was cancelled");
  left = 0;
  for (const auto& name : names) left += std::filesystem::exists(home_ / ".cache" / name) ? 1 : 0;
  EXPECT_EQ(left, 2u);
  EXPECT_EQ(history::read().size(), 1u);
}

// A clean that runs to its end records itself once; one that freed and removed nothing records nothing.
TEST_F(DispatcherTest, ACleanRecordsItselfOnceAndOnlyWhenSomethingWent) {
  write_file(home_ / ".cache" / "junk" / "blob.bin", std::string(5000, 'x'));
  const std::vector<std::filesystem::path> junk = {home_ / ".cache" / "junk"};
  Outcome done = call("clean", clean_confirming(2, junk));
  ASSERT_TRUE(done.ok) << json::compact(done.value);
  EXPECT_EQ(done.value["cancelled"], false);
  ASSERT_EQ(history::read().size(), 1u);
  EXPECT_EQ(history::read()[0].removed, done.value["removed"].get<std::uint64_t>());
  // Confirms the same folder again after the first clean has dealt with it. The reply is ok with
  // nothing removed, and the history keeps its one record.
  Outcome empty = call("clean", clean_confirming(2, junk));
  ASSERT_TRUE(empty.ok) << json::compact(empty.value);
  EXPECT_EQ(empty.value["removed"], 0u);
  EXPECT_EQ(history::read().size(), 1u);
}
#endif

// Calls record_clean directly with a report filled in by hand, so no real Trash is needed. The
// fixture still matters, because the history is written into its temporary home. With freed_bytes
// left at 0, this shows that moved items alone are enough for a record to be written.
TEST_F(DispatcherTest, ACleanThatOnlyMovedToTheTrashIsRecordedAsAMove) {
  // Models moved to the system's Trash: nothing freed, the move recorded as one.
  cleanup::CleanReport report;
  report.moved_bytes = 102000000;
  report.removed = 6;
  json::Value reply = commands::record_clean({"ai.huggingface"}, report);
  // Null means that the record was saved; the reply carries this beside the clean's own numbers.
  EXPECT_EQ(reply["history_error"], nullptr);
  ASSERT_EQ(history::read().size(), 1u);
  EXPECT_EQ(history::read()[0].freed_bytes, 0u);
  EXPECT_EQ(history::read()[0].moved_bytes, 102000000u);
  EXPECT_EQ(reply["moved_bytes"], 102000000);
}

TEST_F(DispatcherTest, AJobDroppedByTheRuntimeIsCancelled) {
  Recorded dropped;
  // Declared outside the block because the busy thread goes on waiting for it after the pool is
  // gone. The pool's end therefore must not wait for a running job: the latch is released after
  // the block, and joining that thread would hang the test.
  testing::Latch release(1);
  {
    BlockingPool one(1);
    Dispatcher narrow(shared, one, &shell);
    one.submit({[&] { release.wait(); }, {}});
    Call c;
    c.command = "startup";
    c.respond = dropped.responder();
    narrow.dispatch(std::move(c));
  }  // the pool stops with the job still queued behind the busy thread
  release.count_down();
  Outcome outcome = dropped.get();
  ASSERT_FALSE(outcome.ok);
  const std::string& text = outcome.error_text();
  // The number after "task " depends on how many jobs ran before, so the start and the end of the
  // text are checked and the middle is left open.
  EXPECT_EQ(text.rfind("task ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 14), " was cancelled") << text;
}


#ifndef _WIN32  // the catalogue's Linux rows (as above)
TEST_F(DispatcherTest, TweakCommandsReplyWithTheEnginesRecords) {
  // Nothing asked for: no event, an empty report, and the journal saved in the (temporary) data folder.
  Outcome applied = call("tweak_apply", R"({"onEvent":"__CHANNEL__:1","ids":[],"restorePoint":false})");
  ASSERT_TRUE(applied.ok) << applied.error_text();
  EXPECT_EQ(json::compact(applied.value), R"({"outcomes":[],"reboot":"none"})");
  EXPECT_TRUE(channel->messages.empty());
  // The journal is written even when no tweak was asked for.
  EXPECT_TRUE(std::filesystem::exists(home_ / ".local" / "share" / "Norvel" / "tweaks-journal.json"));

  // An id of another platform names no tweak here: no event either.
  Outcome other = call("tweak_apply", R"({"onEvent":"__CHANNEL__:1","ids":["win.gaming.game_mode"],"restorePoint":false})");
  ASSERT_TRUE(other.ok) << other.error_text();
  EXPECT_EQ(json::compact(other.value), R"({"outcomes":[{"id":"win.gaming.game_mode","status":"unknown_tweak"}],"reboot":"none"})");
  EXPECT_TRUE(channel->messages.empty());

  Outcome undone = call("tweak_undo", R"({"onEvent":"__CHANNEL__:1","ids":["linux.privacy.recent_files_off"]})");
  ASSERT_TRUE(undone.ok) << undone.error_text();
  // The id is a tweak of this platform, but it was not applied, so there is nothing in the journal
  // to put back. This is an outcome of its own, not an error.
  EXPECT_EQ(json::compact(undone.value),
            R"({"outcomes":[{"id":"linux.privacy.recent_files_off","status":"not_in_journal"}],"reboot":"none"})");
  // The calls before sent nothing, so this one event belongs to the undo: a known tweak is
  // announced even if nothing is undone, while an unknown id is not.
  ASSERT_EQ(channel->messages.size(), 1u);

  Outcome missing = call("tweak_undo", R"({"onEvent":"__CHANNEL__:1"})");
  EXPECT_EQ(missing.error_text(), "invalid args `ids` for command `tweak_undo`: command tweak_undo missing required key ids");
  Outcome number = call("tweak_apply", R"({"onEvent":"__CHANNEL__:1","ids":[1],"restorePoint":true})");
  EXPECT_EQ(number.error_text(), "invalid args `ids` for command `tweak_apply`: invalid type: integer `1`, expected a string");
  // All three arguments are missing, and the one named is onEvent, the first in the command's
  // order.
  Outcome first = call("tweak_apply", "{}");
  EXPECT_EQ(first.error_text(), "invalid args `onEvent` for command `tweak_apply`: command tweak_apply missing required key onEvent");

  // The status rows of this platform, in catalogue order; the fake system runs no gsettings, so every
  // place reads as not available.
  Outcome status = call("tweaks_status", R"({"extra":1})");
  ASSERT_TRUE(status.ok) << status.error_text();
  // The count and the first id are tied to the Linux part of the catalogue, so adding a Linux
  // tweak or changing the order means changing these lines. The unknown argument "extra" is
  // ignored.
  ASSERT_EQ(status.value.size(), 8u);
  EXPECT_EQ(status.value[0]["id"], "linux.performance.animations_off");
  EXPECT_EQ(status.value[0]["state"], "not_applicable");
}
#endif

}  // namespace
}  // namespace norvel
