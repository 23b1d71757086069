// Restore points: the scripts as run, how each printed answer is judged, the list readers and
// the reply texts, on every platform through the runner fake.
#include "settings/restore.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/fake.h"
#include "text.h"

namespace norvel::settings::restore {
namespace {

using platform::cannot_start;
using platform::tool_output;
using Argv = std::vector<std::string>;

// Takes a record of any type that converts to json::Value, so the lists and the answers of create
// and enable can be compared through one helper, as the exact text sent back.
std::string reply(const auto& record) { return json::compact(json::Value(record)); }

Argv powershell_argv(std::string_view script) {
  // PowerShell takes the script after -EncodedCommand as Base64 of its UTF-16 text, which spares
  // it the quoting rules of the command line. Comparing with this list checks the switches, their
  // order and which script was sent.
  return {"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
          powershell_encoded(script)};
}

class Restore : public ::testing::Test {
 protected:
  // Declared before use_, which is built from it and must be destroyed first.
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
};

TEST_F(Restore, WindowsListing) {
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    const char* reply;
  };
  // Whatever goes wrong, Windows still answers "supported" with an empty list, so a failed listing
  // looks like one with no points. ConvertTo-Json prints a single point as a bare object and
  // several as an array, so both forms are read. A missing or null "created" becomes null, but a
  // null description is a fault, and then the good point "1" is dropped along with the bad one.
  const Case cases[] = {
      {"no points", tool_output(0, ""), R"({"kind":"system_restore","supported":true,"points":[]})"},
      {"blank", tool_output(0, " \r\n"), R"({"kind":"system_restore","supported":true,"points":[]})"},
      {"one point as an object",
       tool_output(0, R"({"id":"7","description":"Antes","created":"2024-01-15T10:30:00.1234567+01:00"})" "\r\n"),
       R"({"kind":"system_restore","supported":true,"points":[{"id":"7","description":"Antes","created":"2024-01-15T10:30:00.1234567+01:00"}]})"},
      {"an array, created missing or null, extra keys",
       tool_output(0, R"([{"id":"1","description":"a"},{"id":"2","description":"b","created":null,"x":1}])"),
       R"({"kind":"system_restore","supported":true,"points":[{"id":"1","description":"a","created":null},{"id":"2","description":"b","created":null}]})"},
      {"one bad element empties the list", tool_output(0, R"([{"id":"1","description":"a"},{"id":"2","description":null}])"),
       R"({"kind":"system_restore","supported":true,"points":[]})"},
      {"not json", tool_output(0, "Get-ComputerRestorePoint : error"), R"({"kind":"system_restore","supported":true,"points":[]})"},
      {"standard error is not read", tool_output(0, "", R"({"id":"1","description":"a"})"),
       R"({"kind":"system_restore","supported":true,"points":[]})"},
      {"cannot start", cannot_start(), R"({"kind":"system_restore","supported":true,"points":[]})"},
  };
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    EXPECT_EQ(reply(list(Platform::windows)), c.reply) << c.name;
  }
  // The first call stands for the others: each case only changes the answer, not what is run.
  EXPECT_EQ(fake_.calls().tools.front(), powershell_argv(kListScript));
  // The script is compared as text because the reader depends on it: the cast to [string] makes
  // the id a JSON string, and the format 'o' gives times like 2024-01-15T10:30:00.1234567+01:00.
  EXPECT_EQ(kListScript,
            "Get-ComputerRestorePoint -ErrorAction SilentlyContinue | ForEach-Object { [pscustomobject]@{ id = "
            "[string]$_.SequenceNumber; description = $_.Description; created = "
            "$_.ConvertToDateTime($_.CreationTime).ToString('o') } } | ConvertTo-Json -Compress");
}

TEST_F(Restore, WindowsCreateAndEnableJudgeWhatTheScriptPrinted) {
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    const char* reply;
  };
  // The printed text decides, and the order of the checks matters: the first "disabled" case also
  // names the administrator, yet the number -2147212542 wins over that word. It is the same code
  // as 0x80042302, read as a signed 32-bit number. OK must match in letter case once trimmed.
  // Standard error is used for the message when nothing was printed, and a tool that can't start
  // counts as failed.
  const Case cases[] = {
      {"ok, trimmed", tool_output(0, "OK\r\n  "), R"({"kind":"system_restore","status":"created"})"},
      {"recent", tool_output(0, "RECENT"), R"({"kind":"system_restore","status":"recent_exists"})"},
      {"lower-case ok", tool_output(0, "ok"), R"({"kind":"system_restore","status":"failed","message":"ok"})"},
      {"disabled by number, administrator named too",
       tool_output(0, "ERR:-2147212542:Run as administrator; System Restore is off"),
       R"({"kind":"system_restore","status":"disabled","message":"ERR:-2147212542:Run as administrator; System Restore is off"})"},
      {"disabled by hexadecimal", tool_output(0, "ERR:1:code 0x80042302"),
       R"({"kind":"system_restore","status":"disabled","message":"ERR:1:code 0x80042302"})"},
      {"access denied number", tool_output(0, "ERR:-2147024891:nope"),
       R"({"kind":"system_restore","status":"needs_admin","message":"ERR:-2147024891:nope"})"},
      {"denied word", tool_output(0, "ERR:5:Access is denied"),
       R"({"kind":"system_restore","status":"needs_admin","message":"ERR:5:Access is denied"})"},
      {"other error", tool_output(0, "ERR:-1:Something else"),
       R"({"kind":"system_restore","status":"failed","message":"ERR:-1:Something else"})"},
      {"only standard error", tool_output(1, "", "  powershell broke \n"),
       R"({"kind":"system_restore","status":"failed","message":"powershell broke"})"},
      {"nothing at all", tool_output(0, ""), R"({"kind":"system_restore","status":"failed","message":""})"},
      {"cannot start", cannot_start(),
       R"j({"kind":"system_restore","status":"failed","message":"No such file or directory (os error 2)"})j"},
  };
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    EXPECT_EQ(reply(create(Platform::windows, "Norvel")), c.reply) << c.name;
    // The answer is scripted again so that enable is judged on the same output as create. Both
    // share the same rules, even for RECENT, which only the create script prints.
    fake_.script_tool(c.answer);
    EXPECT_EQ(reply(enable(Platform::windows)), c.reply) << c.name;
  }
  const auto calls = fake_.calls().tools;
  // The loop calls create and then enable, so the first two calls are one of each.
  EXPECT_EQ(calls[0], powershell_argv(create_script("Norvel")));
  EXPECT_EQ(calls[1], powershell_argv(kEnableScript));
}

TEST_F(Restore, WindowsScriptTexts) {
  // The description goes into a single-quoted PowerShell string, where a quotation mark is written
  // twice: it's becomes it''s. Left single, it would end the string and the rest would be run as
  // script. A warning from Checkpoint-Computer is caught in w and printed as RECENT; errors are
  // printed as ERR:number:message, the form the judging above looks into.
  EXPECT_EQ(create_script("Antes de Norvel: it's"),
            "try { Checkpoint-Computer -Description 'Antes de Norvel: it''s' -RestorePointType MODIFY_SETTINGS "
            "-WarningVariable w -WarningAction SilentlyContinue -ErrorAction Stop; if ($w) { 'RECENT' } else { 'OK' } "
            "} catch { 'ERR:' + $_.Exception.HResult + ':' + $_.Exception.Message }");
  // The drive stands in double quotes so that PowerShell fills in the variable, which gives a root
  // such as C:\.
  EXPECT_EQ(kEnableScript,
            "try { Enable-ComputerRestore -Drive \"$env:SystemDrive\\\" -ErrorAction Stop; 'OK' } catch { 'ERR:' + "
            "$_.Exception.HResult + ':' + $_.Exception.Message }");
}

TEST_F(Restore, MacSnapshots) {
  // The exit code 1 doesn't stop the listing: the lines are read anyway. The heading is passed
  // over, the carriage return is trimmed, and 2024-01-15-103000 in the name becomes the time
  // 2024-01-15T10:30:00.
  fake_.script_tool(tool_output(1, "Snapshots for disk /:\ncom.apple.TimeMachine.2024-01-15-103000.local\r\n"));
  EXPECT_EQ(reply(list(Platform::macos)),
            "{\"kind\":\"apfs_snapshot\",\"supported\":true,\"points\":[{\"id\":\"com.apple.TimeMachine.2024-01-15-103000."
            "local\",\"description\":\"Instant\xC3\xA1nea local de Time Machine\",\"created\":\"2024-01-15T10:30:00\"}]}");
  EXPECT_EQ(fake_.calls().tools.back(), (Argv{"/usr/bin/tmutil", "listlocalsnapshots", "/"}));
  fake_.script_tool(cannot_start());
  EXPECT_EQ(reply(list(Platform::macos)), R"({"kind":"apfs_snapshot","supported":true,"points":[]})");

  fake_.script_tool(tool_output(0, "Created local snapshot"));
  EXPECT_EQ(reply(create(Platform::macos, "ignored")), R"({"kind":"apfs_snapshot","status":"created"})");
  EXPECT_EQ(fake_.calls().tools.back(), (Argv{"/usr/bin/tmutil", "localsnapshot"}));
  // Unlike on Windows, create goes by the exit code here: 0 was enough above, while 1 makes the
  // text count. "Operation not permitted" is read as a lack of rights.
  fake_.script_tool(tool_output(1, "", "Operation not permitted\n"));
  EXPECT_EQ(reply(create(Platform::macos, "x")), R"({"kind":"apfs_snapshot","status":"needs_admin","message":"Operation not permitted"})");
  // Both outputs are joined with nothing between them and then trimmed, so "Failed " and "to
  // snapshot\n" make one sentence. The blank comes from the first part.
  fake_.script_tool(tool_output(1, "Failed ", "to snapshot\n"));
  EXPECT_EQ(reply(create(Platform::macos, "x")), R"({"kind":"apfs_snapshot","status":"failed","message":"Failed to snapshot"})");
  fake_.script_tool(cannot_start());
  // The raw string needs the delimiter j because the message ends in a bracket followed by a
  // quotation mark, which would close a plain one too early.
  EXPECT_EQ(reply(create(Platform::macos, "x")),
            R"j({"kind":"apfs_snapshot","status":"failed","message":"No such file or directory (os error 2)"})j");
  // There is nothing to switch on for snapshots, so the kind is "none" here, although list and
  // create report "apfs_snapshot". No answer is scripted for this call.
  EXPECT_EQ(reply(enable(Platform::macos)), R"({"kind":"none","status":"unsupported"})");
}

TEST_F(Restore, LinuxHasNoMechanismAndRunsNothing) {
  EXPECT_EQ(reply(list(Platform::linux)), R"({"kind":"none","supported":false,"points":[]})");
  EXPECT_EQ(reply(create(Platform::linux, "x")), R"({"kind":"none","status":"unsupported"})");
  EXPECT_EQ(reply(enable(Platform::linux)), R"({"kind":"none","status":"unsupported"})");
  // Proves that the three answers above come from the platform alone, without starting a tool.
  EXPECT_TRUE(fake_.calls().tools.empty());
}

TEST(ParseSnapshots, NamesAndTimes) {
  struct Case {
    const char* name;
    std::string line;
    bool point;
    std::optional<std::string> created;
  };
  // A name needs the 22 bytes of "com.apple.TimeMachine." and the 6 of ".local", so 28 at least;
  // with 27 the two would share a dot. What lies between is split at the hyphens, and the last
  // piece must be six bytes, cut after two and four. It needn't be digits, but a cut inside a
  // character gives no time: "a", the two bytes of the accented letter and "bcd" would be cut in
  // its middle. Literals are split after \xA9 because the letters b, c and d would be read as more
  // hexadecimal digits.
  const Case cases[] = {
      {"full name", "com.apple.TimeMachine.2024-01-15-103000.local", true, "2024-01-15T10:30:00"},
      {"blanks around", "  com.apple.TimeMachine.2024-01-15-103000.local \t", true, "2024-01-15T10:30:00"},
      {"five-character time", "com.apple.TimeMachine.2024-01-15-10300.local", true, std::nullopt},
      {"pieces need not be digits", "com.apple.TimeMachine.a-b-c-xxyyzz.local", true, "a-b-cTxx:yy:zz"},
      {"empty middle", "com.apple.TimeMachine..local", true, std::nullopt},
      {"no suffix", "com.apple.TimeMachine.2024-01-15-103000", false, std::nullopt},
      {"27 bytes, shared dot", "com.apple.TimeMachine.local", false, std::nullopt},
      {"other text", "Snapshots for disk /:", false, std::nullopt},
      {"a time piece cut inside a character", "com.apple.TimeMachine.1-2-3-a\xC3\xA9" "bcd.local", true, std::nullopt},
      {"whole characters in the time piece", "com.apple.TimeMachine.1-2-3-\xC3\xA9" "abcd.local", true, "1-2-3T\xC3\xA9:ab:cd"},
  };
  for (const Case& c : cases) {
    auto points = parse_snapshots(c.line);
    // Must stop the test on a wrong count, since points[0] is read below.
    ASSERT_EQ(points.size(), c.point ? 1u : 0u) << c.name;
    if (!c.point) continue;
    // A name whose time can't be read still gives a point, only without a time, so an empty
    // "created" is compared here too.
    EXPECT_EQ(points[0].created, c.created) << c.name;
    // The id is the whole name with the blanks around it removed, not just the part with the date.
    EXPECT_EQ(points[0].id, trim_unicode(c.line)) << c.name;
  }
}

}  // namespace
}  // namespace norvel::settings::restore
