// The disk walks beside a FUSE share that never answers: below their root they never enter nor
// read it, and a cancel is answered while a walk that started on it stays stuck. Needs root and
// /dev/fuse (a real mount); skips with the reason otherwise.
#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "disk_tree.h"
#include "stalling_share.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::StallingShare;
using testing::TempTree;

// Generous: what is waited for either comes at once or never.
constexpr auto kDeadline = std::chrono::seconds(120);

// Waits for `call`, ending the share when it does not come (so that the stuck call returns and
// the test ends); true when it came while the share still stalled.
template <class T>
bool came_in_time(std::future<T>& reply, StallingShare& share) {
  if (reply.wait_for(kDeadline) == std::future_status::ready && share.stalling()) return true;
  share.stop();
  reply.wait();
  return false;
}

bool wait_for_file(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DiskShares : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.file("Documentos/a.iso", 300000, 7);
    tree_.file("Documentos/copia.iso", 300000, 7);
    fs::create_directories(tree_ / "Documentos/red");
    if (std::string refused = share_.mount(tree_ / "Documentos/red", marker_); !refused.empty()) GTEST_SKIP() << refused;
  }

  TempTree tree_;
  TempTree outside_;
  fs::path marker_ = outside_ / "asked";
  StallingShare share_;  // ended before the trees go
};

TEST_F(DiskShares, WalksBelowTheirRootLeaveTheShareAlone) {
  const Env env = Env::make(Platform::linux, tree_.root(), {});
  EventSink sink = [](Event) {};
  std::atomic<bool> never{false};

  auto map = std::async(std::launch::async, [&] { return lens_cancellable(env, LensOptions{}, never, sink); });
  ASSERT_TRUE(came_in_time(map, share_)) << "the space map waited on the share";
  auto lens = map.get();
  ASSERT_TRUE(lens.ok());
  const LensNode* documents = nullptr;
  for (const LensNode& child : lens->root.children)
    if (child.name == "Documentos") documents = &child;
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(documents->bytes, 600000u);
  const LensNode* share = nullptr;
  for (const LensNode& child : documents->children)
    if (child.name == "red") share = &child;
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->skipped, std::optional<std::string>("network"));
  EXPECT_FALSE(share->unreadable);
  EXPECT_EQ(share->bytes, 0u);
  EXPECT_NE(json::Value(*share).dump().find("\"skipped\":\"network\""), std::string::npos);

  EventSink quiet = [](Event) {};
  auto large = std::async(std::launch::async, [&] {
    return large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, never, quiet);
  });
  ASSERT_TRUE(came_in_time(large, share_)) << "the large-file walk waited on the share";
  auto files = large.get();
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(files->total_count, 2u);

  auto dupes = std::async(std::launch::async, [&] { return duplicates_cancellable(env, DupesOptions{}, never, quiet); });
  ASSERT_TRUE(came_in_time(dupes, share_)) << "the duplicate finder waited on the share";
  auto groups = dupes.get();
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(groups->group_count, 1u);

  // Not one request reached the share.
  EXPECT_FALSE(fs::exists(marker_));
}

// A walk that starts on the share itself is stuck at its first call: a cancel still gets its
// reply, and the stuck worker is left behind.
struct StuckCase {
  const char* name;
  std::function<bool(const fs::path& share, const std::atomic<bool>& cancel)> cancelled;  // the reply's flag
};

TEST_F(DiskShares, CancelIsAnsweredWhileAWalkOnTheShareIsStuck) {
  const StuckCase cases[] = {
      {"lens",
       [](const fs::path& share, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         LensOptions options;
         options.root = share;
         auto report = lens_cancellable(Env::make(Platform::linux, share, {}), options, cancel, sink);
         return report.ok() && report->cancelled;
       }},
      {"large_files",
       [](const fs::path& share, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         auto report = large_files_cancellable(Env::make(Platform::linux, share, {}), LargeFilesOptions{}, cancel, sink);
         return report.ok() && report->cancelled && report->files.empty();
       }},
      {"duplicates",
       [](const fs::path& share, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         auto report = duplicates_cancellable(Env::make(Platform::linux, share, {}), DupesOptions{}, cancel, sink);
         return report.ok() && report->cancelled && report->groups.empty();
       }},
  };
  const fs::path share = tree_ / "Documentos/red";
  // Each flag must outlive the worker left behind, as the shell's named flags do: the flags are
  // kept, never freed, in a holder that is itself never destroyed (a deque does not move what it
  // holds), so they stay reachable to the end and a leak-checking run has nothing to report.
  static auto& flags = *new std::deque<std::atomic<bool>>();
  for (const StuckCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::atomic<bool>* cancel = &flags.emplace_back(false);
    fs::remove(marker_);
    auto reply = std::async(std::launch::async, [&] { return row.cancelled(share, *cancel); });
    ASSERT_TRUE(wait_for_file(marker_)) << "the walk never reached the share";
    cancel->store(true);
    ASSERT_TRUE(came_in_time(reply, share_)) << "no reply to the cancel while the share stalled";
    EXPECT_TRUE(reply.get());
  }
}

}  // namespace
}  // namespace norvel::disk

#endif  // !_WIN32
