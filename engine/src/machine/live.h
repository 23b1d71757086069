// The live sampler: one reading of the machine's activity per call (CPU load, memory, the disk of
// the home folder, network throughput, the busiest applications, the battery, removable drives and
// the health verdict). It keeps the system-information reader between samples, so CPU usage and
// network counters are deltas since the previous sample. Created empty at start-up: no system
// reading is taken before the first sample.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "platform/sysinfo.h"
#include "result.h"
#include "machine/system.h"

namespace norvel::machine {

// One application: every process whose name folds to the same key.
struct AppUsage {
  std::string name;       // the normalised name of the first process met
  float cpu_percent = 0;  // share of the whole machine, in percent
  std::uint64_t memory = 0;
  std::uint64_t processes = 0;
};

// A removable drive with a medium in it.
struct Device {
  std::string name;  // volume name, may be empty
  std::string mount;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

struct LiveSample {
  float cpu_percent = 0;
  std::uint64_t cpu_cores = 1;
  std::uint64_t memory_used = 0;
  std::uint64_t memory_total = 0;
  std::uint64_t disk_available = 0;
  std::uint64_t disk_total = 0;
  std::uint64_t net_rx_per_sec = 0;
  std::uint64_t net_tx_per_sec = 0;
  std::optional<platform::Battery> battery;
  std::vector<Device> devices;
  std::vector<AppUsage> top_cpu;     // at most 5, busiest first
  std::vector<AppUsage> top_memory;  // at most 5, largest first
  machine::Health health;
};

void to_json(json::Value& json, const AppUsage& app);
void to_json(json::Value& json, const Device& device);
void to_json(json::Value& json, const LiveSample& sample);

// The error of every sample once a sample has failed inside (the sampler is then unusable).
inline constexpr const char* kUnavailable = "El monitor no está disponible.";

// The name under which the web view's own processes (the page, its network and graphics helpers,
// whose names begin "WebKit") are listed when they were started by this program.
inline constexpr const char* kOwnPages = "Norvel (página)";

// The applications of a process table: ".exe" cut once from the end of each name; "", "Idle" and
// "System Idle Process" skipped; grouped by the lower-cased name, each process's CPU divided by
// `divisor`. In order of first appearance. With `own` (this program's pid), the web view processes
// that descend from it are grouped as kOwnPages rather than under their engine's names.
std::vector<AppUsage> group_applications(const std::vector<platform::ProcessUsage>& processes, std::uint64_t divisor,
                                         std::uint32_t own = 0);

// The removable drives with a size above 0, in the reader's order.
std::vector<Device> devices(const std::vector<platform::Disk>& disks);

class Sampler {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit Sampler(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // One sample, all of it under the sampler's lock (so concurrent calls are serialised). The first
  // call opens the reader; when that fails it answers the reader's error and keeps nothing, so the
  // next call tries again. A failure inside a sample is caught here, never leaves the call as an
  // exception, and leaves the sampler unusable: that call and every later one answer
  // kUnavailable. Any thread.
  Result<LiveSample> sample();

 private:
  struct State {
    platform::SystemReader reader;
    std::chrono::steady_clock::time_point last;
  };

  LiveSample take(State& state);

  Clock now_;
  std::mutex lock_;  // guards everything below
  bool poisoned_ = false;
  std::optional<State> state_;
};

}  // namespace norvel::machine
