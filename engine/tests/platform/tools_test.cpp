// The tool runner: argument vectors through the fake platform and real programs through the live
// face, the PowerShell call and its encoding, and quoting for PowerShell.
#include "platform/tools.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/fake.h"

namespace norvel::platform {
namespace {

// Runs one program that ends with a status and one that cannot start, then checks both vectors the
// fake recorded. The fake answers each run with the result scripted just before it.
TEST(Run, PassesTheProgramAndArgumentsAsOneVector) {
  FakeOs fake;
  ScopedOs use(fake);
  fake.script_tool(tool_output(3, "out", "err"));
  // The third argument holds blanks and a semicolon. Splitting on blanks or passing through a
  // shell would break it apart, so it must come back as one element of the recorded vector.
  auto ran = run("schtasks.exe", {"/Change", "/TN", "a b; c", "/Enable"});
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");
  // A program that cannot start is an error, while one that ran and ended with status 3 above is
  // still ok() and carries its status as data.
  fake.script_tool(cannot_start());
  auto missing = run("nothing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // The failed start is recorded too. The program comes first in each vector, so an empty argument
  // list leaves a vector of one.
  const auto calls = fake.calls().tools;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"schtasks.exe", "/Change", "/TN", "a b; c", "/Enable"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"nothing"}));
}

#ifndef _WIN32  // sh and echo of a Linux system (the Windows face runs its own helper, os_test)
TEST(ToolText, OnlyASuccessfulRunGivesText) {
  // Real programs through the live face.
  EXPECT_EQ(tool_text("/bin/sh", {"-c", "printf 'hi there\\n'"}), "hi there\n");
  // The exit status decides, not the output: the text was already printed, yet status 1 means no
  // text at all.
  EXPECT_EQ(tool_text("/bin/sh", {"-c", "printf text; exit 1"}), std::nullopt);
  // Octal 377 is the byte FF, which cannot occur in UTF-8, so the result holds U+FFFD (EF BF BD)
  // in its place. What went to standard error is left out. The literal is split because "b" would
  // otherwise be read as one more hexadecimal digit.
  EXPECT_EQ(tool_text("/bin/sh", {"-c", "printf 'a\\377b'; printf err >&2"}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(tool_text("/nonexistent/program", {}), std::nullopt);
  EXPECT_EQ(tool_text("/bin/echo", {"a b", "c"}), "a b c\n");  // one argument each, no shell
}
#endif

TEST(PowerShell, RunsTheEncodedCommandWithTheFixedSwitches) {
  FakeOs fake;
  ScopedOs use(fake);
  fake.script_tool(tool_output(0, "OK"));
  // An accented letter, a middle dot and a character beyond the Basic Multilingual Plane.
  const std::string script = "'\xC3\xA9\xC2\xB7\xF0\x9F\x98\x80'";
  auto ran = powershell(script);
  ASSERT_TRUE(ran.ok());
  const auto calls = fake.calls().tools;
  ASSERT_EQ(calls.size(), 1u);
  // The script in UTF-16, low byte first: 2 bytes for each quote, the accented letter and the dot,
  // and 4 for the last character, U+1F600, as the surrogates D83D DE00, which makes 12. The length
  // is given because a plain C string would end at the first zero byte.
  const std::string units("'\0\xE9\0\xB7\0\x3D\xD8\x00\xDE'\0", 12);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                "Bypass", "-EncodedCommand", base64(units)}));
  // Compares with a fixed text, so that a mistake in base64 cannot cancel out by being on both
  // sides of the check above.
  EXPECT_EQ(base64(units), "JwDpALcAPdgA3icA");
}

TEST(PowerShell, TheMachinesPolicyLeavesOutOnlyTheBypass) {
  struct Case {
    const char* name;
    ExecutionPolicy policy;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"bypass, the default", ExecutionPolicy::bypass,
       {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}},
      {"the machine's own", ExecutionPolicy::machine, {"-NoProfile", "-NonInteractive", "-EncodedCommand"}},
  };
  const std::string script = "Get-Service | ConvertTo-Json";
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.switches;
    // The encoded script has to come last, because -EncodedCommand takes the argument that follows
    // it as its value.
    expected.push_back(base64(utf16le(script)));
    EXPECT_EQ(powershell_arguments(script, c.policy), expected) << c.name;
  }
  EXPECT_EQ(powershell_arguments(script), powershell_arguments(script, ExecutionPolicy::bypass));
}

TEST(PsQuote, DoublesEveryCharacterPowerShellTakesAsASingleQuote) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  // Each quote character is doubled as itself, not turned into an apostrophe, and one plain quote
  // is put at each end: three apostrophes become six, plus two, so eight. Double quotes and
  // dollars mean nothing special inside single quotes and stay single.
  const Case cases[] = {
      {"empty", "", "''"},
      {"plain", "Norvel", "'Norvel'"},
      {"apostrophe", "it's", "'it''s'"},
      {"only apostrophes", "'''", "''''''''"},
      {"left single quotation mark", "a\xE2\x80\x98" "b", "'a\xE2\x80\x98\xE2\x80\x98" "b'"},
      {"right single quotation mark", "a\xE2\x80\x99" "b", "'a\xE2\x80\x99\xE2\x80\x99" "b'"},
      {"low-9 quotation mark", "a\xE2\x80\x9A" "b", "'a\xE2\x80\x9A\xE2\x80\x9A" "b'"},
      {"reversed-9 quotation mark", "a\xE2\x80\x9B" "b", "'a\xE2\x80\x9B\xE2\x80\x9B" "b'"},
      {"an escape attempt", "x\xE2\x80\x99; Remove-Item C:\\ -Recurse; \xE2\x80\x98",
       "'x\xE2\x80\x99\xE2\x80\x99; Remove-Item C:\\ -Recurse; \xE2\x80\x98\xE2\x80\x98'"},
      {"double quotes and dollars stay", "\"$env:X\"", "'\"$env:X\"'"},
      {"an invalid byte is carried as U+FFFD", "a\xFF'", "'a\xEF\xBF\xBD'''"},
  };
  for (const Case& c : cases) EXPECT_EQ(ps_quote(c.text), c.quoted) << c.name;
}

}  // namespace
}  // namespace norvel::platform
