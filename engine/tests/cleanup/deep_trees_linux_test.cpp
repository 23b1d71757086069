// The cleanup's measuring and removal on trees far deeper than any path the system accepts, under
// a desktop session's soft limit of 1,024 open files: every level is measured and removed, and
// what is reported freed is what went.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::Mode;
using cleanup::Rule;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;

// A chain of `levels` folders named "d" in the folder `top` (made), each holding a file "f" of 3
// bytes, made relative to the one above (the whole path is far too long for the system); the
// bytes it holds.
std::uint64_t make_chain(const fs::path& top, std::size_t levels) {
  fs::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(at, 0);
  for (std::size_t i = 0; i < levels; ++i) {
    EXPECT_EQ(::mkdirat(at, "d", 0755), 0);
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    const int out = ::openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(out, "abc", 3), 3);
    ::close(out);
  }
  ::close(at);
  return 3 * levels;
}

// Sets the soft limit of open files for the while, as a desktop session has it.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

class DeepTrees : public ::testing::Test {
 protected:
  cleanup::ScanReport scan(const Rule& rule) {
    EventSink sink = [](Event) {};
    return cleanup::scan(cleanup_testing::linux_env(home_.root()), {rule}, cleanup::ScanOptions{}, sink);
  }
  cleanup::CleanReport clean(const Rule& rule) {
    EventSink sink = [](Event) {};
    std::atomic<bool> never{false};
    return cleanup::clean_cancellable(cleanup_testing::linux_env(home_.root()), {rule},
                                      cleanup::CleanRequest{{rule.id}, {}}, never, sink);
  }

  TempHome home_;
};

TEST_F(DeepTrees, ACacheFolderOfAnyDepthIsMeasuredAndRemovedWhole) {
  struct Case {
    const char* name;
    std::size_t levels;
  };
  // Past two descriptors a level under 1,024, past the path limit of 4,096 bytes, past 4,096 levels.
  const Case cases[] = {{"more levels than open files", 1500}, {"a path far past the limit", 5000}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::uint64_t bytes = make_chain(home_ / ".cache/app", row.levels);
    const Rule rule = make_rule("caches", {home_.text(".cache")});
    SoftFileLimit limit(1024);
    cleanup::ScanReport preview = scan(rule);
    ASSERT_EQ(preview.rules.size(), 1u);
    ASSERT_EQ(preview.rules[0].items.size(), 1u);
    EXPECT_EQ(preview.rules[0].items[0].bytes, bytes);
    EXPECT_EQ(preview.rules[0].items[0].files, row.levels);
    cleanup::CleanReport report = clean(rule);
    EXPECT_TRUE(report.failures.empty()) << (report.failures.empty() ? "" : report.failures[0].error);
    EXPECT_EQ(report.freed_bytes, bytes);
    EXPECT_EQ(report.removed, 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".cache/app")));
  }
}

TEST_F(DeepTrees, EmptyingTheTrashTakesADeepFolderWithItsRecord) {
  const fs::path trash = home_ / ".local/share/Trash";
  const std::uint64_t bytes = make_chain(trash / "files/viejo", 3000);
  const std::uint64_t record =
      fs::file_size(cleanup_testing::trash_record(trash, "viejo", "/tmp/viejo", "2020-01-01T00:00:00"));
  const Rule rule = make_rule("trash", {home_.text(".local/share/Trash")}, Mode::trash);
  SoftFileLimit limit(1024);
  cleanup::ScanReport preview = scan(rule);
  ASSERT_EQ(preview.rules.size(), 1u);
  ASSERT_EQ(preview.rules[0].items.size(), 1u);
  EXPECT_EQ(preview.rules[0].items[0].bytes, bytes + record);
  cleanup::CleanReport report = clean(rule);
  EXPECT_TRUE(report.failures.empty()) << (report.failures.empty() ? "" : report.failures[0].error);
  EXPECT_EQ(report.freed_bytes, bytes + record);
  EXPECT_FALSE(fs::exists(fs::symlink_status(trash / "files/viejo")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(trash / "info/viejo.trashinfo")));
}

}  // namespace
}  // namespace norvel

#endif  // !_WIN32
