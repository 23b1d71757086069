#include "progress.h"
#include "walk_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <oneapi/tbb/parallel_for.h>

#include "platform/platform.h"

namespace norvel {
namespace {

TEST(WalkPoolSize, FourThreadsPerProcessorBetweenSixteenAndThirtyTwo) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned threads;
  };
  const Case cases[] = {{1, 16}, {2, 16}, {4, 16}, {5, 20}, {6, 24},  {7, 28},
                        {8, 32}, {12, 32}, {1024, 32}, {0, 16}, {std::nullopt, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(walk_pool_size(c.processors), c.threads) << c.processors.value_or(9999);
  }
}

TEST(ProgressEvent, StartsEmptyAndFollowsTheCounters) {
  Progress progress;
  TaskProgress first = progress.event("lens");
  EXPECT_EQ(first.task, "lens");
  EXPECT_EQ(first.done, 0u);
  EXPECT_EQ(first.total, std::nullopt);
  EXPECT_EQ(first.detail, std::nullopt);

  progress.add(7);
  progress.counter().fetch_add(3);
  progress.set_total(40);
  progress.set_detail("walk");
  TaskProgress second = progress.event("duplicates");
  EXPECT_EQ(second.done, 10u);
  EXPECT_EQ(second.total, 40u);
  EXPECT_EQ(second.detail, "walk");

  progress.restart(500, "partial");
  TaskProgress third = progress.event("duplicates");
  EXPECT_EQ(third.done, 0u);
  EXPECT_EQ(third.total, 500u);
  EXPECT_EQ(third.detail, "partial");

  progress.set_total(0);  // 0 means no total
  EXPECT_EQ(progress.event("x").total, std::nullopt);
}

TEST(RunWithProgress, QuickWorkSendsExactlyOneFinalEvent) {
  // Work that has ended before the first report is due sends the final event alone. A loaded
  // machine may keep even this work from ending within 250 ms; such a run sends reports first,
  // so the count is checked only for a run that ended in time, and a few runs are tried.
  ASSERT_TRUE(io_pool().ok());  // built here, not inside the first run
  bool ended_in_time = false;
  for (int run = 0; run < 5 && !ended_in_time; ++run) {
    std::vector<TaskProgress> events;
    EventSink sink = [&](Event event) { events.push_back(std::get<TaskProgress>(event)); };
    const auto before = std::chrono::steady_clock::now();
    auto result = run_with_progress("large_files", sink, [](Progress& progress) {
      progress.add(42);
      progress.set_total(50);
      progress.set_detail("full");
      return std::string("done");
    });
    ended_in_time = std::chrono::steady_clock::now() - before < std::chrono::milliseconds(250);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "done");
    ASSERT_FALSE(events.empty());
    if (ended_in_time) {
      EXPECT_EQ(events.size(), 1u);
    }
    EXPECT_EQ(events.back().task, "large_files");
    EXPECT_EQ(events.back().done, 42u);
    EXPECT_EQ(events.back().total, 50u);
    EXPECT_EQ(events.back().detail, "full");
  }
}

TEST(RunWithProgress, LongWorkReportsWhileItRunsAndEndsWithTheFinalCounters) {
  std::vector<TaskProgress> events;
  std::thread::id sink_thread;
  const std::thread::id caller = std::this_thread::get_id();
  bool sink_on_caller = true;
  EventSink sink = [&](Event event) {
    sink_on_caller = sink_on_caller && std::this_thread::get_id() == caller;
    events.push_back(std::get<TaskProgress>(event));
  };
  // The work does not end before a report has reached the sink (or half a minute has passed).
  std::atomic<bool> reported{false};
  EventSink counted = [&](Event event) {
    sink(std::move(event));
    reported = true;
  };
  auto result = run_with_progress("apps", counted, [&](Progress& progress) {
    for (int i = 0; i < 70; ++i) {
      progress.add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3000 && !reported; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(sink_on_caller);
  ASSERT_GE(events.size(), 2u);  // at least one while running, then the final one
  EXPECT_EQ(events.back().done, 70u);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].done, events[i].done);
}

TEST(RunWithProgress, AFailingWorkIsReportedAsAPanicWithoutAFinalEvent) {
  // A loaded machine may keep even this work from ending before a report is due, so reports may
  // come; but they are 250 ms apart, counted from after the call began, so a call that lasted
  // `elapsed` sends at most elapsed / 250 ms of them. A final event would come on top of those,
  // which a call shorter than 250 ms shows as one event too many. A few calls are made.
  ASSERT_TRUE(io_pool().ok());  // built here, not inside the first call
  for (int run = 0; run < 5; ++run) {
    std::vector<TaskProgress> events;
    EventSink sink = [&](Event event) { events.push_back(std::get<TaskProgress>(event)); };
    const auto before = std::chrono::steady_clock::now();
    auto result =
        run_with_progress("lens", sink, [](Progress&) -> int { throw std::runtime_error("index out of range"); });
    const auto elapsed = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "walk thread panicked: index out of range");
    const auto reports_due = static_cast<std::size_t>(elapsed / std::chrono::milliseconds(250));
    EXPECT_LE(events.size(), reports_due) << "run " << run;
    for (const auto& event : events) {
      EXPECT_EQ(event.task, "lens");
      EXPECT_EQ(event.done, 0u);
    }
  }
}

TEST(RunWithProgress, ASinkThatThrowsReachesTheCallerAfterTheWorkHasEnded) {
  EventSink sink = [](Event) { throw std::runtime_error("channel closed"); };
  std::atomic<bool> ended{false};
  EXPECT_THROW(run_with_progress("lens", sink,
                                 [&](Progress&) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                   ended = true;
                                   return 1;
                                 }),
               std::runtime_error);
  EXPECT_TRUE(ended.load());
}

TEST(RunWithProgress, WorkRunsOnNamedWalkThreadsAndNestedParallelStepsComplete) {
  const unsigned size = walk_pool_size(platform::live().logical_processors());
  std::mutex mutex;
  std::set<std::string> names;
  EventSink sink = [](Event) {};
  auto result = run_with_progress("lens", sink, [&](Progress& progress) {
    {
      std::lock_guard lock(mutex);
      names.insert(platform::os().thread_name());
    }
    // Fork-join inside fork-join: the inner waits must help, or a pool of `size` threads with
    // more outer tasks than threads would stall.
    tbb::parallel_for(0, 4 * static_cast<int>(size), [&](int) {
      tbb::parallel_for(0, 64, [&](int) {
        progress.add(1);
        std::lock_guard lock(mutex);
        names.insert(platform::os().thread_name());
      });
    });
    return progress.done();
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, 4u * size * 64u);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    ASSERT_TRUE(name.starts_with("norvel-walk-")) << name;
    const unsigned index = static_cast<unsigned>(std::stoul(name.substr(12)));
    EXPECT_LT(index, size) << name;
  }
}

TEST(WaitForEnd, AnEndMarkedBeforeTheWaitReturnsAtOnceWithoutAReport) {
  WorkEnd end;
  end.mark();
  int reports = 0;
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(wait_for_end(end, [&] { ++reports; }));
  EXPECT_TRUE(wait_for_end(end, [&] { ++reports; }, &cancel));  // an ended work is never given up
  EXPECT_EQ(reports, 0);
}

TEST(WaitForEnd, ReportsWhileTheWorkRunsAndReturnsOnceItEnds) {
  WorkEnd end;
  std::atomic<int> reports{0};
  // The work ends only after two reports have come (or half a minute has passed).
  std::thread worker([&] {
    for (int i = 0; i < 3000 && reports.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    end.mark();
  });
  std::atomic<bool> cancel{false};
  const bool ended = wait_for_end(end, [&] { ++reports; }, &cancel);
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_GE(reports.load(), 2);
}

TEST(WaitForEnd, AWorkStuckPastACancelIsGivenUp) {
  WorkEnd end;  // never marked: the work never returns
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(wait_for_end(end, [] {}, &cancel));
}

TEST(WaitForEnd, AReportThatThrowsLeavesTheWait) {
  WorkEnd end;
  EXPECT_THROW(wait_for_end(end, [] { throw std::runtime_error("channel closed"); }), std::runtime_error);
}

TEST(IoPool, IsBuiltOnceWithThePoolSize) {
  auto first = io_pool();
  auto second = io_pool();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(static_cast<unsigned>((*first)->max_concurrency()),
            walk_pool_size(platform::live().logical_processors()));
}

TEST(RunWithProgress, OperationsShareThePoolAtTheSameTime) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto job = [&] {
    EventSink sink = [](Event) {};
    return run_with_progress("large_files", sink, [&](Progress&) {
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Stays until the other operation is inside too (or half a minute has passed), so the two
      // meet however late the second thread starts.
      for (int i = 0; i < 3000 && most.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      --inside;
      return 1;
    });
  };
  std::thread other([&] { EXPECT_TRUE(job().ok()); });
  EXPECT_TRUE(job().ok());
  other.join();
  EXPECT_EQ(most.load(), 2);
}

}  // namespace
}  // namespace norvel
