// The live sampler behind system_live.
#include "machine/live.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>

#include "env.h"
#include "platform/storage.h"
#include "text.h"

namespace norvel::machine {
namespace {

// The shortest period a rate is divided by: the first sample and samples close together would
// otherwise divide by almost nothing.
constexpr double kMinimumPeriod = 0.2;

// Whole bytes per second, rounded down: 1000 bytes over 0.2 seconds give 5000. The negated test
// also turns a NaN into 0.
std::uint64_t per_second(std::uint64_t bytes, double seconds) {
  const double rate = std::trunc(static_cast<double>(bytes) / seconds);
  if (!(rate > 0)) return 0;
  // The bound is 2^64, the first value that does not fit. Casting a double that large to the
  // integer type would be undefined, so it is capped first.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

// Compares against the room left above `b` before adding, since the sum itself would already have
// wrapped.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Gives the key that applications are grouped by, not a name to show. A single byte outside ASCII
// sends the whole name to lower_case.
std::string fold(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? ascii_lower(name) : lower_case(name);
}

// A 32-bit figure as the JSON number of its shortest decimal form (26.770025, not the 26.7700252532959
// that widening it to 64 bits would print).
double shortest(float value) {
  // JSON has no notation for infinity or NaN, so these are written as 0.
  if (!std::isfinite(value)) return 0;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double out = 0;
  std::from_chars(text, end, out);
  return out;
}

// Takes its own copy to sort. The sort is stable, so applications with equal figures stay in the
// order they came in.
std::vector<AppUsage> top_five(std::vector<AppUsage> apps, bool by_cpu) {
  if (by_cpu) {
    std::stable_sort(apps.begin(), apps.end(), [](const AppUsage& a, const AppUsage& b) { return a.cpu_percent > b.cpu_percent; });
  } else {
    std::stable_sort(apps.begin(), apps.end(), [](const AppUsage& a, const AppUsage& b) { return a.memory > b.memory; });
  }
  if (apps.size() > 5) apps.resize(5);
  return apps;
}

}  // namespace

void to_json(json::Value& json, const AppUsage& app) {
  json = {{"name", app.name},
          {"cpu_percent", shortest(app.cpu_percent)},
          {"memory", app.memory},
          {"processes", app.processes}};
}

void to_json(json::Value& json, const Device& device) {
  json = {{"name", device.name}, {"mount", device.mount}, {"total", device.total}, {"available", device.available}};
}

void to_json(json::Value& json, const LiveSample& sample) {
  // Starts as null so that the `battery` key is present even on a machine without one.
  json::Value battery = nullptr;
  if (sample.battery) battery = {{"percent", sample.battery->percent}, {"charging", sample.battery->charging}};
  json = {{"cpu_percent", shortest(sample.cpu_percent)},
          {"cpu_cores", sample.cpu_cores},
          {"memory_used", sample.memory_used},
          {"memory_total", sample.memory_total},
          {"disk_available", sample.disk_available},
          {"disk_total", sample.disk_total},
          {"net_rx_per_sec", sample.net_rx_per_sec},
          {"net_tx_per_sec", sample.net_tx_per_sec},
          {"battery", std::move(battery)},
          {"devices", sample.devices},
          {"top_cpu", sample.top_cpu},
          {"top_memory", sample.top_memory},
          {"health", sample.health}};
}

std::vector<AppUsage> group_applications(const std::vector<platform::ProcessUsage>& processes, std::uint64_t divisor,
                                         std::uint32_t own) {
  // Scales a process's figure to the whole machine: with a divisor of 8, a process at 400 percent
  // counts as 50. A divisor of 0 is taken as 1.
  const float share = 1.0f / static_cast<float>(std::max<std::uint64_t>(divisor, 1));
  std::unordered_map<std::uint32_t, std::uint32_t> parents;
  if (own != 0) {
    parents.reserve(processes.size());
    // If a pid is listed twice, emplace keeps the first parent.
    for (const platform::ProcessUsage& process : processes) parents.emplace(process.pid, process.parent);
  }
  // Whether `pid` was started by this program, directly or through processes in between. The walk
  // up is bounded: a reused pid can make the recorded parents loop.
  const auto descends = [&](std::uint32_t pid) {
    for (int step = 0; step < 16; ++step) {
      auto found = parents.find(pid);
      // The walk ends without a match at a process missing from the table, at parent 0 or at a
      // process recorded as its own parent.
      if (found == parents.end() || found->second == 0 || found->second == pid) return false;
      if (found->second == own) return true;
      pid = found->second;
    }
    return false;
  };
  std::vector<AppUsage> apps;
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(processes.size());
  for (const platform::ProcessUsage& process : processes) {
    std::string_view name = process.name;
    // Case matters and one suffix goes: `a.exe.exe` becomes `a.exe`, and `A.EXE` is left whole.
    if (name.ends_with(".exe")) name.remove_suffix(4);
    if (name.empty() || name == "Idle" || name == "System Idle Process") continue;
    std::string display(name);
    // Replaced before the key is made, so all these processes fall into one group. The cheap tests
    // come first, and the parent walk runs for WebKit names alone.
    if (own != 0 && process.pid != own && display.starts_with("WebKit") && descends(process.pid)) display = kOwnPages;
    // The size is the index the new entry is about to get, so the push must follow directly when
    // the key was added. For a known key the stored index is left alone.
    auto [slot, added] = index.try_emplace(fold(display), apps.size());
    if (added) apps.push_back(AppUsage{std::move(display), 0, 0, 0});
    // Taken after the push, which may move the vector's elements.
    AppUsage& app = apps[slot->second];
    app.cpu_percent += process.cpu_percent * share;
    app.memory += process.memory;
    app.processes += 1;
  }
  return apps;
}

std::vector<Device> devices(const std::vector<platform::Disk>& disks) {
  std::vector<Device> list;
  for (const platform::Disk& disk : disks) {
    if (disk.removable && disk.total > 0) list.push_back(Device{disk.name, disk.mount_point, disk.total, disk.available});
  }
  return list;
}

// An error returned while opening leaves the sampler usable, whereas any exception, even one
// thrown while opening, disables it for good.
Result<LiveSample> Sampler::sample() {
  std::lock_guard guard(lock_);
  if (poisoned_) return make_error(kUnavailable);
  try {
    if (!state_) {
      auto opened = platform::open_system();
      if (!opened) return platform::to_result(opened.error());
      platform::SystemReader reader(std::move(opened.value()));
      // These first readings give the later ones something to be measured against.
      reader.refresh_processors();
      reader.refresh_cpu_usage();
      reader.refresh_processes();
      if (auto listed = reader.refresh_networks(); !listed) return platform::to_result(listed.error());
      // Stored once all the opening steps have succeeded, so a failure above leaves `state_` empty
      // and the next call opens again.
      state_.emplace(State{std::move(reader), now_()});
    }
    // The opening call goes straight on to a full sample, so its elapsed time is close to zero and
    // the minimum period applies.
    return take(*state_);
  } catch (const std::exception&) {
    poisoned_ = true;
  } catch (...) {
    poisoned_ = true;
  }
  return make_error(kUnavailable);
}

// Needs the lock held and an opened state, both of which sample() provides.
LiveSample Sampler::take(State& state) {
  const auto now = now_();
  const double elapsed = std::chrono::duration<double>(now - state.last).count();
  // Moved forward at every sample, so that the next period starts where this one ended.
  state.last = now;

  platform::SystemReader& reader = state.reader;
  reader.refresh_cpu_usage();
  reader.refresh_memory();
  reader.refresh_processes();
  (void)reader.refresh_networks();  // a failed refresh keeps the previous interfaces and adds nothing

  // After 0.05 seconds the divisor is still 0.2, so a short gap shows a lower rate rather than a
  // spike.
  const double period = std::max(elapsed, kMinimumPeriod);
  std::uint64_t received = 0, sent = 0;
  for (const platform::NetworkUsage& network : reader.networks()) {
    received = saturating_add(received, network.received);
    sent = saturating_add(sent, network.transmitted);
  }

  LiveSample sample;
  // At least 1, even if no processor is listed; the same number is the divisor for the
  // applications.
  sample.cpu_cores = std::max<std::uint64_t>(reader.processors().size(), 1);
  std::vector<AppUsage> apps = group_applications(reader.processes(), sample.cpu_cores, platform::current_process_id());
  // Passes a copy, because the next line moves `apps` away. The two must stay in this order.
  sample.top_cpu = top_five(apps, true);
  sample.top_memory = top_five(std::move(apps), false);

  const Env env = Env::from_system();
  // One summary serves both the disk figures and the health verdict, so they rest on the same
  // reading.
  const machine::SystemInfo summary = machine::system_info(env);
  sample.disk_available = summary.disk_available;
  sample.disk_total = summary.disk_total;

  sample.memory_total = reader.memory().total;
  sample.memory_used = platform::saturating_sub(reader.memory().total, reader.memory().available);
  sample.net_rx_per_sec = per_second(received, period);
  sample.net_tx_per_sec = per_second(sent, period);
  sample.cpu_percent = reader.cpu_usage();
  sample.battery = reader.source().battery();
  // If the drives can't be listed, the sample goes out with an empty list instead of failing.
  if (auto disks = reader.source().disks()) sample.devices = devices(*disks);
  sample.health = machine::health(summary, std::nullopt, sample.cpu_percent);
  return sample;
}

}  // namespace norvel::machine
