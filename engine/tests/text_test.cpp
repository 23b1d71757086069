#include "text.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"

namespace norvel {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(FileTimes, BothFormsMeetAtTheEpochAndClampAtTheClocksEnds) {
  using Clock = std::chrono::system_clock;
  using std::chrono::seconds;
  constexpr std::uint64_t kEpochTicks = 116444736000000000ULL;
  struct Case {
    const char* name;
    Clock::time_point got;
    Clock::time_point expected;
  };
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

TEST(PathText, LinuxPathBytesAreTakenLossily) {
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/caf\xC3\xA9")), "/tmp/caf\xC3\xA9");
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/\xFF")), "/tmp/" + kFffd);
  EXPECT_EQ(text_path("C:\\Users\\user1").native(), "C:\\Users\\user1");
}

TEST(CaseMapping, IsFullUnicodeAndLocaleIndependent) {
  struct Case {
    const char* input;
    const char* upper;
    const char* lower;
  };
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
  EXPECT_EQ(upper_case("a\xFF"), "A" + kFffd);
  EXPECT_EQ(ascii_lower("\xC3\x89X"), "\xC3\x89x");
}

}  // namespace
}  // namespace norvel
