// Time and waiting for the engine's polling loops: the present instant on a steady clock, the
// wall-clock time (for times that are stored, such as when a game-mode session began) and a sleep. Code that waits (an uninstaller's follow-up checks, closing an application's processes)
// asks platform::clock() instead of std::chrono and std::this_thread, so a test can put a fake in
// place whose sleeps only move its own time forward and return at once. Also the one count of
// Unix seconds that reports and stored stamps use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace norvel::platform {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // The present instant; never goes back. Any thread.
  virtual Instant now() = 0;
  // The system's wall-clock time now; it may jump when the system's clock is set. Any thread.
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Blocks the calling thread for about `duration` (live), or moves the fake's time forward.
  virtual void sleep_for(Duration duration) = 0;
};

// The clock in use: the live one unless a test put another in place with ScopedClock. Any thread.
Clock& clock();
// The system's steady clock and std::this_thread::sleep_for.
Clock& live_clock();

// Puts `face` in place of the live clock until the guard ends. Guards nest. Tests only.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& face);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A clock for tests: its time starts at an arbitrary fixed instant and moves only when a sleep
// (or advance) moves it; sleeps return at once. `on_sleep`, when set, runs after each sleep with
// the number of sleeps so far (1 for the first), so a test can change the world between polls.
// Any thread.
class FakeClock final : public Clock {
 public:
  Instant now() override;
  // Starts at 2023-11-14 22:13:20 UTC (1700000000 s after the Unix epoch) and moves with sleeps and
  // advance, like now().
  std::chrono::system_clock::time_point wall_now() override;
  void sleep_for(Duration duration) override;
  // Moves the time forward without counting a sleep (a step that "takes" time).
  void advance(Duration duration);
  // Sets the wall-clock time (a clock set before the Unix epoch, say); now() is unchanged.
  void set_wall(std::chrono::system_clock::time_point time);

  // Every sleep asked for, in order.
  std::vector<Duration> sleeps() const;
  std::function<void(std::size_t)> on_sleep;

 private:
  mutable std::mutex mutex_;  // guards now_, wall_ and sleeps_
  Instant now_ = Instant{} + std::chrono::hours(1);
  std::chrono::system_clock::time_point wall_ =
      std::chrono::system_clock::time_point{} + std::chrono::seconds(1700000000);
  std::vector<Duration> sleeps_;
};

// Unix seconds: whole seconds since 1970-01-01 00:00:00 UTC, the part of a second dropped. A time
// before the epoch has no such count, and the two forms differ only in what stands in for it.
//
// A time a report shows (a file's last write): nothing when the time is unknown or lies before the
// epoch, even by part of a second, so that a reply never dates such a file to 1970. Any thread.
std::optional<std::uint64_t> unix_seconds(const std::optional<std::chrono::system_clock::time_point>& time);
// A time kept as a stamp (when a tweak was applied, a game-mode session began, a clean was done):
// 0 for a time before the epoch (a clock set wrong), so that a stamp is always a count. Any thread.
std::uint64_t unix_stamp(std::chrono::system_clock::time_point time);
// unix_stamp of the wall-clock time of clock() now. Any thread.
std::uint64_t unix_stamp_now();

}  // namespace norvel::platform
