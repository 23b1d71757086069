// The blocking pool: detached worker threads that share the pool's state, so a job still running when
// the pool goes away finishes safely.
#include "pool.h"

#include <thread>

namespace norvel {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, ThreadStarter start)
    : state_(std::make_shared<State>()),
      max_threads_(max_threads ? max_threads : 1),
      keep_alive_(keep_alive),
      start_(start ? std::move(start) : [](std::function<void()> run) { std::thread(std::move(run)).detach(); }) {}

BlockingPool::~BlockingPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
  for (auto& job : dropped) {
    if (job.dropped) job.dropped();
  }
}

void BlockingPool::submit(Job job) {
  bool start_thread = false;
  {
    std::lock_guard guard(state_->lock);
    if (state_->stopping) {
      // Falls through to the drop below, outside the lock.
    } else {
      state_->queue.push_back(std::move(job));
      if (state_->idle < state_->queue.size() && state_->threads < max_threads_) {
        ++state_->threads;
        start_thread = true;
      }
      job = {};
    }
  }
  if (job.run || job.dropped) {
    if (job.dropped) job.dropped();
    return;
  }
  if (start_thread) {
    try {
      start_([state = state_, keep_alive = keep_alive_] { worker(state, keep_alive); });
    } catch (const std::system_error&) {
      std::deque<Job> stranded;
      {
        std::lock_guard guard(state_->lock);
        --state_->threads;  // the job waits for a running thread, if one is left
        if (state_->threads == 0) stranded.swap(state_->queue);
      }
      state_->wake.notify_one();
      for (auto& job : stranded) {
        if (job.dropped) job.dropped();
      }
    }
  } else {
    state_->wake.notify_one();
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard guard(state_->lock);
  return state_->threads;
}

std::size_t BlockingPool::idle() const {
  std::lock_guard guard(state_->lock);
  return state_->idle;
}

void BlockingPool::worker(std::shared_ptr<State> state, std::chrono::milliseconds keep_alive) {
  std::unique_lock guard(state->lock);
  for (;;) {
    if (state->queue.empty()) {
      ++state->idle;
      bool woke = state->wake.wait_for(guard, keep_alive, [&] { return state->stopping || !state->queue.empty(); });
      --state->idle;
      if (!woke || (state->stopping && state->queue.empty())) break;
    }
    if (state->queue.empty()) continue;
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    guard.unlock();
    job.run();
    job = {};
    guard.lock();
  }
  --state->threads;
}

}  // namespace norvel
