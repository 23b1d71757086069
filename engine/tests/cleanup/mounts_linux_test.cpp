// The cleanup scan and clean beside real mounts (a bind mount of the same file system, tmpfs): the
// removal stays on the mount of the folder in which a rule found its item, as
// `rm --one-file-system` does. Needs root to mount; skips with the reason otherwise.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"
#include "mounts_fixture.h"
#include "stalling_share.h"
#include "size.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::CleanReport;
using cleanup::CleanRequest;
using cleanup::Rule;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;

class CleanMounts : public ::testing::Test {
 protected:
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(home_ / relative)); }
  cleanup::ScanReport scan(const Rule& rule) {
    EventSink sink = [](Event) {};
    return cleanup::scan(cleanup_testing::linux_env(home_.root()), {rule}, cleanup::ScanOptions{}, sink);
  }
  CleanReport clean(const Rule& rule) {
    EventSink sink = log_.sink();
    std::atomic<bool> never{false};
    return cleanup::clean_cancellable(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{rule.id}, {}},
                                      never, sink);
  }

  TempHome home_;
  Mounts mounts_;  // undone before the home goes
  cleanup_testing::EventLog log_;
};

const std::string kCrossDevice = "Invalid cross-device link (os error 18)";

TEST_F(CleanMounts, MountPointsInACacheAreLeftWhole) {
  home_.file("Imágenes/a.jpg", 4);
  home_.folder(".cache/thumbnails");
  home_.folder(".cache/otro");
  home_.folder(".cache/app/inner");
  NORVEL_MOUNT(mounts_.bind(home_ / "Imágenes", home_ / ".cache/thumbnails"));
  NORVEL_MOUNT(mounts_.tmpfs(home_ / ".cache/otro"));
  NORVEL_MOUNT(mounts_.tmpfs(home_ / ".cache/app/inner"));
  home_.file(".cache/otro/kept.bin", 50);
  home_.file(".cache/app/inner/kept.bin", 60);
  home_.file(".cache/app/own.bin", 7);
  home_.file(".cache/plain.bin", 3);
  const Rule rule = make_rule("caches", {home_.text(".cache")});

  // The preview counts only what the clean takes.
  cleanup::ScanReport preview = scan(rule);
  ASSERT_EQ(preview.rules.size(), 1u);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sizes;
  for (const cleanup::Item& item : preview.rules[0].items) sizes[item.name] = {item.bytes, item.files};
  using Sizes = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(sizes, (Sizes{{"app", {7, 1}}, {"otro", {0, 0}}, {"plain.bin", {3, 1}}, {"thumbnails", {0, 0}}}));
  EXPECT_EQ(preview.rules[0].bytes, 10u);

  CleanReport report = clean(rule);
  // What lies on another mount stays, photo included.
  EXPECT_TRUE(exists("Imágenes/a.jpg"));
  EXPECT_TRUE(exists(".cache/thumbnails/a.jpg"));
  EXPECT_TRUE(exists(".cache/otro/kept.bin"));
  EXPECT_TRUE(exists(".cache/app/inner/kept.bin"));
  EXPECT_FALSE(exists(".cache/app/own.bin"));
  EXPECT_FALSE(exists(".cache/plain.bin"));
  EXPECT_EQ(report.freed_bytes, 10u);
  EXPECT_EQ(report.removed, 1u);
  std::map<std::string, std::string> failures;
  for (const Failure& failure : report.failures) failures[failure.path] = failure.error;
  EXPECT_EQ(failures, (std::map<std::string, std::string>{{home_.text(".cache/app"), kCrossDevice},
                                                          {home_.text(".cache/otro"), kCrossDevice},
                                                          {home_.text(".cache/thumbnails"), kCrossDevice}}));
}

TEST_F(CleanMounts, AnItemThatIsAMountPointIsLeftWhole) {
  home_.file("Imágenes/a.jpg", 4);
  home_.folder(".cache/thumbnails");
  NORVEL_MOUNT(mounts_.bind(home_ / "Imágenes", home_ / ".cache/thumbnails"));
  const Rule rule = make_rule("thumbs", {home_.text(".cache/thumbnails")}, cleanup::Mode::item);
  cleanup::ScanReport preview = scan(rule);
  ASSERT_EQ(preview.rules.size(), 1u);
  EXPECT_EQ(preview.rules[0].bytes, 0u);
  EXPECT_EQ(preview.rules[0].item_count, 1u);
  CleanReport report = clean(rule);
  EXPECT_TRUE(exists("Imágenes/a.jpg"));
  EXPECT_EQ(report.freed_bytes, 0u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].error, kCrossDevice);
  ASSERT_EQ(log_.texts.size(), 1u);
  EXPECT_NE(log_.texts[0].find("item_failed"), std::string::npos);
}

TEST_F(CleanMounts, ACacheOnItsOwnFileSystemIsCleaned) {
  home_.folder(".cache");
  NORVEL_MOUNT(mounts_.tmpfs(home_ / ".cache"));
  home_.file(".cache/app/a.bin", 20);
  home_.file(".cache/b.bin", 5);
  const Rule rule = make_rule("caches", {home_.text(".cache")});
  EXPECT_EQ(scan(rule).rules.at(0).bytes, 25u);
  CleanReport report = clean(rule);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.freed_bytes, 25u);
  EXPECT_EQ(report.removed, 2u);
  EXPECT_TRUE(fs::is_empty(home_ / ".cache"));
}

TEST_F(CleanMounts, RemovalRefusesAnEntryOnAnotherMount) {
  home_.file("source/x", 1);
  home_.folder("cache/a/bound");
  NORVEL_MOUNT(mounts_.bind(home_ / "source", home_ / "cache/a/bound"));
  home_.file("cache/a/other", 1);
  platform::OsResult<void> removed = platform::os().remove_all(home_ / "cache/a", home_ / "cache");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, kCrossDevice);
  EXPECT_TRUE(exists("source/x"));
  EXPECT_TRUE(exists("cache/a/bound/x"));
  EXPECT_FALSE(exists("cache/a/other"));
  // The mount point itself, as the entry to remove.
  removed = platform::os().remove_all(home_ / "cache/a/bound", home_ / "cache");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, kCrossDevice);
  EXPECT_TRUE(exists("source/x"));
  EXPECT_EQ(measure_removable(home_ / "cache/a/bound"), (Measure{0, 0, measure(home_ / "cache/a/bound").modified, true, std::nullopt}));
  EXPECT_EQ(measure(home_ / "cache/a").bytes, 1u);
  EXPECT_EQ(measure_removable(home_ / "cache/a").bytes, 0u);

  // A file mounted over a file: the listing shows a file, and the removal still leaves it whole.
  home_.file("source/photo.jpg", 3);
  home_.file("cache/b/thumb.jpg", 1);
  home_.file("cache/b/plain.jpg", 1);
  NORVEL_MOUNT(mounts_.bind(home_ / "source/photo.jpg", home_ / "cache/b/thumb.jpg"));
  removed = platform::os().remove_all(home_ / "cache/b", home_ / "cache");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, kCrossDevice);
  EXPECT_EQ(fs::file_size(home_ / "source/photo.jpg"), 3u);
  EXPECT_EQ(fs::file_size(home_ / "cache/b/thumb.jpg"), 3u);
  EXPECT_FALSE(exists("cache/b/plain.jpg"));
}

// A FUSE share that never answers, mounted in the cache folder: the scan and the clean never read
// it (not even its root), so both answer, and it stays mounted and whole.
TEST_F(CleanMounts, AShareInACacheIsNeverRead) {
  home_.file(".cache/plain.bin", 3);
  home_.folder(".cache/remoto");
  home_.folder("fuera");
  const fs::path marker = home_ / "fuera/asked";
  testing::StallingShare share;
  if (std::string refused = share.mount(home_ / ".cache/remoto", marker); !refused.empty()) GTEST_SKIP() << refused;
  const Rule rule = make_rule("caches", {home_.text(".cache"), home_.text(".cache") + "/*/Cache"});
  constexpr auto kDeadline = std::chrono::seconds(120);  // the reply comes at once or never

  auto preview = std::async(std::launch::async, [&] { return scan(rule); });
  if (preview.wait_for(kDeadline) != std::future_status::ready) {
    share.stop();
    preview.wait();
    FAIL() << "the scan waited on the share";
  }
  cleanup::ScanReport report = preview.get();
  ASSERT_EQ(report.rules.size(), 1u);
  std::vector<std::string> names;
  for (const cleanup::Item& item : report.rules[0].items) names.push_back(item.name);
  EXPECT_EQ(names, std::vector<std::string>{"plain.bin"});

  auto cleaned = std::async(std::launch::async, [&] { return clean(rule); });
  if (cleaned.wait_for(kDeadline) != std::future_status::ready) {
    share.stop();
    cleaned.wait();
    FAIL() << "the clean waited on the share";
  }
  EXPECT_EQ(cleaned.get().freed_bytes, 3u);
  EXPECT_FALSE(exists(".cache/plain.bin"));
  EXPECT_TRUE(share.stalling());
  EXPECT_FALSE(fs::exists(marker)) << "a request reached the share";
}

// Three sparse files of 2^63 - 1 bytes in a cache on its own tmpfs: the totals saturate at the
// largest count instead of wrapping to less than one of them.
TEST_F(CleanMounts, TotalsPastSixtyFourBitsSaturate) {
  home_.folder(".cache");
  NORVEL_MOUNT(mounts_.tmpfs(home_ / ".cache"));
  for (const char* name : {"a.img", "b.img", "c.img"}) {
    const fs::path path = home_ / (std::string(".cache/") + name);
    std::ofstream(path).put('x');
    ASSERT_EQ(::truncate(path.c_str(), std::numeric_limits<off_t>::max()), 0) << std::strerror(errno);
  }
  const Rule rule = make_rule("caches", {home_.text(".cache")});
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  cleanup::ScanReport preview = scan(rule);
  ASSERT_EQ(preview.rules.size(), 1u);
  EXPECT_EQ(preview.rules[0].item_count, 3u);
  EXPECT_EQ(preview.rules[0].bytes, kLargest);
  EXPECT_EQ(preview.total_bytes, kLargest);
  CleanReport report = clean(rule);
  EXPECT_EQ(report.removed, 3u);
  EXPECT_EQ(report.freed_bytes, kLargest);
}

}  // namespace
}  // namespace norvel
