// Jobs (named cancel flags) and the blocking pool (threads on demand, at most the limit).
#include "jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "pool.h"
#include "portable.h"

namespace norvel {
namespace {

TEST(Jobs, OneFlagPerNameCreatedClearAndNeverRemoved) {
  Jobs jobs;
  CancelFlag cleanup = jobs.flag("cleanup");
  EXPECT_FALSE(cleanup->load());
  cleanup->store(true);
  EXPECT_EQ(jobs.flag("cleanup"), cleanup);
  EXPECT_TRUE(jobs.flag("cleanup")->load());  // flag() never changes the value
  EXPECT_EQ(jobs.start("cleanup"), cleanup);
  EXPECT_FALSE(cleanup->load());
  jobs.flag("");
  jobs.flag("Cleanup");
  EXPECT_EQ(jobs.size(), 3u);
}

TEST(BlockingPool, StartsThreadsOnDemandUpToTheLimit) {
  // The workers are detached and may still be inside a job when the test's body ends (a loaded
  // machine), so what the jobs touch is shared with them rather than living on this stack.
  struct Shared {
    testing::Latch started{8};
    testing::Latch release{1};
    testing::Latch finished{20};
    std::atomic<int> ran{0};
  };
  auto shared = std::make_shared<Shared>();
  BlockingPool pool(8);
  for (int i = 0; i < 20; ++i) {
    pool.submit({[shared] {
                   if (shared->ran.fetch_add(1) < 8) shared->started.count_down();
                   shared->release.wait();
                   shared->finished.count_down();
                 },
                 {}});
  }
  shared->started.wait();  // eight jobs run at once; the other twelve wait in order
  EXPECT_EQ(pool.threads(), 8u);
  EXPECT_EQ(shared->ran.load(), 8);
  shared->release.count_down();
  shared->finished.wait();
  EXPECT_EQ(shared->ran.load(), 20);
  EXPECT_LE(pool.threads(), 8u);
}

// When the system gives no thread and none runs, the job is dropped (its command then fails with
// the cancelled-task text) instead of waiting in the queue for ever.
TEST(BlockingPool, AJobNoThreadCanRunIsDroppedInsteadOfWaitingForEver) {
  BlockingPool pool(4, std::chrono::seconds(10), [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::atomic<int> ran{0}, dropped{0};
  pool.submit({[&] { ++ran; }, [&] { ++dropped; }});
  pool.submit({[&] { ++ran; }, [&] { ++dropped; }});
  EXPECT_EQ(dropped.load(), 2);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(BlockingPool, DefaultLimitIs512AndIdleThreadsAreReused) {
  BlockingPool pool;
  EXPECT_EQ(pool.max_threads(), 512u);
  for (int i = 0; i < 5; ++i) {
    testing::Latch done(1);
    pool.submit({[&] { done.count_down(); }, {}});
    done.wait();
    // The next job comes once the thread waits again (half a minute at most), however slowly it
    // gets back from the last one.
    for (int tries = 0; tries < 3000 && pool.idle() == 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.idle(), 1u);
  }
  EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace
}  // namespace norvel
