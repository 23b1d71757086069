// The large-files finder.
#include "disk/large_files.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "disk_tree.h"
#include "platform/clock.h"
#include "platform/fake.h"
#include "platform/walk.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// The last input is the first megabyte count whose product passes 64 bits: 18446744073709551615 /
// 1000000 is 18446744073709, and one more would give 18446744073710000000 bytes. The result must
// stop at the largest value, because a wrapped minimum would be tiny and let nearly every file
// through.
TEST(LargeFiles, MinimumIsDecimalMegabytesAndSaturates) {
  EXPECT_EQ(megabytes_to_bytes(50), 50000000u);
  EXPECT_EQ(megabytes_to_bytes(0), 0u);
  EXPECT_EQ(megabytes_to_bytes(std::numeric_limits<std::uint64_t>::max() / 1000000 + 1),
            std::numeric_limits<std::uint64_t>::max());
}

// The three options are the smallest size in bytes, the most files to list and the age in days,
// where 0 turns the age filter off.
TEST(LargeFiles, LargestFirstTiesByPathCutToLimit) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("b.bin", 300);
  tree.file("a/x.bin", 300);
  tree.file("c.bin", 500);
  tree.file("d.mp4", 400);
  tree.file("small.bin", 10);
  std::atomic<bool> cancel{false};
  EventLog log;
  EventSink sink = log.sink();
  auto report = large_files_cancellable(env, LargeFilesOptions{100, 3, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> names;
  // Paths are compared relative to the tree and with forward slashes, so the expected list holds
  // on every platform.
  for (const auto& file : report->files) names.push_back(fs::relative(file.path, tree.root()).generic_string());
  // b.bin and a/x.bin tie at 300 bytes for the third and last place. "a/x.bin" sorts first as a
  // path, so b.bin is the one cut.
  EXPECT_EQ(names, (std::vector<std::string>{"c.bin", "d.mp4", "a/x.bin"}));
  // The totals are taken before the cut: four files reach 100 bytes and add up to 300 + 300 + 500
  // + 400 = 1500, though only three are listed. The scanned count also takes in small.bin, which
  // fails the minimum.
  EXPECT_EQ(report->total_count, 4u);
  EXPECT_EQ(report->total_bytes, 1500u);
  EXPECT_EQ(report->scanned_files, 5u);
  EXPECT_FALSE(report->cancelled);
  EXPECT_EQ(report->files[1].kind, FileKind::video);
  EXPECT_EQ(report->files[1].name, "d.mp4");

  // Asserted first because back() on an empty vector is undefined. The last event has to carry the
  // final count, equal to scanned_files, and no total, since a walk cannot know in advance how
  // many files it will meet.
  ASSERT_FALSE(log.events.empty());
  auto* last = std::get_if<TaskProgress>(&log.events.back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->task, "large_files");
  EXPECT_EQ(last->done, 5u);
  EXPECT_EQ(last->total, std::nullopt);
  EXPECT_EQ(last->detail, std::nullopt);
}

// A package folder is reported as one entry with the size of its contents and no access time. The
// file inside it is not counted as scanned, so scanned_files is 1 while total_count is 2.
TEST(LargeFiles, ReportJsonIsExact) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("Film.fcpbundle/media.bin", 2000);
  tree.file("clip.mkv", 1500);
  tree.times("clip.mkv", 1700000000, 1700000500);
  // Set after media.bin is written, because creating an entry in a folder changes the folder's own
  // modification time, which is the one reported for the package.
  tree.times("Film.fcpbundle", 1600000000, 1600000000);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1000, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  // The measured duration differs from run to run, so it is fixed before the exact comparison.
  report->duration_ms = 7;
  json::Value json = *report;
  EXPECT_EQ(json.dump(),
            "{\"files\":[{\"path\":\"" + testing::json_escaped(path_text(tree / "Film.fcpbundle")) + "\",\"path_bytes\":null,\"name\":\"Film.fcpbundle\",\"bytes\":2000,"
            "\"modified\":1600000000,\"accessed\":null,\"kind\":\"video\",\"is_package\":true},"
            "{\"path\":\"" + testing::json_escaped(path_text(tree / "clip.mkv")) + "\",\"path_bytes\":null,\"name\":\"clip.mkv\",\"bytes\":1500,\"modified\":1700000000,"
            "\"accessed\":1700000500,\"kind\":\"video\",\"is_package\":false}],"
            "\"total_count\":2,\"total_bytes\":3500,\"scanned_files\":1,\"duration_ms\":7,\"cancelled\":false}");
}

TEST(LargeFiles, AgeFilterNeedsBothTimesOld) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  std::int64_t now = testing::now_seconds();
  tree.file("read-yesterday.bin", 100);
  // The arguments are the modification time, then the access time. This file was changed 40 days
  // ago but read one day ago, so it must be left out.
  tree.times("read-yesterday.bin", now - 40 * 86400, now - 86400);
  tree.file("old.bin", 100);
  tree.times("old.bin", now - 40 * 86400, now - 40 * 86400);
  // Keeps the times of its creation, so both are too recent.
  tree.file("new.bin", 100);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 30}, cancel, sink);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_EQ(report->files[0].name, "old.bin");
  // A cutoff before anything the clock can hold keeps nothing and does not overflow.
  auto ancient = large_files_cancellable(env, LargeFilesOptions{1, 300, 0xFFFFFFFFu}, cancel, sink);
  // The cutoff lies 4294967295 * 86400 seconds back, about 3.7e14, which in nanoseconds is far
  // more than a signed 64-bit count holds.
  ASSERT_TRUE(ancient.ok());
  EXPECT_TRUE(ancient->files.empty());
}

TEST(LargeFiles, AgeIsCountedFromThePlatformClock) {
  // The clock says 2023-11-14: a file last used 31 days before is old enough for 30 days, one used
  // exactly 30 or 29 days before is not.
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  // Nothing here sets the fake clock, so this constant must equal the time it starts with.
  constexpr std::int64_t kNow = 1700000000;
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  const std::pair<const char*, std::int64_t> files[] = {{"31-days.bin", 31}, {"30-days.bin", 30}, {"29-days.bin", 29}};
  for (const auto& [name, days] : files) {
    tree.file(name, 100);
    tree.times(name, kNow - days * 86400, kNow - days * 86400);
  }
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 30}, cancel, sink);
  ASSERT_TRUE(report.ok());
  // The cutoff is 1700000000 - 30 * 86400 = 1697408000. The 30-day file has exactly that time and
  // is left out, so the comparison is strict.
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_EQ(report->files[0].name, "31-days.bin");
}

// File systems keep times past what the clock's nanoseconds reach (2262): such a time reads as the
// clock's last second, never as a time wrapped into the past.
TEST(LargeFiles, TimesPastTheClocksRangeReadAsItsEnd) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("future.bin", 100);
  constexpr std::int64_t kYear2400 = 13569465600;
  tree.times("future.bin", kYear2400, kYear2400);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->files.size(), 1u);
  // Taken from the clock's own range instead of written as a number. With nanosecond ticks it is
  // 9223372036, which is below kYear2400.
  const std::uint64_t last_second = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count());
  EXPECT_EQ(report->files[0].modified, last_second);
  EXPECT_EQ(report->files[0].accessed, last_second);
}

TEST(LargeFiles, UnlistableHomeAndCancellation) {
  TempTree tree;
  tree.file("a.bin", 100);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto missing = large_files_cancellable(Env::make(Platform::linux, tree / "missing", {}), LargeFilesOptions{1, 300, 0},
                                         cancel, sink);
  // A home that cannot be listed gives an empty report, not an error.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->total_count, 0u);
  EXPECT_EQ(missing->scanned_files, 0u);

  // The flag stays set from here on, so the missing-home case has to run before this line.
  cancel = true;
  auto cancelled = large_files_cancellable(Env::make(Platform::linux, tree.root(), {}), LargeFilesOptions{1, 300, 0},
                                           cancel, sink);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_TRUE(cancelled->files.empty());
}

// The cancel flag is set while the walk opens the folder "stop": that folder is still listed, the
// folders not yet started return nothing, and the report says it was cancelled.
TEST(LargeFiles, CancelledMidWalkKeepsWhatWasFound) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("top.bin", 100);
  tree.file("stop/inside.bin", 100);
  tree.file("stop/later/deep.bin", 100);
  std::atomic<bool> cancel{false};
  // The hook refuses nothing, as it returns false for every name. It serves only to set the flag
  // at the moment "stop" is opened.
  platform::ScopedRefusedFolders hook([&](const platform::NativeName& name) {
    if (name == testing::native_name("stop")) cancel = true;
    return false;
  });
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->cancelled);
  std::vector<std::string> names;
  for (const auto& file : report->files) names.push_back(file.name);
  // Sorted by name so that the check does not depend on the report's own order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"inside.bin", "top.bin"}));
  // top.bin and inside.bin; deep.bin lies in a folder that had not been started when the flag was
  // set.
  EXPECT_EQ(report->scanned_files, 2u);
}

}  // namespace
}  // namespace norvel::disk
