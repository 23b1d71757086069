// Progress counters, the reporting loop and the walking pool.
#include "progress.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "platform/platform.h"
#include "walk_pool.h"

namespace norvel {

struct Progress::Detail {
  std::mutex mutex;  // guards text
  std::optional<std::string> text;
};

Progress::Progress() : detail_(std::make_unique<Detail>()) {}
Progress::~Progress() = default;

void Progress::set_detail(std::string text) {
  std::lock_guard lock(detail_->mutex);
  detail_->text = std::move(text);
}

void Progress::restart(std::uint64_t total, std::string detail) {
  done_.store(0, std::memory_order_relaxed);
  total_.store(total, std::memory_order_relaxed);
  set_detail(std::move(detail));
}

TaskProgress Progress::event(std::string_view task) const {
  TaskProgress event;
  event.task = std::string(task);
  event.done = done();
  const std::uint64_t expected = total();
  if (expected != 0) event.total = expected;
  std::lock_guard lock(detail_->mutex);
  event.detail = detail_->text;
  return event;
}

unsigned walk_pool_size(std::optional<unsigned> processors) {
  if (!processors) return 16;
  const unsigned long long wanted = 4ull * *processors;
  return static_cast<unsigned>(std::clamp<unsigned long long>(wanted, 16, 32));
}

namespace {

// Names each pool thread "norvel-walk-<index>" while it serves the walking pool. Worker threads
// of the scheduler move between arenas, so a thread takes the lowest free index when it enters
// and gives it back, with its former name, when it leaves: at any moment the names in use are
// distinct and below the pool's size.
class WalkThreadNames final : public tbb::task_scheduler_observer {
 public:
  WalkThreadNames(tbb::task_arena& arena, unsigned size) : tbb::task_scheduler_observer(arena) {
    for (unsigned i = 0; i < size; ++i) free_.insert(i);
    observe(true);
  }
  ~WalkThreadNames() override { observe(false); }

  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker || slot_.index >= 0) return;
    {
      std::lock_guard lock(mutex_);
      if (free_.empty()) return;
      slot_.index = static_cast<int>(*free_.begin());
      free_.erase(free_.begin());
    }
    // The live face, not os(): pool threads outlive any fake a test puts in place, and naming
    // threads is nothing a test replaces. It is never destroyed, so a thread that leaves the pool
    // while the process exits still finds it.
    platform::Os& system = platform::live();
    slot_.former_name = system.thread_name();
    system.set_thread_name("norvel-walk-" + std::to_string(slot_.index));
  }

  void on_scheduler_exit(bool is_worker) override {
    if (!is_worker || slot_.index < 0) return;
    platform::live().set_thread_name(slot_.former_name);
    std::lock_guard lock(mutex_);
    free_.insert(static_cast<unsigned>(slot_.index));
    slot_.index = -1;
  }

 private:
  struct Slot {
    int index = -1;
    std::string former_name;
  };
  static thread_local Slot slot_;  // the calling thread's place in the walking pool
  std::mutex mutex_;               // guards free_
  std::set<unsigned> free_;
};

thread_local WalkThreadNames::Slot WalkThreadNames::slot_;

struct WalkPool {
  std::unique_ptr<tbb::global_control> parallelism;
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<WalkThreadNames> names;
};

std::mutex g_pool_mutex;  // guards g_pool while it is built
WalkPool* g_pool = nullptr;

}  // namespace

Result<tbb::task_arena*> io_pool() {
  std::lock_guard lock(g_pool_mutex);
  if (g_pool != nullptr) return g_pool->arena.get();
  try {
    // The pool lives as long as the process, so it is sized for the real machine even when the
    // first caller runs under a test's fake.
    const unsigned size = walk_pool_size(platform::live().logical_processors());
    // The scheduler keeps as many workers as the machine has processors, less one; the pool
    // needs `size` of them. (The setting only raises the limit; other arenas keep their own.)
    auto pool = std::make_unique<WalkPool>();
    const std::size_t allowed = std::max<std::size_t>(
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism), size + 1);
    pool->parallelism =
        std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, allowed);
    // No slot is kept for outside threads: the work always runs on the pool's own threads.
    pool->arena = std::make_unique<tbb::task_arena>(static_cast<int>(size), 0);
    pool->arena->initialize();
    pool->names = std::make_unique<WalkThreadNames>(*pool->arena, size);
    g_pool = pool.release();  // kept until the process ends
    return g_pool->arena.get();
  } catch (const std::exception& failure) {
    return make_error(std::string("walk thread pool: ") + failure.what());
  }
}

std::optional<std::string> run_on_walk_pool(const std::function<void()>& job) {
  auto pool = io_pool();
  if (!pool) return pool.error();
  std::optional<std::string> failure;
  std::promise<void> finished;
  auto waited = finished.get_future();
  try {
    (*pool)->enqueue([&] {
      try {
        job();
      } catch (const std::exception& error) {
        failure = error.what();
      } catch (...) {
        failure = "unknown failure";
      }
      finished.set_value();
    });
  } catch (const std::exception& error) {
    // Not queued (out of memory): nothing runs, and the caller's thread must not end by an
    // exception.
    return std::string(error.what());
  }
  waited.wait();
  return failure;
}

void WorkEnd::mark() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool WorkEnd::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [this] { return ended_; });
}

bool wait_for_end(WorkEnd& end, const std::function<void()>& report, const std::atomic<bool>* cancel) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kCancelLook = std::chrono::milliseconds(100);
  constexpr auto kGrace = std::chrono::milliseconds(500);
  auto next_report = Clock::now() + kReportInterval;
  std::optional<Clock::time_point> give_up;  // set once the cancel is seen
  for (;;) {
    Clock::time_point wake = next_report;
    if (give_up) {
      wake = std::min(wake, *give_up);
    } else if (cancel != nullptr) {
      wake = std::min(wake, Clock::now() + kCancelLook);
    }
    if (end.wait_until(wake)) return true;
    const auto now = Clock::now();
    if (give_up) {
      // Stuck in a call that may never return.
      if (now >= *give_up) return false;
    } else if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      give_up = now + kGrace;
    }
    if (now >= next_report) {
      report();
      next_report = Clock::now() + kReportInterval;
    }
  }
}

Result<void> report_while_running(std::string_view task, EventSink& sink, Progress& progress,
                                  const std::function<void()>& work) {
  bool completed = false;
  std::optional<std::string> failure;
  WorkEnd end;
  std::thread worker;
  try {
    worker = std::thread([&] {
      failure = run_on_walk_pool([&] {
        work();
        completed = true;
      });
      end.mark();
    });
  } catch (const std::exception&) {
    return make_error("failed to spawn thread");
  }

  try {
    wait_for_end(end, [&] { sink(progress.event(task)); });
  } catch (...) {
    // A sink that throws ends the call, but only once the work is done: the worker uses this
    // frame's counters and result, and a running std::thread must not be destroyed.
    worker.join();
    throw;
  }
  worker.join();
  if (failure || !completed) {
    return make_error("walk thread panicked: " + failure.value_or("the work ended without a result"));
  }
  sink(progress.event(task));
  return success();
}

Result<bool> report_until_done_or_cancelled(std::string_view task, EventSink& sink, const std::atomic<bool>& cancel,
                                            std::shared_ptr<AbandonableRun> run) {
  // What the worker reports back; shared with it, as the run is.
  struct Outcome {
    bool completed = false;
    std::optional<std::string> failure;
    WorkEnd end;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread worker;
  try {
    worker = std::thread([run, outcome] {
      outcome->failure = run_on_walk_pool([&] {
        run->work();
        outcome->completed = true;
      });
      outcome->end.mark();
    });
  } catch (const std::exception&) {
    return make_error("failed to spawn thread");
  }

  bool ended = false;
  try {
    ended = wait_for_end(outcome->end, [&] { sink(run->progress.event(task)); }, &cancel);
  } catch (...) {
    // A sink that throws ends the call, but only once the work is done, as under
    // report_while_running.
    worker.join();
    throw;
  }
  if (!ended) {
    // Stuck in a call that may never return: the worker owns all it touches.
    worker.detach();
    return false;
  }
  worker.join();
  if (outcome->failure || !outcome->completed) {
    return make_error("walk thread panicked: " + outcome->failure.value_or("the work ended without a result"));
  }
  sink(run->progress.event(task));
  return true;
}

}  // namespace norvel
