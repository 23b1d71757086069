// Shared progress counters, the runner that turns them into periodic "progress" events while a
// work function runs, the walking pool on which file walks run, and a report's elapsed time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <oneapi/tbb/task_arena.h>

#include "events.h"
#include "result.h"

namespace norvel {

// The whole milliseconds since `start` on the steady clock: a report's duration_ms.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Counters shared, for one run_with_progress, between the work (any of the walking pool's
// threads) and the reporting thread. Every member may be called from any thread.
class Progress {
 public:
  // Replaces the detail text.
  void set_detail(std::string text);
  // Units of work done so far. Work adds with add(), or through counter() directly.
  std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  void add(std::uint64_t units) { done_.fetch_add(units, std::memory_order_relaxed); }
  std::atomic<std::uint64_t>& counter() { return done_; }
  // The expected number of units; 0 means no total is set.
  void set_total(std::uint64_t total) { total_.store(total, std::memory_order_relaxed); }
  std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }
  // Sets done to 0, then the total, then the detail: three steps that a reader may see half done.
  void restart(std::uint64_t total, std::string detail);
  // The "progress" event of the task: the current counters, `total` absent when 0, a copy of the
  // detail.
  TaskProgress event(std::string_view task) const;

 private:
  mutable std::mutex detail_mutex_;  // guards detail_
  std::optional<std::string> detail_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

// The walking pool's size for a logical processor count: 4 per processor, at least 16, at most
// 32; 16 when the count is unknown.
unsigned walk_pool_size(std::optional<unsigned> processors);

// The walking pool: one task arena per process, built on first use with walk_pool_size threads
// named "norvel-walk-<index>", kept until the process ends. Fails with "walk thread pool: ..."
// when it cannot be built; the next call then tries again. Any thread.
Result<tbb::task_arena*> io_pool();

// Runs `job` on one of the walking pool's threads (never on the calling thread) and waits for it;
// nested parallel steps of the job run on the pool, whose waits help rather than block. Returns an
// error text (the pool could not be built, or the job threw) or nothing.
std::optional<std::string> run_on_walk_pool(const std::function<void()>& job);

// Runs `work(progress)` on the walking pool while the calling thread reports: it checks every
// 20 ms whether the work has finished, sends `progress.event(task)` at the first check that comes
// 250 ms or more after the previous event, and one final event when the work has succeeded.
// Fails with "failed to spawn thread" when the worker thread cannot start (no event sent), with
// "walk thread panicked: ..." when the work throws or the pool cannot be built (no final event).
// The sink is called only on the calling thread; an exception from it reaches the caller once the
// work has ended.
template <class Work>
auto run_with_progress(std::string_view task, EventSink& sink, Work&& work)
    -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<Work&, Progress&>>, std::monostate,
                                 std::invoke_result_t<Work&, Progress&>>> {
  using Returned = std::invoke_result_t<Work&, Progress&>;
  using Value = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;

  Progress progress;
  std::optional<Value> value;
  std::optional<std::string> failure;
  std::atomic<bool> finished{false};
  std::thread worker;
  try {
    worker = std::thread([&] {
      failure = run_on_walk_pool([&] {
        if constexpr (std::is_void_v<Returned>) {
          work(progress);
          value.emplace();
        } else {
          value.emplace(work(progress));
        }
      });
      finished.store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    return make_error("failed to spawn thread");
  }

  try {
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      if (finished.load(std::memory_order_acquire)) {
        worker.join();
        if (failure || !value) {
          return make_error("walk thread panicked: " + failure.value_or("the work ended without a result"));
        }
        sink(progress.event(task));
        return std::move(*value);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto now = std::chrono::steady_clock::now();
      if (now - last >= std::chrono::milliseconds(250)) {
        sink(progress.event(task));
        last = now;
      }
    }
  } catch (...) {
    // A sink that throws ends the call, but only once the work is done: the worker uses this
    // frame's counters and result, and a running std::thread must not be destroyed.
    if (worker.joinable()) worker.join();
    throw;
  }
}

}  // namespace norvel
