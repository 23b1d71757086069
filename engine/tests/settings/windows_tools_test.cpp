// Scheduled tasks and power settings through the runner fake: the exact argument vectors and
// script texts, how each answer reads, and where a failed step stops.
#include "settings/windows_tools.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/fake.h"
#include "settings/runner.h"

namespace norvel::settings::windows {
namespace {

using platform::cannot_start;
using platform::tool_output;

using Argv = std::vector<std::string>;

// Builds an expected observation from JSON text, which must be well formed because the parse
// result is unwrapped directly.
Observed present(std::string_view text) { return Observed::present(json::parse(text).value()); }

// Each test gets its own fake, so scripted answers and recorded calls do not carry over. `use_` is
// declared after `fake_` because it refers to it: members are built in this order and destroyed in
// reverse.
class Tools : public ::testing::Test {
 protected:
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
  // Returns a copy, so a list kept in a variable does not grow with later runs.
  std::vector<Argv> calls() { return fake_.calls().tools; }
};

// Everything up to and including the last backslash is the task path, and the rest is the name.
// Without a backslash, or with just a leading one, the path is the root `\`. An absent task prints
// `MISSING`, which lets the reader tell it from a script that failed.
TEST_F(Tools, TaskScriptSplitsThePathAtItsLastBackslash) {
  EXPECT_EQ(task_script("\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator"),
            "$t = Get-ScheduledTask -TaskPath '\\Microsoft\\Windows\\Customer Experience Improvement Program\\' "
            "-TaskName 'Consolidator' -ErrorAction SilentlyContinue; if ($null -eq $t) { 'MISSING' } else { "
            "$t.State.ToString() }");
  EXPECT_EQ(task_script("Root Task"),
            "$t = Get-ScheduledTask -TaskPath '\\' -TaskName 'Root Task' -ErrorAction SilentlyContinue; if ($null -eq "
            "$t) { 'MISSING' } else { $t.State.ToString() }");
  EXPECT_NE(task_script("\\Only").find("-TaskPath '\\' -TaskName 'Only'"), std::string::npos);
  // Path and name are quoted separately, each with its quote characters doubled: the apostrophe in
  // the path and the curly quote in the name.
  EXPECT_NE(task_script("\\It's\\A\xE2\x80\x99s").find("-TaskPath '\\It''s\\' -TaskName 'A\xE2\x80\x99\xE2\x80\x99s'"),
            std::string::npos);
}

// The output is trimmed and compared exactly: `Disabled` means off, while `disabled` in lower case
// reads as enabled. When the output is blank, the answer comes from the run's text instead, as a
// denial or as a failure with the trimmed words. A missing task is unsupported, not an error of
// the tool.
TEST_F(Tools, ReadTaskRunsTheEncodedScriptAndReadsTheAnswer) {
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    AccessResult<Observed> expected;
  };
  const Case cases[] = {
      {"disabled, trimmed", tool_output(0, "Disabled\r\n   "), present(R"({"enabled":false})")},
      {"ready", tool_output(0, "Ready"), present(R"({"enabled":true})")},
      {"other letter case", tool_output(0, "disabled"), present(R"({"enabled":true})")},
      {"missing", tool_output(0, "MISSING\r\n"), AccessError::unsupported()},
      {"empty, denied", tool_output(1, "", "Acceso denegado."), AccessError::denied()},
      {"empty, failed", tool_output(1, " ", "boom \n"), AccessError::failed("boom")},
      {"cannot start", cannot_start(), AccessError::failed("No such file or directory (os error 2)")},
  };
  // The ok states are compared first and must match, because the branch below reads either the
  // value or the error from both sides.
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    auto read = read_task("\\A\\B");
    ASSERT_EQ(read.ok(), c.expected.ok()) << c.name;
    if (read.ok()) EXPECT_EQ(*read, *c.expected) << c.name;
    else EXPECT_EQ(read.error(), c.expected.error()) << c.name;
  }
  const auto ran = calls();
  // One recorded run per row shows that no answer, not even a denial or a failed start, causes a
  // second attempt.
  ASSERT_EQ(ran.size(), std::size(cases));
  EXPECT_EQ(ran[0], (Argv{"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                          "-EncodedCommand", powershell_encoded(task_script("\\A\\B"))}));
}

// Only the JSON boolean true enables the task. The text `"true"`, a missing member and an absent
// observation all end in /Disable. The task path stays one argument despite its space.
TEST_F(Tools, WriteTaskSwitches) {
  struct Case {
    const char* name;
    Observed wanted;
    const char* flag;
  };
  const Case cases[] = {
      {"true", present(R"({"enabled":true})"), "/Enable"},
      {"false", present(R"({"enabled":false})"), "/Disable"},
      {"text instead of true", present(R"({"enabled":"true"})"), "/Disable"},
      {"missing member", present(R"({})"), "/Disable"},
      {"absent", Observed::absent(), "/Disable"},
  };
  for (const Case& c : cases) {
    fake_.script_tool(tool_output(0, "SUCCESS"));
    EXPECT_TRUE(write_task("\\A B\\C", c.wanted).ok()) << c.name;
    // The fake keeps the calls of earlier rows, so the last entry is the one this row made.
    EXPECT_EQ(calls().back(), (Argv{"schtasks.exe", "/Change", "/TN", "\\A B\\C", c.flag})) << c.name;
  }
  fake_.script_tool(tool_output(1, "", "ERROR: Access is denied.\r\n"));
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(), AccessError::denied());
  // The tool's message is in standard output here and in standard error above; both are found
  // because the error is built from the joined streams.
  fake_.script_tool(tool_output(1, "ERROR: The specified task name \"\\T\" does not exist.\r\n"));
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(),
            AccessError::failed("ERROR: The specified task name \"\\T\" does not exist."));
  fake_.script_tool(cannot_start());
  EXPECT_EQ(write_task("\\T", Observed::absent()).error(), AccessError::failed("No such file or directory (os error 2)"));
}

// The labels are not consulted, so the answer does not depend on the language of powercfg. The
// sample holds five hexadecimal numbers, and the last two are the mains and the battery value:
// 0x258 is 600 and 0x12c is 300.
TEST_F(Tools, ReadPowerTakesTheLastTwoHexadecimalTokens) {
  const std::string query =
      "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"
      "  Subgroup GUID: 0012ee47 (Display)\r\n    Minimum Possible Setting: 0x00000000\r\n"
      "    Maximum Possible Setting: 0xffffffff\r\n    Possible Settings increment: 0x00000001\r\n"
      "  Current AC Power Setting Index: 0x00000258\r\n  Current DC Power Setting Index: 0x0000012c\r\n";
  fake_.script_tool(tool_output(0, query));
  EXPECT_EQ(*read_power("sub", "set"), present(R"({"ac":600,"dc":300})"));
  EXPECT_EQ(calls().back(), (Argv{"powercfg.exe", "/query", "SCHEME_CURRENT", "sub", "set"}));
  struct Case {
    const char* name;
    platform::OsResult<platform::ToolOutput> answer;
    AccessResult<Observed> expected;
  };
  // Tokens that do not count are skipped before the last two are taken. If `0X10` counted, the
  // first row would give 16 for `ac`. 0x100000000 needs 33 bits and is dropped, which leaves 1 and
  // 2. A non-zero exit makes the setting unsupported even when two good numbers were printed,
  // whereas a tool that cannot start is a failure.
  const Case cases[] = {
      {"capital X not counted", tool_output(0, "0x1 0X10 0x2"), present(R"({"ac":1,"dc":2})")},
      {"plus sign and capitals", tool_output(0, "0x+A 0xFF"), present(R"({"ac":10,"dc":255})")},
      {"beyond 32 bits dropped", tool_output(0, "0x1 0x2 0x100000000"), present(R"({"ac":1,"dc":2})")},
      {"bare 0x dropped", tool_output(0, "0x5 0x 0x6 0xg"), present(R"({"ac":5,"dc":6})")},
      {"fewer than two", tool_output(0, "0x5"), AccessError::unsupported()},
      {"powercfg fails", tool_output(1, "0x1 0x2"), AccessError::unsupported()},
      {"cannot start", cannot_start(), AccessError::failed("No such file or directory (os error 2)")},
  };
  for (const Case& c : cases) {
    fake_.script_tool(c.answer);
    auto read = read_power("s", "t");
    ASSERT_EQ(read.ok(), c.expected.ok()) << c.name;
    if (read.ok()) EXPECT_EQ(*read, *c.expected) << c.name;
    else EXPECT_EQ(read.error(), c.expected.error()) << c.name;
  }
}

// The mains value goes first, then the battery value, and the scheme is activated last, because
// powercfg applies changed values when the scheme is set active. The numbers are passed in
// decimal, although the query prints them in hexadecimal.
TEST_F(Tools, WritePowerRunsThreeStepsInOrder) {
  for (int i = 0; i < 3; ++i) fake_.script_tool(tool_output(0, ""));
  ASSERT_TRUE(write_power("sub", "set", present(R"({"ac":10,"dc":5})")).ok());
  EXPECT_EQ(calls(), (std::vector<Argv>{{"powercfg.exe", "/setacvalueindex", "SCHEME_CURRENT", "sub", "set", "10"},
                                        {"powercfg.exe", "/setdcvalueindex", "SCHEME_CURRENT", "sub", "set", "5"},
                                        {"powercfg.exe", "/setactive", "SCHEME_CURRENT"}}));
}

// The first step succeeds and the second fails, so two calls are expected: no activation follows,
// and no call puts the mains value back. The caller gets the failed step's words.
TEST_F(Tools, AFailedBatteryStepRunsNoReactivation) {
  fake_.script_tool(tool_output(0, ""));
  fake_.script_tool(tool_output(1, "Invalid Parameters -- try \"/?\" for help"));
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(),
            AccessError::failed("Invalid Parameters -- try \"/?\" for help"));
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls().back()[1], "/setdcvalueindex");
}

// With the first step refused, the battery value is not tried. The refusal is recognised from the
// words in standard error and returned as a denial.
TEST_F(Tools, AFailedMainsStepStopsAtOnce) {
  fake_.script_tool(tool_output(1, "", "You don't have permission: run as administrator"));
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(), AccessError::denied());
  EXPECT_EQ(calls().size(), 1u);
  // A tool that cannot start stops the sequence too, but gives a failure with the system's
  // message.
  fake_.script_tool(cannot_start());
  EXPECT_EQ(write_power("s", "t", present(R"({"ac":1,"dc":2})")).error(),
            AccessError::failed("No such file or directory (os error 2)"));
}

// Both numbers are checked before the first command, so a bad `dc` cannot leave `ac` already
// written. The inputs are a fraction, a negative number, a missing member, a number as text and an
// array in place of an object.
TEST_F(Tools, InvalidPowerValuesRunNothing) {
  const char* invalid[] = {R"({"ac":1.5,"dc":1})", R"({"ac":-1,"dc":1})", R"({"ac":1})", R"({"ac":"1","dc":1})",
                           R"([1,2])"};
  for (const char* value : invalid) {
    EXPECT_EQ(write_power("s", "t", present(value)).error(), AccessError::failed("valor de energía no válido"))
        << value;
  }
  // An absent observation would mean removing the setting, which is refused with a message of its
  // own.
  EXPECT_EQ(write_power("s", "t", Observed::absent()).error(),
            AccessError::failed("un ajuste de energía no se puede quitar"));
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace norvel::settings::windows
