// What a tool run means to the system-access layer: the text of a run, and denial words.
#include "settings/tool_errors.h"

#include <gtest/gtest.h>

#include "platform/fake.h"

namespace norvel::settings {
namespace {

using platform::tool_output;

// Output `a` and error `b` read as `ab` even though the exit code is 1, so the text does not
// depend on success. The invalid byte is replaced, not dropped.
TEST(RunText, StandardOutputThenStandardErrorWithNothingBetween) {
  EXPECT_EQ(text(tool_output(1, "a", "b")), "ab");
  EXPECT_EQ(text(tool_output(1, "\xFF", "")), "\xEF\xBF\xBD");
}

// A denial carries no message, while another failure keeps the tool's own trimmed words. In the
// last case neither stream holds the whole word `denegado`, so searching each stream separately
// would miss it.
TEST(Failed, DeniedOrTheTrimmedWords) {
  EXPECT_EQ(failed(tool_output(1, "  \n", "\t")), AccessError::failed(""));
  EXPECT_EQ(failed(tool_output(1, " ERROR: ", "The task does not exist.\r\n")),
            AccessError::failed("ERROR: The task does not exist."));
  EXPECT_EQ(failed(tool_output(1, "", "ERROR: Access is denied.\r\n")), AccessError::denied());
  EXPECT_EQ(failed(tool_output(5, "Acceso deneg", "ado")), AccessError::denied());  // the joined text counts
}

// Tools answer in the language of the system, so the rows cover English, Spanish, French, German
// and Portuguese wording plus a numeric code. Empty text and an ordinary missing-file message must
// stay false.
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

}  // namespace
}  // namespace norvel::settings
