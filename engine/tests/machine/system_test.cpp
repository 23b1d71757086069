// The system summary over the fake reader, the choice of the home folder's disk, and the health
// arithmetic at its thresholds.
#include "machine/system.h"

#include <gtest/gtest.h>

#include "platform/sysinfo_fake.h"

namespace norvel::machine {
namespace {

// Fills just the four figures that the disk and memory rules weigh and leaves the rest of
// SystemInfo at its defaults. The disk pair is available then total, the memory pair is used then
// total, so with(8, 100, 95, 100) means 8% of the disk free and 95% of memory in use. All four
// share one type, so a swapped pair still compiles. A pair of zeros stands for an unknown figure
// and costs no points.
SystemInfo with(std::uint64_t disk_available, std::uint64_t disk_total, std::uint64_t memory_used, std::uint64_t memory_total) {
  SystemInfo info;
  info.disk_available = disk_available;
  info.disk_total = disk_total;
  info.memory_used = memory_used;
  info.memory_total = memory_total;
  return info;
}

// The score starts at 100 and each group takes off at most one cut. Free disk below 10% costs 40,
// below 20% costs 20, below 30% costs 8. Memory use above 92% costs 15, above 85% costs 6. Junk
// above 1e9 costs 5, above 5e9 costs 12, above 2e10 costs 20. A processor at 85% or more costs 15.
// Rows sit on both sides of these limits, so changing a comparison from strict to inclusive fails
// a row.
TEST(Health, RulesAtTheirThresholds) {
  using R = HealthReason;
  struct Case {
    const char* name;
    SystemInfo info;
    std::optional<std::uint64_t> junk;
    int score;
    // Compared as a whole vector, so order counts: disk, memory, processor, junk. The mildest cut
    // of the disk, memory and junk groups gives no reason; 29.99% free scores 92 with an empty
    // list.
    std::vector<HealthReason> reasons;
    // The default lets rows that are not about the processor stop after the reasons. This limit is
    // inclusive, unlike the one for memory: 85.0 costs 15 points, while memory at exactly 85%
    // costs nothing.
    std::optional<double> cpu = std::nullopt;
  };
  // Cuts from different groups add up. "The worst" is 100 - 40 - 15 - 20 = 25, and a full
  // processor brings it to 10; "fair" is 100 - 20 - 6 - 12 = 62. The "huge figures" row is about
  // half free and half used, so it must score 100; multiplying such values by 100 in 64 bits would
  // wrap round.
  const Case cases[] = {
      {"nothing known", with(0, 0, 0, 0), std::nullopt, 100, {}},
      {"9.99% free", with(999, 10000, 0, 0), std::nullopt, 60, {R::very_low_disk}},
      {"10% free exactly is not very low", with(10, 100, 0, 0), std::nullopt, 80, {R::low_disk}},
      {"19.99% free", with(1999, 10000, 0, 0), std::nullopt, 80, {R::low_disk}},
      {"20% free exactly", with(20, 100, 0, 0), std::nullopt, 92, {}},
      {"29.99% free", with(2999, 10000, 0, 0), std::nullopt, 92, {}},
      {"30% free exactly", with(30, 100, 0, 0), std::nullopt, 100, {}},
      {"ratio, not a rounded percentage", with(1099, 10000, 0, 0), std::nullopt, 80, {R::low_disk}},
      {"92% used exactly is not high", with(0, 0, 92, 100), std::nullopt, 94, {}},
      {"just above 92%", with(0, 0, 9201, 10000), std::nullopt, 85, {R::high_memory}},
      {"85% used exactly", with(0, 0, 85, 100), std::nullopt, 100, {}},
      {"just above 85%", with(0, 0, 8501, 10000), std::nullopt, 94, {}},
      {"junk null", with(0, 0, 0, 0), std::nullopt, 100, {}},
      {"junk 0", with(0, 0, 0, 0), 0, 100, {}},
      {"junk 1e9 exactly", with(0, 0, 0, 0), 1'000'000'000, 100, {}},
      {"junk just above 1e9", with(0, 0, 0, 0), 1'000'000'001, 95, {}},
      {"junk 5e9 exactly", with(0, 0, 0, 0), 5'000'000'000, 95, {}},
      {"junk just above 5e9", with(0, 0, 0, 0), 5'000'000'001, 88, {R::junk}},
      {"junk 2e10 exactly", with(0, 0, 0, 0), 20'000'000'000, 88, {R::junk}},
      {"junk just above 2e10", with(0, 0, 0, 0), 20'000'000'001, 80, {R::junk}},
      {"the worst", with(8, 100, 95, 100), 25'000'000'000, 25, {R::very_low_disk, R::high_memory, R::junk}},
      {"fair", with(15, 100, 90, 100), 6'000'000'000, 62, {R::low_disk, R::junk}},
      {"huge figures", with(1ULL << 62, 1ULL << 63, 1ULL << 63, ~0ULL), std::nullopt, 100, {}},
      {"processor not measured", with(0, 0, 0, 0), std::nullopt, 100, {}, std::nullopt},
      {"processor just under 85%", with(0, 0, 0, 0), std::nullopt, 100, {}, 84.9},
      {"processor at 85% is at its limit", with(0, 0, 0, 0), std::nullopt, 85, {R::high_cpu}, 85.0},
      {"processor full is not excellent", with(0, 0, 0, 0), std::nullopt, 85, {R::high_cpu}, 100.0},
      {"the worst with the processor full", with(8, 100, 95, 100), 25'000'000'000, 10,
       {R::very_low_disk, R::high_memory, R::high_cpu, R::junk}, 100.0},
  };
  for (const Case& c : cases) {
    const Health h = health(c.info, c.junk, c.cpu);
    EXPECT_EQ(h.score, c.score) << c.name;
    EXPECT_EQ(h.reasons, c.reasons) << c.name;
    // The expected status is derived from the expected score, so this row check ties health to
    // status_of; the bands themselves are pinned with literal values in StatusBands.
    EXPECT_EQ(h.status, status_of(c.score)) << c.name;
  }
  // Unknown junk and zero junk must give equal results in every compared field, so a caller
  // without a junk figure gets no penalty.
  EXPECT_EQ(health(with(0, 0, 0, 0), std::nullopt), health(with(0, 0, 0, 0), 0));
}

// Both edges of the inner bands are tested: 90 and up is excellent, 75 to 89 good, 60 to 74 fair,
// 40 to 59 attention, and 39 or less critical. The scores 25 and 10 are the totals of the two
// worst rows in the threshold table.
TEST(Health, StatusBands) {
  struct Case {
    int score;
    HealthStatus status;
  };
  for (const Case& c : {Case{100, HealthStatus::excellent}, Case{90, HealthStatus::excellent}, Case{89, HealthStatus::good},
                        Case{75, HealthStatus::good}, Case{74, HealthStatus::fair}, Case{60, HealthStatus::fair},
                        Case{59, HealthStatus::attention}, Case{40, HealthStatus::attention}, Case{39, HealthStatus::critical},
                        Case{25, HealthStatus::critical}, Case{10, HealthStatus::critical}}) {
    EXPECT_EQ(status_of(c.score), c.status) << c.score;
  }
}

// Pins the key order, the snake_case spelling of the enum values, and an empty reasons list
// written as [] rather than left out.
TEST(Health, JsonForm) {
  const Health h = health(with(8, 100, 95, 100), 25'000'000'000);
  EXPECT_EQ(json::compact(json::Value(h)), R"({"status":"critical","score":25,"reasons":["very_low_disk","high_memory","junk"]})");
  EXPECT_EQ(json::compact(json::Value(health(with(0, 0, 0, 0), std::nullopt))), R"({"status":"excellent","score":100,"reasons":[]})");
  EXPECT_EQ(json::compact(json::Value(health(with(0, 0, 0, 0), std::nullopt, 99.0))),
            R"({"status":"good","score":85,"reasons":["high_cpu"]})");
}

// In the DiskOf table the total serves as a label that tells which disk was chosen, so the
// available figure can stay at 0 there.
platform::Disk disk(std::string mount, std::uint64_t total, std::uint64_t available = 0) {
  return platform::Disk{"", std::move(mount), total, available, false};
}

// A mount matches when its components lead the home path, and the match with the most components
// wins. "/home/u/data" is longer than "/home" but lies below the home folder, so it loses;
// "/home/us" is a textual prefix of "/home/user" but not a whole component, so "/" wins.
TEST(DiskOf, LongestMountPointComponentWiseLaterWinsTies) {
  struct Case {
    const char* name;
    std::vector<platform::Disk> disks;
    const char* home;
    std::optional<std::uint64_t> chosen_total;
  };
  const Case cases[] = {
      {"root only", {disk("/", 1)}, "/home/u", 1},
      {"longest prefix", {disk("/", 1), disk("/home", 2), disk("/home/u/data", 3)}, "/home/u", 2},
      {"the home folder itself", {disk("/", 1), disk("/home/u", 2)}, "/home/u", 2},
      {"component-wise, not by text", {disk("/", 1), disk("/home/us", 2)}, "/home/user", 1},
      {"trailing separator on the mount", {disk("/", 1), disk("/home/", 2)}, "/home/u", 2},
      {"later of equally long", {disk("/home", 1), disk("/home", 2)}, "/home/u", 2},
      {"later of equally long, different text", {disk("/srv", 5), disk("/hom", 6), disk("/home", 7), disk("/homf", 8)}, "/home/u", 7},
      {"no match", {disk("/mnt", 1)}, "/home/u", std::nullopt},
      {"windows drive", {disk("C:\\", 1), disk("D:\\", 2)}, "C:\\Users\\u", 1},
      {"windows drive letter case", {disk("c:\\", 1)}, "C:\\Users\\u", 1},
      {"home on a volume not listed", {disk("D:\\", 2)}, "C:\\Users\\u", std::nullopt},
      {"empty list", {}, "/home/u", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = disk_of(c.disks, c.home);
    // Compares totals as optionals, so finding no disk is an expected result of its own and chosen
    // is not dereferenced when empty.
    EXPECT_EQ(chosen ? std::optional<std::uint64_t>(chosen->total) : std::nullopt, c.chosen_total) << c.name;
  }
}

class SystemSummary : public ::testing::Test {
 protected:
  // The opener is taken before the figures are filled in, and tests change fake_ again later, so
  // the fake has to be read at the time system_info runs. The brand is padded with blanks and a
  // tab to show trimming, and the eight equal entries become a core count of 8.
  SystemSummary() : use_(fake_.opener()) {
    fake_.os_name = "Debian GNU/Linux";
    fake_.os_version = "12";
    fake_.host_name = "box";
    fake_.uptime_secs = 3600;
    fake_.memory = platform::Memory{16000, 4000};
    fake_.processors = std::vector<platform::Processor>(8, platform::Processor{" \tAMD Ryzen 7  ", "AuthenticAMD"});
    fake_.disks = std::vector{disk("/", 1000, 100), disk("/home", 500, 250), disk("/media/usb", 64, 60)};
  }
  // Must stay declared before use_: members are built in this order and destroyed in reverse, so
  // the fake exists when its opener is taken and outlives use_.
  platform::FakeSystem fake_;
  platform::ScopedSystem use_;
};

// Memory used is derived as 16000 - 4000 = 12000. The disk figures are those of "/home", the
// longest mount leading to "/home/u", and not a sum over the three disks.
TEST_F(SystemSummary, GoldenJson) {
  const SystemInfo info = system_info(Env::make(Platform::linux, "/home/u", {}));
  EXPECT_EQ(json::compact(json::Value(info)),
            R"({"os_name":"Debian GNU/Linux","os_version":"12","host_name":"box","cpu_brand":"AMD Ryzen 7","cpu_cores":8,)"
            R"("memory_total":16000,"memory_used":12000,"disk_total":500,"disk_available":250,"uptime_secs":3600})");
}

// Each source fails on its own: the version "12" survives while its neighbours turn into empty
// text or 0. Errors do not reach the caller, and the keys stay in the JSON.
TEST_F(SystemSummary, UnreadableSourcesGiveEmptyAndZero) {
  fake_.os_name.reset();
  fake_.host_name.reset();
  fake_.uptime_secs.reset();
  fake_.processors.clear();
  fake_.disks = platform::OsError{5, platform::ErrorKind::other, "no disks"};
  fake_.memory = platform::OsError{5, platform::ErrorKind::other, "no memory"};
  const SystemInfo info = system_info(Env::make(Platform::linux, "/home/u", {}));
  EXPECT_EQ(json::compact(json::Value(info)),
            R"({"os_name":"","os_version":"12","host_name":"","cpu_brand":"","cpu_cores":0,)"
            R"("memory_total":0,"memory_used":0,"disk_total":0,"disk_available":0,"uptime_secs":0})");
}

// With more available than total, the unsigned 1000 - 5000 would wrap to an enormous number, so
// the result is held at 0.
TEST_F(SystemSummary, MemoryUsedSaturatesAtZero) {
  fake_.memory = platform::Memory{1000, 5000};
  EXPECT_EQ(system_info(Env::make(Platform::linux, "/home/u", {})).memory_used, 0u);
}

// Half the disk is free and 75% of memory is used, so neither costs points; 6e9 of junk takes 12,
// giving 88 and "good". The verdict equals health called without a processor figure.
TEST_F(SystemSummary, ReportCarriesTheSummaryAndItsVerdict) {
  const Env env = Env::make(Platform::linux, "/home/u", {});
  const SystemReport report = system_report(env, 6'000'000'000ULL);
  EXPECT_EQ(report.system, system_info(env));
  EXPECT_EQ(report.health, health(report.system, 6'000'000'000ULL));
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"system":{"os_name":"Debian GNU/Linux","os_version":"12","host_name":"box","cpu_brand":"AMD Ryzen 7",)"
            R"("cpu_cores":8,"memory_total":16000,"memory_used":12000,"disk_total":500,"disk_available":250,)"
            R"("uptime_secs":3600},"health":{"status":"good","score":88,"reasons":["junk"]}})");
}

// When opening the reader fails, even the values still set in the fixture, such as the version,
// are absent, and the result equals a default SystemInfo.
TEST_F(SystemSummary, NoReaderNoFigures) {
  fake_.open_error = platform::OsError{1, platform::ErrorKind::other, "closed"};
  EXPECT_EQ(system_info(Env::make(Platform::linux, "/home/u", {})), SystemInfo{});
}

}  // namespace
}  // namespace norvel::machine
