// Shared progress counters and the runner that turns them into periodic "progress" events while a
// work function runs on the walking pool (walk_pool.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "events.h"
#include "result.h"

namespace norvel {

// Counters shared, for one run_with_progress, between the work (any of the walking pool's
// threads) and the reporting thread. Every member may be called from any thread.
class Progress {
 public:
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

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
  struct Detail;                   // the detail text and the mutex that guards it
  std::unique_ptr<Detail> detail_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

// The end of work that runs on another thread, which a thread waiting for it sees the moment it
// comes. Any thread.
class WorkEnd {
 public:
  // The work has ended, whatever its outcome: called once, by the work's thread, as its last step.
  void mark();
  // Waits until the work has ended or `deadline` has come; true when it has ended.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;  // guards ended_
  std::condition_variable changed_;
  bool ended_ = false;
};

// How often a waiting thread reports while the work runs.
inline constexpr std::chrono::milliseconds kReportInterval{250};

// The wait of the thread that started some work, shared by every runner below and the cleanup
// scan's measuring: it returns the moment `end` is marked, and until then calls `report()` 250 ms
// after the wait began and every 250 ms after the previous report returned, never once the work
// has ended. With a `cancel` flag it also looks at the flag every 100 ms; when the work has not
// ended 500 ms after the flag was first seen set (stuck in a call that never returns), it returns
// false at once. True when the work ended. An exception from `report()` leaves the wait (the
// caller still owns its worker).
bool wait_for_end(WorkEnd& end, const std::function<void()>& report, const std::atomic<bool>* cancel = nullptr);

// Runs `job` on one of the walking pool's threads (never on the calling thread) and waits for it;
// nested parallel steps of the job run on the pool, whose waits help rather than block. Returns an
// error text (the pool could not be built, or the job threw) or nothing.
std::optional<std::string> run_on_walk_pool(const std::function<void()>& job);

// What run_with_progress does once its work is wrapped into one call: runs `work` on the walking
// pool while the calling thread reports `progress` as described below. Success means the work
// returned; the final event has then been sent.
Result<void> report_while_running(std::string_view task, EventSink& sink, Progress& progress,
                                  const std::function<void()>& work);

// Runs `work(progress)` on the walking pool while the calling thread reports: it waits for the
// work's end (wait_for_end), sends `progress.event(task)` every 250 ms meanwhile, and one final
// event when the work has succeeded.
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
  Result<void> ran = report_while_running(task, sink, progress, [&] {
    if constexpr (std::is_void_v<Returned>) {
      work(progress);
      value.emplace();
    } else {
      value.emplace(work(progress));
    }
  });
  if (!ran) return make_error(ran.error());
  return std::move(*value);
}

// The shared state of one run_abandonable: everything its work touches lives here (but the cancel
// flag), owned jointly by the caller and the worker, so that a worker left behind never reaches a
// frame that is gone.
struct AbandonableRun {
  Progress progress;
  const std::atomic<bool>* cancel = nullptr;  // the caller's flag, read by the work as it goes
  std::function<void()> work;                 // fills the caller's result; set before the run starts
  virtual ~AbandonableRun() = default;
};

// Runs `run->work` as report_while_running does, looking at `cancel` as wait_for_end does. When
// the work has not ended 500 ms after the flag was first seen set (a call that never returns: a share
// that stopped answering), returns false at once and leaves the work behind on its thread, which
// keeps `run` alive until it ends; true when the work ended. Errors as report_while_running.
Result<bool> report_until_done_or_cancelled(std::string_view task, EventSink& sink, const std::atomic<bool>& cancel,
                                            std::shared_ptr<AbandonableRun> run);

// Like run_with_progress, for work that may block in a call that never returns: runs
// `work(progress, cancel)` on the walking pool with the run's own progress and cancel flag, and
// returns its value, or nothing when `cancel` was set and the work did not end within 500 ms of it
// (the work is then left behind, and its value dropped whenever it ends). `work` gets `cancel`
// itself, so it stops at its next look as it would under run_with_progress; it is moved into the
// run and must own all else it uses: copies, not references into the caller's frame. `cancel`
// must outlive a worker left behind (the shell's named flags live as long as the process).
template <class Work>
auto run_abandonable(std::string_view task, EventSink& sink, const std::atomic<bool>& cancel, Work work)
    -> Result<std::optional<std::invoke_result_t<Work&, Progress&, const std::atomic<bool>&>>> {
  using Value = std::invoke_result_t<Work&, Progress&, const std::atomic<bool>&>;
  struct Run final : AbandonableRun {
    explicit Run(Work&& w) : own(std::move(w)) {}
    Work own;
    std::optional<Value> value;
  };
  auto run = std::make_shared<Run>(std::move(work));
  Run* raw = run.get();
  raw->cancel = &cancel;
  raw->work = [raw] { raw->value.emplace(raw->own(raw->progress, *raw->cancel)); };
  Result<bool> ended = report_until_done_or_cancelled(task, sink, cancel, run);
  if (!ended) return make_error(ended.error());
  if (!*ended) return std::optional<Value>();
  return std::optional<Value>(std::move(*raw->value));
}

}  // namespace norvel
