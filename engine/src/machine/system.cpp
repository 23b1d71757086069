// The system summary and its health verdict.
#include "machine/system.h"

#include <utility>

#include "machine/machine.h"
#include "paths.h"
#include "text.h"

namespace norvel::machine {

// Takes a snapshot of the machine and grades it. system_report fills a SystemInfo through
// system_info and passes it to health, which subtracts points for a full disk, scarce memory, a
// busy processor and junk, and lets status_of name the band. Values that could not be read stay 0,
// and health skips the disk or memory rule when its total is 0, so a failed reading costs no
// points.
void to_json(json::Value& json, const SystemInfo& info) {
  json = {{"os_name", info.os_name},         {"os_version", info.os_version}, {"host_name", info.host_name},
          {"cpu_brand", info.cpu_brand},     {"cpu_cores", info.cpu_cores},   {"memory_total", info.memory_total},
          {"memory_used", info.memory_used}, {"disk_total", info.disk_total}, {"disk_available", info.disk_available},
          {"uptime_secs", info.uptime_secs}};
}

void to_json(json::Value& json, const Health& health) {
  json = {{"status", health.status}, {"score", health.score}, {"reasons", health.reasons}};
}

void to_json(json::Value& json, const SystemReport& report) {
  json = {{"system", report.system}, {"health", report.health}};
}

std::optional<platform::Disk> disk_of(const std::vector<platform::Disk>& disks, const std::filesystem::path& home) {
  const std::string home_text = path_text(home);
  const platform::Disk* chosen = nullptr;
  for (const platform::Disk& disk : disks) {
    // Compares whole path components, so a disk mounted at "/home" does not claim "/home2/ann" as
    // a plain text prefix would.
    if (!paths::starts_with(std::string_view(home_text), std::string_view(disk.mount_point))) continue;
    // For "/home/ann" both "/" and "/home" match, and the longer "/home" is the disk that really
    // holds the folder.
    if (chosen == nullptr || disk.mount_point.size() >= chosen->mount_point.size()) chosen = &disk;
  }
  if (chosen == nullptr) return std::nullopt;
  return *chosen;
}

SystemInfo system_info(const Env& env) {
  SystemInfo info;
  auto opened = platform::open_system();
  if (!opened) return info;
  platform::SystemReader reader(std::move(opened.value()));
  platform::SystemSource& source = reader.source();

  info.os_name = source.os_name().value_or("");
  info.os_version = source.os_version().value_or("");
  info.host_name = source.host_name().value_or("");
  info.uptime_secs = source.uptime_secs().value_or(0);

  reader.refresh_memory();
  reader.refresh_processors();
  if (!reader.processors().empty()) info.cpu_brand = trim_unicode(reader.processors().front().brand);
  info.cpu_cores = reader.processors().size();
  info.memory_total = reader.memory().total;
  // Stops at 0 should available exceed total, where a plain unsigned subtraction would wrap to a
  // huge number.
  info.memory_used = platform::saturating_sub(reader.memory().total, reader.memory().available);

  if (auto disks = source.disks()) {
    if (auto disk = disk_of(*disks, env.home)) {
      info.disk_total = disk->total;
      info.disk_available = disk->available;
    }
  }
  return info;
}

Health health(const SystemInfo& info, std::optional<std::uint64_t> junk_bytes, std::optional<double> cpu_percent) {
  Health verdict;
  int score = 100;
  // A total of 0 means no disk was found; the test also avoids a division by zero.
  if (info.disk_total != 0) {
    const double free = static_cast<double>(info.disk_available) / static_cast<double>(info.disk_total);
    if (free < 0.10) {
      // The disk rule sets the score while the later ones subtract from it, so it has to come
      // first.
      score = 60;
      verdict.reasons.push_back(HealthReason::very_low_disk);
    } else if (free < 0.20) {
      score = 80;
      verdict.reasons.push_back(HealthReason::low_disk);
    } else if (free < 0.30) {
      // Costs points without giving a reason: 25% free leaves 92, still excellent.
      score = 92;
    }
  }
  if (info.memory_total != 0) {
    const double used = static_cast<double>(info.memory_used) / static_cast<double>(info.memory_total);
    if (used > 0.92) {
      score -= 15;
      verdict.reasons.push_back(HealthReason::high_memory);
    } else if (used > 0.85) {
      score -= 6;
    }
  }
  if (cpu_percent && *cpu_percent >= 85.0) {
    score -= 15;
    verdict.reasons.push_back(HealthReason::high_cpu);
  }
  const std::uint64_t junk = junk_bytes.value_or(0);
  // The limits are strict and tested from the largest down, so exactly 20,000,000,000 bytes costs
  // 12 points, not 20.
  if (junk > 20'000'000'000ULL) {
    score -= 20;
    verdict.reasons.push_back(HealthReason::junk);
  } else if (junk > 5'000'000'000ULL) {
    score -= 12;
    verdict.reasons.push_back(HealthReason::junk);
  } else if (junk > 1'000'000'000ULL) {
    score -= 5;
  }
  // The worst case is 60 - 15 - 15 - 20 = 10, so the cast cannot meet a negative number. Larger
  // deductions would need a lower bound here.
  verdict.score = static_cast<std::uint8_t>(score);
  verdict.status = status_of(score);
  return verdict;
}

SystemReport system_report(const Env& env, std::optional<std::uint64_t> junk_bytes) {
  SystemReport report;
  report.system = system_info(env);
  report.health = health(report.system, junk_bytes);
  return report;
}

HealthStatus status_of(int score) {
  // Tested from the top down, so each band ends where the one above begins: 74 is fair and 75 is
  // good.
  return score >= 90   ? HealthStatus::excellent
         : score >= 75 ? HealthStatus::good
         : score >= 60 ? HealthStatus::fair
         : score >= 40 ? HealthStatus::attention
                       : HealthStatus::critical;
}

}  // namespace norvel::machine
