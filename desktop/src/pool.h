// The blocking pool: threads started on demand, up to a limit (512), that run one job each at a
// time. Jobs beyond the limit wait in order. Idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace norvel {

class BlockingPool {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> dropped;  // called instead of `run` when the pool stops before the job ran
  };

  // Starts one detached thread running the function; throws std::system_error when the system
  // gives none. Tests replace it.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10), ThreadStarter start = {});
  // Stops taking jobs, drops those still queued; running jobs finish on their own threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues one job; starts a thread when none is idle and the limit allows. When no thread can be
  // started and none is left to run the queue, the queued jobs are dropped rather than left waiting
  // for ever. Any thread.
  void submit(Job job);
  // Threads alive now.
  std::size_t threads() const;
  // Threads alive now and waiting for a job.
  std::size_t idle() const;
  std::size_t max_threads() const { return max_threads_; }

 private:
  struct State {
    std::mutex lock;  // guards everything below
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void worker(std::shared_ptr<State> state, std::chrono::milliseconds keep_alive);

  std::shared_ptr<State> state_;
  std::size_t max_threads_;
  std::chrono::milliseconds keep_alive_;
  ThreadStarter start_;
};

}  // namespace norvel
