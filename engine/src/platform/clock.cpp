// The live clock, the seam that lets tests put a fake in its place, the fake itself, and the
// count of Unix seconds.
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace norvel::platform {
namespace {

class LiveClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

std::atomic<Clock*>& current() {
  static std::atomic<Clock*> face{&live_clock()};
  return face;
}

}  // namespace

Clock& live_clock() {
  static LiveClock face;
  return face;
}

Clock& clock() { return *current().load(std::memory_order_acquire); }

ScopedClock::ScopedClock(Clock& face) : previous_(current().exchange(&face, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() { current().store(previous_, std::memory_order_release); }

Clock::Instant FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point FakeClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::set_wall(std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  wall_ = time;
}

void FakeClock::sleep_for(Duration duration) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    sleeps_.push_back(duration);
    count = sleeps_.size();
  }
  if (on_sleep) on_sleep(count);
}

void FakeClock::advance(Duration duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

std::vector<Clock::Duration> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::optional<std::uint64_t> unix_seconds(const std::optional<std::chrono::system_clock::time_point>& time) {
  // Checked before the cast: a cast rounds toward zero, which would make part of a second before
  // the epoch the epoch itself.
  if (!time || time->time_since_epoch().count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count());
}

std::uint64_t unix_stamp(std::chrono::system_clock::time_point time) { return unix_seconds(time).value_or(0); }

std::uint64_t unix_stamp_now() { return unix_stamp(clock().wall_now()); }

}  // namespace norvel::platform
