// The system summary (operating system, host, processor, memory, the disk of the home folder,
// uptime) and the health verdict drawn from it: a score from 100 down, its band and the reasons
// for the main deductions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "platform/sysinfo.h"

namespace norvel::machine {

struct SystemInfo {
  std::string os_name;
  std::string os_version;
  std::string host_name;
  std::string cpu_brand;  // the first processor's brand, trimmed
  std::uint64_t cpu_cores = 0;  // logical processors
  std::uint64_t memory_total = 0;
  std::uint64_t memory_used = 0;  // total minus available, never below 0
  std::uint64_t disk_total = 0;      // the disk holding the home folder; 0 when none
  std::uint64_t disk_available = 0;  // what the user may still fill on that disk
  std::uint64_t uptime_secs = 0;

  bool operator==(const SystemInfo&) const = default;
};

enum class HealthStatus { excellent, good, fair, attention, critical };
enum class HealthReason { very_low_disk, low_disk, high_memory, high_cpu, junk };

constexpr std::array<std::string_view, 5> json_names(HealthStatus) {
  return {"excellent", "good", "fair", "attention", "critical"};
}
constexpr std::array<std::string_view, 5> json_names(HealthReason) {
  return {"very_low_disk", "low_disk", "high_memory", "high_cpu", "junk"};
}

struct Health {
  HealthStatus status = HealthStatus::excellent;
  std::uint8_t score = 100;  // 10 to 100
  std::vector<HealthReason> reasons;  // disk, memory, processor, junk; each at most once

  bool operator==(const Health&) const = default;
};

// A summary with its verdict, as the system_info command answers. JSON keys system, health.
struct SystemReport {
  SystemInfo system;
  Health health;
};

void to_json(json::Value& json, const SystemInfo& info);
void to_json(json::Value& json, const Health& health);
void to_json(json::Value& json, const SystemReport& report);

// A fresh summary of this machine for the environment's home folder; every source is read anew.
// Never fails: what cannot be read stays "" or 0. Any thread.
SystemInfo system_info(const Env& env);

// The verdict of a summary with the junk found (none counts as 0) and, for a live sample, the
// processor's use in percent: from 85 on it costs 15 points with the reason high_cpu, so a verdict
// never reads excellent beside a processor at its limit. None: not measured (one reading of a
// fresh summary cannot tell), no processor rule. Pure.
Health health(const SystemInfo& info, std::optional<std::uint64_t> junk_bytes,
              std::optional<double> cpu_percent = std::nullopt);

// A fresh summary (system_info) and its verdict with the junk found (health). Any thread.
SystemReport system_report(const Env& env, std::optional<std::uint64_t> junk_bytes);

// The band of a score: 90 and above excellent, 75 good, 60 fair, 40 attention, below critical.
HealthStatus status_of(int score);

// The disk that holds `home`: among the disks whose mount point is a leading run of the home
// folder's components, the one with the longest mount point text; of equally long ones the later.
// Nothing when none matches.
std::optional<platform::Disk> disk_of(const std::vector<platform::Disk>& disks, const std::filesystem::path& home);

}  // namespace norvel::machine
