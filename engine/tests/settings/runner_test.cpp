// The tool runner: argument vectors through the runner fake, the PowerShell encoding, the text of
// a run, denial words, and quoting for PowerShell.
#include "settings/runner.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/fake.h"

namespace norvel::settings {
namespace {

using platform::cannot_start;
using platform::tool_output;

// run() builds one vector with the program at index 0 and each argument as its own element after
// it. The argument `a b; c` must arrive whole: a join into a command line would let its space and
// semicolon split it. Exit code 3 still gives an ok result, because a tool that ran and failed is
// not the same as a tool that never started.
TEST(Run, PassesTheProgramAndArgumentsAsOneVector) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  fake.script_tool(tool_output(3, "out", "err"));
  auto ran = run("schtasks.exe", {"/Change", "/TN", "a b; c", "/Enable"});
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");
  // The fake hands out one scripted answer per run, so this one is queued for the second call, and
  // that call returns an error instead of an output.
  fake.script_tool(cannot_start());
  auto missing = run("nothing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // The run that could not start is recorded too, which is why two calls are expected.
  const auto calls = fake.calls().tools;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"schtasks.exe", "/Change", "/TN", "a b; c", "/Enable"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"nothing"}));
}

// The script travels as base64 of its UTF-16 little-endian text, the form -EncodedCommand takes,
// so quotes and non-ASCII letters need no command-line escaping.
TEST(PowerShell, RunsTheEncodedCommandWithTheFixedSwitches) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  fake.script_tool(tool_output(0, "OK"));
  // An accented letter, a middle dot and a character beyond the Basic Multilingual Plane.
  const std::string script = "'\xC3\xA9\xC2\xB7\xF0\x9F\x98\x80'";
  auto ran = powershell(script);
  ASSERT_TRUE(ran.ok());
  const auto calls = fake.calls().tools;
  ASSERT_EQ(calls.size(), 1u);
  // The length 12 is given because the text contains zero bytes, which would end a plain C string.
  // U+1F600 lies above 0xFFFF and becomes the surrogate pair D83D DE00, stored low byte first as
  // 3D D8 00 DE.
  const std::string units("'\0\xE9\0\xB7\0\x3D\xD8\x00\xDE'\0", 12);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                "Bypass", "-EncodedCommand", base64(units)}));
  // The literal pins the encoding itself, since the check above uses base64() on its expected
  // side: 12 bytes give 16 characters with no padding.
  EXPECT_EQ(base64(units), "JwDpALcAPdgA3icA");
}

// The two streams are joined without a separator. A lone 0xFF is not valid UTF-8 and comes out as
// U+FFFD, the bytes EF BF BD.
TEST(RunText, StandardOutputThenStandardErrorWithNothingBetween) {
  EXPECT_EQ(text(tool_output(1, "a", "b")), "ab");
  EXPECT_EQ(text(tool_output(1, "\xFF", "")), "\xEF\xBF\xBD");
}

// The joined text is trimmed at its outer ends and searched for denial words. Whitespace alone
// therefore gives an empty message, while the space between `ERROR:` and `The` stays because it
// lies inside the joined text.
TEST(Failed, DeniedOrTheTrimmedWords) {
  EXPECT_EQ(failed(tool_output(1, "  \n", "\t")), AccessError::failed(""));
  EXPECT_EQ(failed(tool_output(1, " ERROR: ", "The task does not exist.\r\n")),
            AccessError::failed("ERROR: The task does not exist."));
  EXPECT_EQ(failed(tool_output(1, "", "ERROR: Access is denied.\r\n")), AccessError::denied());
  EXPECT_EQ(failed(tool_output(5, "Acceso deneg", "ado")), AccessError::denied());  // the joined text counts
}

// Letter case is ignored, also for the accented capital in `REFUSÉ` and for the X of the
// hexadecimal code. `privilegios` is a near miss: it shares its start with `privilege` but must
// not count.
TEST(LooksDenied, TheWordsInEveryLanguageAndCase) {
  struct Case {
    const char* text;
    bool denied;
  };
  const Case cases[] = {
      {"Access is denied.", true},
      {"ACCESO DENEGADO.", true},
      {"Acceso Denegado", true},
      {"Acc\xC3\xA8s REFUS\xC3\x89.", true},  // French, capital accented E
      {"Zugriff verweigert", true},
      {"Acesso negado.", true},
      {"HRESULT 0X80070005", true},
      {"Run it as Administrator", true},
      {"Ejecute como administrador", true},
      {"A required privilege is not held by the client.", true},
      {"Operation not permitted", true},
      {"", false},
      {"privilegios", false},
      {"The system cannot find the file specified.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_denied(c.text), c.denied) << c.text;
}

// PowerShell ends a single-quoted string at U+2018 to U+201B as well as at the apostrophe, so each
// of these is doubled with itself. Three apostrophes become six plus the two outer quotes, eight
// in all. Double quotes and dollars stay as they are, because nothing expands inside single
// quotes.
TEST(PsQuote, DoublesEveryCharacterPowerShellTakesAsASingleQuote) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  // The literals are split before `b` because a hexadecimal escape takes every hex digit that
  // follows, and `b` is one.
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
  };
  for (const Case& c : cases) EXPECT_EQ(ps_quote(c.text), c.quoted) << c.name;
}

}  // namespace
}  // namespace norvel::settings
