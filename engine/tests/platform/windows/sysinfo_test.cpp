// The Windows face of the system-information reader under Wine: memory, processors, CPU times,
// the process table with this program in it, network counters, fixed disks, the system's names
// and the battery as GetSystemPowerStatus describes it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "text.h"
#include "wine.h"

namespace norvel {
namespace {

using platform::SystemSource;

// Returns null when the source cannot be opened, after recording a failure that does not stop the
// test. A fatal ASSERT needs a function returning void, so the tests check the pointer themselves
// before they use it.
std::unique_ptr<SystemSource> live_source() {
  auto opened = platform::open_live_system();
  EXPECT_TRUE(opened.ok());
  return opened.ok() ? std::move(opened.value()) : nullptr;
}

TEST(SystemInfo, MemoryAndProcessors) {
  auto source = live_source();
  ASSERT_TRUE(source);
  auto memory = source->memory();
  ASSERT_TRUE(memory.ok()) << memory.error().message;
  // 64 << 20 is 67,108,864 bytes, or 64 MiB. The bound also catches a wrong unit: 16 GiB given in
  // KiB would be 16,777,216 and fail.
  EXPECT_GT(memory->total, 64ull << 20);
  EXPECT_LE(memory->available, memory->total);
  EXPECT_GT(memory->available, 0u);

  auto processors = source->processors();
  // A Windows processor group holds at most 64 logical processors. Counting over all groups keeps
  // the expected number right on larger machines.
  EXPECT_EQ(processors.size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  ASSERT_FALSE(processors.empty());
  auto cores = source->physical_cores();
  // The core count is optional, and its absence passes. When present it lies between one and the
  // number of logical processors, since a core with several threads counts once.
  if (cores) {
    EXPECT_GE(*cores, 1u);
    EXPECT_LE(*cores, processors.size());
  }
}

TEST(SystemInfo, CpuTimesGrowAndBusyNeverExceedsTotal) {
  auto source = live_source();
  ASSERT_TRUE(source);
  auto first = source->cpu_times();
  ASSERT_TRUE(first.has_value());
  volatile unsigned spin = 0;
  // The volatile variable keeps the compiler from dropping the loop, so the processor really is
  // busy between the two samples. The unsigned sum may wrap, which is well defined.
  for (unsigned i = 0; i < 50'000'000; ++i) spin = spin + i;
  Sleep(50);
  auto second = source->cpu_times();
  ASSERT_TRUE(second.has_value());
  EXPECT_LE(first->busy, first->total);
  EXPECT_LE(second->busy, second->total);
  // Equality is allowed because the counters advance in clock steps; only a total that runs
  // backwards fails.
  EXPECT_GE(second->total, first->total);

  platform::SystemReader reader(live_source());
  // Usage describes a span of time, so it takes two refreshes with a pause between them. The load
  // of the machine is unknown, which leaves only the range of 0 to 100 to check.
  reader.refresh_cpu_usage();
  Sleep(50);
  reader.refresh_cpu_usage();
  EXPECT_GE(reader.cpu_usage(), 0.0f);
  EXPECT_LE(reader.cpu_usage(), 100.0f);
}

TEST(SystemInfo, ProcessTableHoldsThisProgram) {
  auto source = live_source();
  ASSERT_TRUE(source);
  volatile unsigned spin = 0;
  // Process times advance in coarse clock steps. Without this work a test started a moment ago
  // could still show a CPU time of zero and fail the check below.
  for (unsigned i = 0; i < 50'000'000; ++i) spin = spin + i;
  auto table = source->processes();
  ASSERT_TRUE(table.ok()) << table.error().message;
  const DWORD self = GetCurrentProcessId();
  auto me = std::find_if(table->begin(), table->end(), [&](const auto& p) { return p.pid == self; });
  ASSERT_NE(me, table->end());
  // This and the path check below depend on the name of the test executable, so renaming the build
  // target means changing both. Lowercasing makes the comparison ignore how the system spells the
  // case.
  EXPECT_EQ(ascii_lower(me->name), "norvel_win_sysinfo.exe");
  EXPECT_GT(me->memory, 0u);
  EXPECT_GT(me->cpu_time, 0u);
  EXPECT_NE(me->start_key, 0u);
  auto executable = source->executable(self);
  ASSERT_TRUE(executable.has_value());
  EXPECT_EQ(ascii_lower(platform::path_to_utf8(executable->filename())), "norvel_win_sysinfo.exe");
  EXPECT_FALSE(source->executable(0xFFFFFFF0u).has_value()) << "no such process";
}

TEST(SystemInfo, FixedDisksWithSizes) {
  auto source = live_source();
  ASSERT_TRUE(source);
  auto disks = source->disks();
  ASSERT_TRUE(disks.ok()) << disks.error().message;
  // The mount point is expected with its trailing backslash, and the drive letter may come in
  // either case. The test needs a fixed drive C.
  auto c = std::find_if(disks->begin(), disks->end(), [](const auto& d) { return ascii_lower(d.mount_point) == "c:\\"; });
  ASSERT_NE(c, disks->end());
  EXPECT_GT(c->total, 0u);
  EXPECT_LE(c->available, c->total);
  EXPECT_FALSE(c->removable);
  EXPECT_TRUE(source->network_counters().ok());
}

TEST(SystemInfo, NamesVersionHostAndUptime) {
  auto source = live_source();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->os_name(), std::optional<std::string>("Windows"));
  auto version = source->os_version();
  ASSERT_TRUE(version.has_value());
  // regex_match must cover the whole string: "10 (19045)" passes, while "10.0 (19045)" fails
  // because of the dot.
  EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+ \(\d+\))"))) << *version;
  auto long_name = source->long_os_name();
  ASSERT_TRUE(long_name.has_value());
  EXPECT_NE(long_name->find("Windows"), std::string::npos) << *long_name;
  auto host = source->host_name();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
  auto uptime = source->uptime_secs();
  ASSERT_TRUE(uptime.has_value());
}

// The power status: GetSystemPowerStatus works, and the battery is the one its flag and
// percentage describe.
TEST(PowerStatus, BatteryIsWhatTheSystemPowerStatusDescribes) {
  SYSTEM_POWER_STATUS status{};
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  // 0 means running on battery, 1 means on mains power, and 255 means the state is unknown.
  EXPECT_TRUE(status.ACLineStatus == 0 || status.ACLineStatus == 1 || status.ACLineStatus == 255);
  auto source = live_source();
  ASSERT_TRUE(source);
  const auto battery = source->battery();
  // The raw flag and percentage go through the same conversion function, so the test holds on
  // machines with and without a battery.
  EXPECT_EQ(battery, platform::battery_from_power_status(status.BatteryFlag, status.BatteryLifePercent));
  if (battery) {
    EXPECT_LE(battery->percent, 100);
    EXPECT_EQ((status.BatteryFlag & 0x80), 0);
  } else {
    // Bit 0x80 of the flag means there is no system battery, and a percentage of 255 means
    // unknown. A flag of 128, or a percentage of 255 with any flag, therefore explains an empty
    // result; a flag of 1 with 80 percent does not.
    EXPECT_TRUE((status.BatteryFlag & 0x80) != 0 || status.BatteryLifePercent > 100);
  }
}

}  // namespace
}  // namespace norvel
