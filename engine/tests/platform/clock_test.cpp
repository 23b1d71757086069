// The count of Unix seconds in its two forms, for reports and for stamps, over the times around
// the epoch, and the stamp of the clock in use.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace norvel::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

struct SecondsCase {
  const char* name;
  system_clock::time_point time;
  // Empty before the epoch, so a report can tell "no valid time" from the epoch itself, which is
  // 0.
  std::optional<std::uint64_t> shown;  // unix_seconds
  std::uint64_t stamp;                 // unix_stamp
};

// Conversion to whole seconds truncates toward zero, so half a second before the epoch becomes 0
// and looks like the epoch. The sign therefore has to be judged on the full time, not on the
// converted count. From one second before, the count is negative and would wrap if cast to
// unsigned.
TEST(UnixSeconds, ReportsShowNothingBeforeTheEpochWhereStampsKeepZero) {
  const system_clock::time_point epoch{};
  // The expected value for the latest time is computed from the clock's own duration, because its
  // tick, and so its range, differs between standard libraries.
  const SecondsCase cases[] = {
      {"the epoch", epoch, 0u, 0u},
      {"the least step after", epoch + system_clock::duration(1), 0u, 0u},
      {"a fraction is dropped", epoch + milliseconds(1999), 1u, 1u},
      {"a time of today", epoch + seconds(1700000000) + milliseconds(999), 1700000000u, 1700000000u},
      {"the latest time the clock holds", system_clock::time_point::max(),
       static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(system_clock::duration::max()).count()),
       static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(system_clock::duration::max()).count())},
      {"the least step before", epoch - system_clock::duration(1), std::nullopt, 0u},
      {"half a second before", epoch - milliseconds(500), std::nullopt, 0u},
      {"a second before", epoch - seconds(1), std::nullopt, 0u},
      {"a second and a half before", epoch - milliseconds(1500), std::nullopt, 0u},
      {"1938", epoch - seconds(1000000000), std::nullopt, 0u},
      {"the earliest time the clock holds", system_clock::time_point::min(), std::nullopt, 0u},
  };
  for (const SecondsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unix_seconds(c.time), c.shown);
    EXPECT_EQ(unix_stamp(c.time), c.stamp);
  }
  // A missing time passes through as a missing count.
  EXPECT_EQ(unix_seconds(std::nullopt), std::nullopt);
}

TEST(UnixSeconds, TheStampNowIsTheClockInUse) {
  // Has to come before ScopedClock, which swaps in the fake.
  EXPECT_GT(unix_stamp_now(), 1700000000u);  // the live clock
  FakeClock clock;
  ScopedClock use(clock);
  EXPECT_EQ(unix_stamp_now(), 1700000000u);
  // The fake starts at 1700000000, so 1.5 seconds later the stamp is one higher, with the half
  // dropped.
  clock.advance(milliseconds(1500));
  EXPECT_EQ(unix_stamp_now(), 1700000001u);
  clock.set_wall(system_clock::time_point{} - milliseconds(1));
  EXPECT_EQ(unix_stamp_now(), 0u);
}

}  // namespace
}  // namespace norvel::platform
