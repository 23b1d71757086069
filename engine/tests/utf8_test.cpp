/*
 * Checks the conversions between UTF-8, code points and UTF-16, with most weight on malformed
 * input. Decoding reports a value, a length and whether the bytes were valid; for a bad sequence
 * the length says how many bytes one replacement character covers. The lossy conversion is tested
 * on many of the same inputs, so its count of replacement characters can be checked against those
 * lengths.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace norvel {
namespace {

// U+FFFD in UTF-8, the three bytes expected wherever input is replaced.
const std::string kReplacementText = "\xEF\xBF\xBD";

TEST(Utf8Decode, GivesTheValueOrTheMaximalInvalidSubpart) {
  struct Case {
    const char* name;
    std::string input;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  // A truncated but so far well-formed start counts as one unit: F0 9F 98 has length 3. In ED A0
  // 80 the second byte can never follow ED, so the length is 1 and decoding resumes at A0.
  const Case cases[] = {
      {"ascii", "a", U'a', 1, true},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
      {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"lone continuation byte", "\x80", 0xFFFD, 1, false},
      {"overlong two-byte lead", "\xC0\x80", 0xFFFD, 1, false},
      {"overlong three-byte form", "\xE0\x80\x80", 0xFFFD, 1, false},
      {"encoded surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"truncated at the end", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"cut by an ascii byte", "\xE2\x82x", 0xFFFD, 2, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const utf8::Sequence sequence = utf8::decode(c.input, 0);
    EXPECT_EQ(sequence.value, c.value) << c.name;
    EXPECT_EQ(sequence.length, c.length) << c.name;
    EXPECT_EQ(sequence.valid, c.valid) << c.name;
  }
}

TEST(Utf8Append, WritesEachLengthOfSequence) {
  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) utf8::append(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(LossyUtf8, ReplacesEachInvalidSequenceAsUnicodeAdvises) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The literal "a\x80" "b" is split because a hex escape takes every hex digit after it and would
  // swallow the b. ED A0 80 gives three replacements, one per byte, where the truncated F0 9F 98
  // gives one.
  const Case cases[] = {
      {"ascii stays", "C:\\Users\\a.txt", "C:\\Users\\a.txt"},
      {"valid multibyte stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a replacement character stays one", kReplacementText, kReplacementText},
      {"lone continuation byte", "a\x80" "b", "a" + kReplacementText + "b"},
      {"invalid lead byte", "\xFF", kReplacementText},
      {"overlong two-byte form, one per byte", "\xC0\x80", kReplacementText + kReplacementText},
      {"truncated four-byte sequence is one", "\xF0\x9F\x98", kReplacementText},
      {"truncated sequence before ascii", "\xE2\x82x", kReplacementText + "x"},
      {"encoded surrogate, one per byte", "\xED\xA0\x80", kReplacementText + kReplacementText + kReplacementText},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacementText + kReplacementText + kReplacementText + kReplacementText},
      {"Latin-1 file name", "r\xE9sum\xE9.txt", "r" + kReplacementText + "sum" + kReplacementText + ".txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.input), c.expected) << c.name;
}

// A high surrogate followed by a low one joins into one code point: D83D DE00 is U+1F600. Either
// half alone becomes a replacement character, and the text around it is kept.
TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(utf8::from_utf16(u"a\xD83D\xDE00z"), "a\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8::from_utf16(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a" + kReplacementText + "b");
  EXPECT_EQ(utf8::from_utf16(std::u16string(1, char16_t(0xDC00))), kReplacementText);
  EXPECT_EQ(utf8::to_utf16("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
}

}  // namespace
}  // namespace norvel
