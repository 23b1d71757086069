// The portable part of the system-information reader: usage figures from a source's counters,
// the choice of source, and file access below a root folder.
#include "platform/sysinfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

namespace norvel::platform {
namespace {

// The mutex is a function-local static, built on first use, so code that runs during another
// file's static initialisation can take it as well.
std::mutex& opener_lock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference to shared state, so a caller has to hold opener_lock() for as long as it
// reads or replaces the opener.
SystemOpener& current_opener() {
  static SystemOpener opener;  // empty: the live face
  return opener;
}

}  // namespace

bool operator==(const Battery& a, const Battery& b) {
  return a.percent == b.percent && a.charging == b.charging;
}

// The free count is not used here. With 1000 blocks of 4096 bytes and 900 available, total is
// 4096000 and available 3686400. The cap keeps available from exceeding total.
void set_space(Disk& disk, const VolumeBlocks& blocks) {
  disk.total = blocks.blocks * blocks.block_size;
  disk.available = std::min(blocks.available, blocks.blocks) * blocks.block_size;
}

OsResult<std::unique_ptr<SystemSource>> open_system() {
  // The opener is copied under the lock and called after it is released. The mutex is not
  // recursive, so an opener that itself called open_system() or set up a ScopedSystem would
  // deadlock if the lock were still held.
  SystemOpener opener;
  {
    std::lock_guard guard(opener_lock());
    opener = current_opener();
  }
  if (opener) return opener();
  return open_live_system();
}

// Keeps the opener that was in force, which may be an earlier guard's, so nested guards have to
// end in reverse order of their construction. An empty opener selects the live face.
ScopedSystem::ScopedSystem(SystemOpener opener) {
  std::lock_guard guard(opener_lock());
  previous_ = std::exchange(current_opener(), std::move(opener));
}

ScopedSystem::~ScopedSystem() {
  std::lock_guard guard(opener_lock());
  current_opener() = std::move(previous_);
}

// A flag of 0x09 with 57 percent gives 57 and charging; a flag of 0x80 gives none whatever the
// percentage.
std::optional<Battery> battery_from_power_status(std::uint8_t battery_flag, std::uint8_t life_percent) {
  if ((battery_flag & 0x80) != 0 || life_percent > 100) return std::nullopt;
  return Battery{life_percent, (battery_flag & 0x08) != 0};
}

// The source must not be null, since the refresh methods use it unchecked.
SystemReader::SystemReader(std::unique_ptr<SystemSource> source) : source_(std::move(source)) {}

void SystemReader::refresh_memory() {
  auto memory = source_->memory();
  // A failed reading sets both figures to 0, unlike the process and network tables, which keep
  // their last content.
  memory_ = memory ? *memory : Memory{};
}

// Call this before refresh_processes(), which scales and caps CPU percentages by the size of this
// list and counts an empty list as one processor.
void SystemReader::refresh_processors() { processors_ = source_->processors(); }

void SystemReader::refresh_cpu_usage() {
  const std::optional<CpuTimes> now = source_->cpu_times();
  if (!now) return;
  // Without a baseline the counters themselves serve as the difference. From busy 200 and total
  // 1000 to busy 260 and total 1200, the load is 60 / 200, or 30 percent.
  CpuTimes since = *now;
  if (usage_base_) {
    since.busy = saturating_sub(now->busy, usage_base_->busy);
    since.total = saturating_sub(now->total, usage_base_->total);
  }
  // No time has passed (two refreshes within one clock tick): the previous figure still holds.
  if (since.total > 0) {
    const double share = static_cast<double>(std::min(since.busy, since.total)) / static_cast<double>(since.total);
    cpu_usage_ = static_cast<float>(share * 100.0);
  }
  // The baseline moves even when the figure was kept, so after a counter reset the next call
  // measures from the new, lower values.
  usage_base_ = now;
}

void SystemReader::refresh_processes() {
  auto readings = source_->processes();
  if (!readings) return;  // the table stays as it was
  std::vector<ProcessReading>& table = *readings;
  // Both tables are ordered by pid, so one forward pass pairs each process with its earlier entry.
  std::sort(table.begin(), table.end(),
            [](const ProcessReading& a, const ProcessReading& b) { return a.pid < b.pid; });

  // The time base: the machine's processor time since the previous refresh, per logical processor,
  // so that a process's share is counted in the same clock ticks as its own time.
  const std::optional<CpuTimes> now = source_->cpu_times();
  // Stays 0 without two readings of the machine's time, and the CPU figures are then left at 0. If
  // 4 processors gained 8 s together, this is 2 s, and a process that used 1 s shows 50 percent.
  double per_processor = 0;
  if (now && process_base_) {
    const std::uint64_t processors = std::max<std::uint64_t>(processors_.size(), 1);
    per_processor = static_cast<double>(saturating_sub(now->total, process_base_->total)) /
                    static_cast<double>(processors);
  }
  if (now) process_base_ = now;
  const double ceiling = 100.0 * static_cast<double>(std::max<std::size_t>(processors_.size(), 1));

  std::vector<ProcessUsage> next = std::move(spare_);
  next.clear();
  next.reserve(table.size());
  auto previous = processes_.begin();
  for (ProcessReading& reading : table) {
    while (previous != processes_.end() && previous->pid < reading.pid) ++previous;
    // A reused pid has another start key, so the newcomer does not inherit the old process's time
    // or executable.
    const bool known = previous != processes_.end() && previous->pid == reading.pid &&
                       previous->start_key == reading.start_key;
    ProcessUsage& usage = next.emplace_back();
    usage.pid = reading.pid;
    usage.parent = reading.parent;
    usage.name = std::move(reading.name);
    usage.status = reading.status;
    usage.memory = reading.memory;
    usage.cpu_time = reading.cpu_time;
    usage.start_key = reading.start_key;
    if (known) {
      // The path moves over from the old entry, which spares the source a lookup on each refresh.
      usage.executable = std::move(previous->executable);
      if (per_processor > 0) {
        const double used = static_cast<double>(saturating_sub(reading.cpu_time, previous->cpu_time));
        usage.cpu_percent = static_cast<float>(std::min(used / per_processor * 100.0, ceiling));
      }
    } else {
      usage.executable = source_->executable(reading.pid);
    }
  }
  // The old table becomes the spare only now, because the loop still read its baselines.
  spare_ = std::move(processes_);
  processes_ = std::move(next);
}

OsResult<void> SystemReader::refresh_networks() {
  auto counters = source_->network_counters();
  // The old table and its baselines stay, so the next successful refresh covers the whole time
  // since the last good one.
  if (!counters) return counters.error();
  std::vector<NetworkUsage> next;
  next.reserve(counters->size());
  for (InterfaceCounters& counter : *counters) {
    NetworkUsage& usage = next.emplace_back();
    const auto before = std::find_if(networks_.begin(), networks_.end(),
                                     [&](const NetworkUsage& n) { return n.name == counter.name; });
    if (before != networks_.end()) {
      usage.received = saturating_sub(counter.received, before->received_total);
      usage.transmitted = saturating_sub(counter.transmitted, before->transmitted_total);
    }
    usage.received_total = counter.received;
    usage.transmitted_total = counter.transmitted;
    // The name is moved last because the search above compares against it.
    usage.name = std::move(counter.name);
  }
  networks_ = std::move(next);
  return os_success();
}

FileTree::FileTree(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path FileTree::at(std::string_view absolute) const {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  // Leading slashes had to go first: joining a path with an absolute one discards the left side,
  // so "/proc/mounts" would escape a fixture root.
  return root_ / utf8_to_path(absolute);
}

std::optional<std::string> FileTree::read(std::string_view absolute) const {
  std::ifstream in(at(absolute), std::ios::binary);
  if (!in) return std::nullopt;
  // Reads to the end instead of asking for the size, which /proc files report as 0.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

std::optional<std::vector<std::string>> FileTree::list(std::string_view absolute) const {
  std::error_code error;
  std::filesystem::directory_iterator it(at(absolute), error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error partway ends the listing, and the names gathered so far are still returned.
    if (error) break;
    names.push_back(path_to_utf8(it->path().filename()));
  }
  return names;
}

bool FileTree::exists(std::string_view absolute) const {
  std::error_code error;
  // An error, such as a folder that may not be searched, counts as not existing.
  return std::filesystem::exists(at(absolute), error);
}

}  // namespace norvel::platform
