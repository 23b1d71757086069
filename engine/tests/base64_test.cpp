// Base64 text and the UTF-16LE form of PowerShell scripts.
#include "base64.h"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

// For one byte, "f" is 01100110: its first six bits give 25, "Z", and the last two, filled with
// zeros, give 32, "g". Two "=" then complete the group of four.
TEST(Base64, MatchesTheStandardEncodingAtEveryPadding) {
  struct Case {
    const char* name;
    // std::string with an explicit length, because a plain C string would end at the first zero
    // byte.
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte pads twice", "f", "Zg=="},
      {"two bytes pad once", "fo", "Zm8="},
      {"three bytes no pad", "foo", "Zm9v"},
      {"four bytes", "foob", "Zm9vYg=="},
      {"six bytes", "foobar", "Zm9vYmFy"},
      {"high bytes", std::string("\xff\xfe\xfd", 3), "//79"},
      {"zero bytes", std::string("\0\0", 2), "AAA="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64(c.input), c.expected) << c.name;
}

TEST(Base64, ReadsBackWhatItWritesAndNothingElse) {
  std::string all;
  // The counter is an int, since an unsigned char would wrap before reaching 256 and the loop
  // would not end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("\xff\xfe\xfd", 3), std::string("\0\0", 2), all}) {
    EXPECT_EQ(from_base64(base64(bytes)), bytes) << base64(bytes);
  }
  struct Refused {
    const char* name;
    const char* text;
  };
  // "Zh==" would also yield "f", but its unused low bits are not zero, so only "Zg==" is accepted
  // for that byte.
  const Refused refused[] = {
      {"a length that is no multiple of 4", "Zg="},   {"padding inside the text", "Zg==Zm8="},
      {"a character outside the alphabet", "Zm9*"},   {"a line break", "Zm9v\nZm9v"},
      {"padding before a character", "Z=g="},         {"three padding characters", "Z==="},
      {"bits left over after the last byte", "Zh=="}, {"the URL-safe alphabet", "-_8="},
  };
  // Refusal is nullopt, distinct from the empty string that empty text decodes to.
  for (const Refused& r : refused) EXPECT_EQ(from_base64(r.text), std::nullopt) << r.name;
}

TEST(Base64, LongInputHasNoLineBreaksAndEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = base64(all);
  // 256 bytes are 85 groups of three and one byte over: 86 * 4 = 344 characters.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, 40), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd");
  EXPECT_EQ(text.substr(text.size() - 12), "+fr7/P3+/w==");
  EXPECT_EQ(base64(std::string(3000, 'x')).size(), 4000u);
}

// The expected strings give their length because they contain zero bytes.
TEST(Utf16le, CarriesEachCodeUnitLowByteFirst) {
  EXPECT_EQ(utf16le(""), "");
  EXPECT_EQ(utf16le("A"), std::string("A\0", 2));
  // U+00E9, U+00B7 and U+1D11E (a surrogate pair D834 DD1E).
  EXPECT_EQ(utf16le("\xc3\xa9\xc2\xb7\xf0\x9d\x84\x9e"),
            std::string("\xe9\x00\xb7\x00\x34\xd8\x1e\xdd", 8));
  // An invalid byte becomes U+FFFD and the rest still follows.
  EXPECT_EQ(utf16le("\xff" "a"), std::string("\xfd\xff" "a\0", 4));
  // A truncated sequence at the end.
  EXPECT_EQ(utf16le("a\xe2\x82"), std::string("a\0\xfd\xff\xfd\xff", 6));
}

// Ten UTF-16 bytes give 16 characters with two pads. In the second script the final newline is
// kept as 0A 00.
TEST(PowershellEncoded, IsBase64OfTheUtf16Script) {
  EXPECT_EQ(powershell_encoded("A\xc3\xb1\xc2\xb7\xf0\x9d\x84\x9e"), "QQDxALcANNge3Q==");
  EXPECT_EQ(powershell_encoded("$a = '\xc3\xa9'\n"), "JABhACAAPQAgACcA6QAnAAoA");
}

}  // namespace
}  // namespace norvel
