/*
 * Pins down the text, path and clock-time helpers that the engine builds on, with tables of inputs
 * and exact expected results. Most tests walk a local array of cases and compare with EXPECT_EQ,
 * naming the row or its input on failure, so one wrong row does not hide the ones after it. The
 * tests share no changing state and can run in any order. Non-ASCII text is mostly spelled as
 * UTF-8 byte escapes, because many rows turn on exact bytes, including sequences that are not
 * valid UTF-8.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "utf8.h"

namespace norvel {
namespace {

// U+FFFD in UTF-8, the mark the lossy conversions leave for what they cannot decode. It is a
// std::string so that a literal can be joined to it with +.
const std::string kFffd = "\xEF\xBF\xBD";

// A text and what a trim leaves of it.
struct TrimCase {
  const char* name;
  // Views of string literals, which live as long as the program, so a table may hold them without
  // owning a copy.
  std::string_view text;
  std::string_view trimmed;
};

TEST(FileTimes, BothFormsMeetAtTheEpochAndClampAtTheClocksEnds) {
  using Clock = std::chrono::system_clock;
  using std::chrono::seconds;
  // The Unix epoch as a FILETIME, which counts steps of 100 ns from the start of 1601. One second
  // is 10,000,000 steps, so the 2024 row adds 17,000,000,000,000,000 for its 1,700,000,000
  // seconds.
  constexpr std::uint64_t kEpochTicks = 116444736000000000ULL;
  struct Case {
    const char* name;
    Clock::time_point got;
    Clock::time_point expected;
  };
  // The far rows rest on a clock that counts nanoseconds in 64 signed bits, which reaches about
  // 9,223,372,036 seconds either side of 1970. The year 1900 (-2,208,988,800) fits and must be
  // exact; 2400 (13,569,465,600) and 1600 (-11,676,096,000) do not, and must stop at max and min
  // instead of wrapping round. FILETIME zero lies 11,644,473,600 seconds before 1970, so it stops
  // at min too.
  const Case cases[] = {
      {"unix epoch", platform::time_from_unix(0, 0), Clock::time_point{}},
      {"unix 2024", platform::time_from_unix(1'700'000'000, 5), Clock::time_point(seconds(1'700'000'000)) +
                                                                    std::chrono::nanoseconds(5)},
      {"unix 1900", platform::time_from_unix(-2'208'988'800, 0), Clock::time_point(seconds(-2'208'988'800))},
      {"unix 2400", platform::time_from_unix(13'569'465'600, 0), Clock::time_point::max()},
      {"unix 1600", platform::time_from_unix(-11'676'096'000, 0), Clock::time_point::min()},
      {"filetime epoch", platform::time_from_filetime(kEpochTicks), Clock::time_point{}},
      {"filetime 2024", platform::time_from_filetime(kEpochTicks + 17'000'000'000'000'000ULL),
       Clock::time_point(seconds(1'700'000'000))},
      {"filetime 1900", platform::time_from_filetime(kEpochTicks - 22'089'888'000'000'000ULL),
       Clock::time_point(seconds(-2'208'988'800))},
      {"filetime zero", platform::time_from_filetime(0), Clock::time_point::min()},
      {"filetime 2400", platform::time_from_filetime(kEpochTicks + 135'694'656'000'000'000ULL), Clock::time_point::max()},
      {"filetime largest", platform::time_from_filetime(~0ULL), Clock::time_point::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

#ifndef _WIN32  // a Linux path is bytes
TEST(PathText, LinuxPathBytesAreTakenLossily) {
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/caf\xC3\xA9")), "/tmp/caf\xC3\xA9");
  // The byte FF occurs nowhere in UTF-8, so it becomes U+FFFD. The text then no longer names the
  // same file: path_text cannot be undone for such a path.
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/\xFF")), "/tmp/" + kFffd);
  // A backslash is an ordinary byte in a Linux path, so text_path must leave it alone.
  EXPECT_EQ(text_path("C:\\Users\\user1").native(), "C:\\Users\\user1");
}
#else  // a Windows path is UTF-16
TEST(PathText, WindowsPathUtf16IsUtf8TextWithUnpairedSurrogatesReplaced) {
  EXPECT_EQ(path_text(std::filesystem::path(L"C:\\Users\\Im\u00E1genes\\\u5199\u771F")),
            "C:\\Users\\Im\xC3\xA1genes\\\xE5\x86\x99\xE7\x9C\x9F");
  EXPECT_EQ(path_text(std::filesystem::path(std::wstring(L"C:\\x") + wchar_t(0xD800))), "C:\\x" + kFffd);
  EXPECT_EQ(text_path("C:\\Users\\M\xC3\xBAsica").native(), L"C:\\Users\\M\u00FAsica");
  // A character beyond U+FFFF: four UTF-8 bytes become two UTF-16 units, D83C and DFB5.
  EXPECT_EQ(text_path("C:\\\xF0\x9F\x8E\xB5").native(), L"C:\\\U0001F3B5");
}
#endif

TEST(CaseMapping, IsFullUnicodeAndLocaleIndependent) {
  struct Case {
    const char* input;
    const char* upper;
    const char* lower;
  };
  // Mapping one character to one character cannot pass these rows: ß grows into two letters, and a
  // capital sigma becomes σ at the start of the word but ς at its end. Literals are split after an
  // escape, as in "\x9F" "e", because a hex escape would otherwise take the following e as one
  // more digit.
  const Case cases[] = {
      {"localappdata", "LOCALAPPDATA", "localappdata"},
      {"Path", "PATH", "path"},
      {"stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e"},               // ß upper-cases to SS
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // é
      {"I", "I", "i"},                                                   // no Turkish dotless i
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upper_case(c.input), c.upper) << c.input;
    EXPECT_EQ(lower_case(c.input), c.lower) << c.input;
  }
  EXPECT_EQ(lower_case("C:\\Windows\\\xC3\x89"), "c:\\windows\\\xC3\xA9");
  // Unlike the ASCII helpers, the full mapping decodes its input, so an invalid byte comes out as
  // U+FFFD.
  EXPECT_EQ(upper_case("a\xFF"), "A" + kFffd);
  // ascii_lower changes only A to Z: the two bytes of É stay while the X beside them is lowered.
  EXPECT_EQ(ascii_lower("\xC3\x89X"), "\xC3\x89x");
}

TEST(AsciiWhiteSpace, IsTheSixCharactersOfTheCLocale) {
  // The counter is an int because a char could never reach 256 and the loop would not end. Where
  // char is signed, the values from 128 up arrive as negative ones, so these are covered as well.
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(is_ascii_space(static_cast<char>(c)), expected) << c;
    EXPECT_EQ(is_blank(static_cast<char>(c)), c == ' ' || c == '\t') << c;
  }
}

TEST(AsciiTrim, TakesAsciiWhiteSpaceFromTheEndsAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string_view text;
    // What is left after trimming both ends, only the start, and only the end.
    std::string_view both, start, end;
  };
  // The NUL rows give their length of 3 because a view made from the bare literal would stop at
  // the first NUL and be empty.
  const Case cases[] = {
      {"empty", "", "", "", ""},
      {"all blank", " \t\n\v\f\r", "", "", ""},
      {"nothing to trim", "a", "a", "a", "a"},
      {"both ends", " \t a b \r\n", "a b", "a b \r\n", " \t a b"},
      {"inner blanks kept", "a \t\n b", "a \t\n b", "a \t\n b", "a \t\n b"},
      {"no-break space is not ASCII", "\xC2\xA0" "a" "\xC2\xA0", "\xC2\xA0" "a" "\xC2\xA0", "\xC2\xA0" "a" "\xC2\xA0",
       "\xC2\xA0" "a" "\xC2\xA0"},
      {"ideographic space is not ASCII", "\xE3\x80\x80" "a ", "\xE3\x80\x80" "a", "\xE3\x80\x80" "a ", "\xE3\x80\x80" "a"},
      {"separators are not white space", "\x1C" "a" "\x1F", "\x1C" "a" "\x1F", "\x1C" "a" "\x1F", "\x1C" "a" "\x1F"},
      {"a NUL is kept", std::string_view("\0 a", 3), std::string_view("\0 a", 3), std::string_view("\0 a", 3),
       std::string_view("\0 a", 3)},
      {"invalid bytes are kept", "\xFF a \xFF", "\xFF a \xFF", "\xFF a \xFF", "\xFF a \xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_ascii(c.text), c.both) << c.name;
    EXPECT_EQ(trim_ascii_start(c.text), c.start) << c.name;
    EXPECT_EQ(trim_ascii_end(c.text), c.end) << c.name;
  }
}

TEST(ProgramKey, DropsExeEndingsAndLowerCases) {
  struct Case {
    const char* name;
    std::string_view text;
    ExeEnding ending;
    std::string_view key;
  };
  // With exact_case only ".exe" and ".EXE" count as endings, and their order matters:
  // "chrome.EXE.exe" loses both, but "chrome.exe.EXE" loses only the last and keeps "chrome.exe".
  // With any_case, "Tool.Exe" loses its ending too.
  constexpr ExeEnding exact = ExeEnding::exact_case;
  constexpr ExeEnding any = ExeEnding::any_case;
  const Case cases[] = {
      {"bare name", "chrome", exact, "chrome"},
      {"lower-case ending", "Chrome.exe", exact, "chrome"},
      {"upper-case ending", "CHROME.EXE", exact, "chrome"},
      {"lower then upper", "chrome.exe.EXE", exact, "chrome.exe"},
      {"upper then lower", "chrome.EXE.exe", exact, "chrome"},
      {"two lower-case endings", "chrome.exe.exe", exact, "chrome"},
      {"mixed case is kept", "Chrome.Exe", exact, "chrome.exe"},
      {"white space is kept", "  chrome.exe \t", exact, "  chrome.exe \t"},
      {"inner blanks", "LM Studio.exe", exact, "lm studio"},
      {"full Unicode case", "ÉDGE", exact, "édge"},
      {"only an ending", ".exe", exact, ""},
      {"any case: mixed", "Tool.Exe", any, "tool"},
      {"any case: every ending", "Editor.EXE.exe", any, "editor"},
      {"any case: bare name", "Editor", any, "editor"},
  };
  // The key is not trimmed here: in "  chrome.exe \t" the text ends in a tab, not in the ending,
  // so ".exe" stays.
  for (const Case& c : cases) EXPECT_EQ(program_key(c.text, c.ending), c.key) << c.name;
  // Names as typed are trimmed first.
  EXPECT_EQ(program_key(trim_ascii("  chrome \t")), "chrome");
  // Trimming has to come first, since the blank after the last ".exe" would hide both endings.
  EXPECT_EQ(program_key(trim_ascii("  Editor.EXE.exe "), any), "editor");
}

TEST(BlanksTrim, TakesSpacesAndTabsFromTheStartOnly) {
  const TrimCase cases[] = {
      {"empty", "", ""},
      {"all blank", " \t \t", ""},
      {"start only", " \ta b\t ", "a b\t "},
      {"a line feed is no blank", "\n a", "\n a"},
      {"a vertical tab is no blank", "\v a", "\v a"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(trim_blanks_start(c.text), c.trimmed) << c.name;
}

TEST(AsciiWords, AreTheRunsBetweenAsciiWhiteSpace) {
  using Words = std::vector<std::string_view>;
  struct Case {
    const char* name;
    std::string_view text;
    Words words;
  };
  // A run of white space separates once and blanks at the ends add nothing, so no word is ever
  // empty; blank text gives an empty list.
  const Case cases[] = {
      {"empty", "", {}},
      {"all blank", " \t\r\n ", {}},
      {"one word", "word", {"word"}},
      {"runs of white space", "  /dev/sda1\t / ext4\r\n", {"/dev/sda1", "/", "ext4"}},
      {"no-break space inside a word", "a\xC2\xA0" "b c", {"a\xC2\xA0" "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_words(c.text), c.words) << c.name;
}

TEST(UnicodeWhiteSpace, IsUnicodesWhiteSpaceProperty) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002,
                             0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
                             0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Mostly the direct neighbours of the spaces above, such as 0x08 and 0x0E around 0x09 to 0x0D,
  // to catch a range that is one too wide. U+200B, U+2060 and U+FEFF are invisible yet lack the
  // property.
  const char32_t others[] = {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F, 0x1681, 0x180E,
                             0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001,
                             0xFEFF, 0xFFFD, 0x10FFFF};
  // The cast makes the code print as a hex number; C++20 does not let a char32_t go into a char
  // stream.
  for (char32_t c : others) EXPECT_FALSE(is_unicode_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(UnicodeWhiteSpace, LengthOfTheCharacterAtAPlace) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t at;
    // The bytes the white space character at offset `at` takes up, or 0 when none starts there.
    std::size_t length;
  };
  // The last rows guard the decoding. C0 A0 would yield 0x20 if overlong forms were let through,
  // and 85 alone is the number of the next-line character but not its UTF-8 form, C2 85.
  const Case cases[] = {
      {"space", "a b", 1, 1},
      {"letter", "a b", 0, 0},
      {"vertical tab", "\v", 0, 1},
      {"next line", "x\xC2\x85", 1, 2},
      {"no-break space", "\xC2\xA0", 0, 2},
      {"ogham space", "\xE1\x9A\x80", 0, 3},
      {"en quad", "\xE2\x80\x80", 0, 3},
      {"hair space", "\xE2\x80\x8A", 0, 3},
      {"zero width space", "\xE2\x80\x8B", 0, 0},
      {"line separator", "\xE2\x80\xA8", 0, 3},
      {"paragraph separator", "\xE2\x80\xA9", 0, 3},
      {"narrow no-break space", "\xE2\x80\xAF", 0, 3},
      {"medium mathematical space", "\xE2\x81\x9F", 0, 3},
      {"ideographic space", "\xE3\x80\x80", 0, 3},
      {"a cut sequence is none", "\xE3\x80", 0, 0},
      {"an overlong space is none", "\xC0\xA0", 0, 0},
      {"a lone continuation byte is none", "\x85", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_space_at(c.text, c.at), c.length) << c.name;
}

TEST(UnicodeTrim, TakesUnicodeWhiteSpaceFromBothEndsAndKeepsTheRestByteForByte) {
  // The zero width space (E2 80 8B) differs from the hair space (E2 80 8A) only in its last byte,
  // so a trim has to look at the whole sequence.
  const TrimCase cases[] = {
      {"empty", "", ""},
      {"all blank", "   ", ""},
      {"nothing to trim", "x", "x"},
      {"ASCII and Unicode white space", " \t\r\n a b \xC2\xA0\xE3\x80\x80", "a b"},
      {"a processor brand", " \t\xC2\xA0Intel(R) Core\xE3\x80\x80\n", "Intel(R) Core"},
      {"an em space alone", "\xE2\x80\x83", ""},
      {"every space of the table",
       "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "\xE3\x80\x80" "a" "\xE3\x80\x80\xE2\x80\x89",
       "a"},
      {"inner blanks kept", "\xE3\x80\x80" "a \xE3\x80\x80 b\xC2\xA0", "a \xE3\x80\x80 b"},
      {"zero width space is not white space", "\xE2\x80\x8B" "a ", "\xE2\x80\x8B" "a"},
      {"byte order mark is not white space", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      {"separators are not white space", "\x1C" "a" "\x1F", "\x1C" "a" "\x1F"},
      {"invalid bytes are kept, not repaired", " \xFF a \xFF ", "\xFF a \xFF"},
      // A lead byte at the end whose missing bytes would read as white space: no reading past the end.
      {"a cut lead byte alone", "\xE2", ""},
      {"a cut lead byte after a word", "cpu \xE2", "cpu"},
      {"a cut sequence that is no space", "cpu \xC2", "cpu \xC2"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.name;
  // Text that should come out repaired goes through the lossy decoding first.
  EXPECT_EQ(trim_unicode(utf8::lossy(" a\xFF \xE2")), "a" + kFffd + " " + kFffd);
}

TEST(AsciiCase, LowerCasesAndComparesAsciiLettersOnly) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool equal;
  };
  // "[" and "{" differ by 0x20 just as "A" and "a" do, and so do the last bytes of É and é. A
  // comparison that ignored that bit without checking for a letter would call them equal.
  const Case cases[] = {
      {"empty", "", "", true},
      {"letter case", "Setup.EXE", "setup.exe", true},
      {"other length", "setup", "setup.exe", false},
      {"no Unicode folding", "\xC3\x89", "\xC3\xA9", false},
      {"punctuation is not a letter", "[", "{", false},
      {"same bytes beyond ASCII", "caf\xC3\xA9 APP", "CAF\xC3\xA9 app", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal) << c.name;
    // Comparing the lowered copies must give the same answer as the direct comparison, so a change
    // to one function has to be made in the other.
    EXPECT_EQ(ascii_lower(c.a) == ascii_lower(c.b), c.equal) << c.name;
  }
  // "@", "[" and "`" sit right beside the letter ranges, so a bound that is off by one shows here.
  EXPECT_EQ(ascii_lower("Path@[Z]`"), "path@[z]`");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  // A single byte above 127 must come back unchanged, whatever a locale would make of it.
  EXPECT_EQ(ascii_lower('\xC3'), '\xC3');
}

}  // namespace
}  // namespace norvel
