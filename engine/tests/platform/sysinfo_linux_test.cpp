// The system-information reader: usage figures from counters (over the fake), and the live Linux
// face read from fixture trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include "platform/sysinfo.h"
#include "platform/sysinfo_fake.h"
#include "platform/tools.h"
#include "text.h"
#include "sysinfo_tree.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

using Tree = testing::SystemTree;

// A failed open is recorded as a non-fatal failure and comes back as null, so each caller must
// ASSERT_TRUE the pointer before it reads through it.
std::unique_ptr<SystemSource> open_at(const Tree& tree) {
  auto source = open_live_system(tree.root());
  EXPECT_TRUE(source.ok()) << (source.ok() ? "" : source.error().message);
  return source ? std::move(*source) : nullptr;
}

// Builds one /proc/<pid>/stat line. The two times and the start are in clock ticks and rss is in
// pages, so expectations convert with kNanosPerTick and kPage. The parent is fixed at 1. comm goes
// in unescaped, so a test can put blanks and parentheses inside the name.
std::string stat_line(std::uint32_t pid, const std::string& comm, char state, std::uint64_t utime,
                      std::uint64_t stime, std::uint64_t start, std::int64_t rss) {
  // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  // cutime cstime priority nice threads itrealvalue starttime vsize rss ...
  return std::to_string(pid) + " (" + comm + ") " + state + " 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(utime) +
         " " + std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 " + std::to_string(rss) +
         " 0 0 0\n";
}

// Asked of the running machine rather than fixed, so the expected figures hold whatever tick rate
// and page size it has.
const long kTicks = sysconf(_SC_CLK_TCK);
// Whole-number division: at 100 ticks a second one tick is 10'000'000 ns.
const std::uint64_t kNanosPerTick = 1'000'000'000ULL / static_cast<std::uint64_t>(kTicks);
const std::uint64_t kPage = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

TEST(LinuxSystem, ReadsMemoryProcessorsAndCpuTimes) {
  Tree tree;
  // The first line adds up to 100+5+50+800+20+3+2 = 980 ticks. Taking off 800 idle and 20 iowait
  // leaves 160 busy. The cpu0 line has other figures (489 in all), so adding it in or reading it
  // instead would show.
  tree.file("/proc/stat", "cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 50 2 25 400 10 1 1 0 0 0\n");
  // MemFree and MemAvailable differ, so a reader that took the free figure for the available one
  // would fail. The kB here are units of 1024 bytes.
  tree.file("/proc/meminfo", "MemTotal:       16000 kB\nMemFree:         1000 kB\nMemAvailable:    6000 kB\n");
  // Processors 0 and 1 share physical id 0 and core id 0, so they are two threads of one core;
  // processor 2 has core id 1. That makes three processors on two cores.
  tree.file("/proc/cpuinfo",
            "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Core(TM) i7  \nphysical id\t: 0\ncore id\t\t: 0\n\n"
            "processor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Core(TM) i7  \nphysical id\t: 0\ncore id\t\t: 0\n\n"
            "processor\t: 2\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Core(TM) i7  \nphysical id\t: 0\ncore id\t\t: 1\n\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);

  auto memory = source->memory();
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(memory->total, 16000u * 1024);
  EXPECT_EQ(memory->available, 6000u * 1024);

  const auto processors = source->processors();
  ASSERT_EQ(processors.size(), 3u);
  EXPECT_EQ(processors[0].vendor_id, "GenuineIntel");
  EXPECT_EQ(processors[0].brand, " Intel(R) Core(TM) i7  ");  // the reader keeps the blanks
  EXPECT_EQ(source->physical_cores(), 2u);

  const auto times = source->cpu_times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->total, 980 * kNanosPerTick);
  EXPECT_EQ(times->busy, 160 * kNanosPerTick);  // idle and iowait are not busy
}

// An unknown core count must come back as nullopt, not as 0 or as the number of processors. The
// processors themselves are still counted, one for each entry, even without vendor or model lines.
TEST(LinuxSystem, CpuinfoWithoutCoreIdsCannotCountCores) {
  Tree tree;
  // An empty tree cannot be opened (see OpeningFailsWithoutProc), so even tests that have no
  // interest in CPU times place this file first.
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  tree.file("/proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 50\n\nprocessor\t: 1\nBogoMIPS\t: 50\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->processors().size(), 2u);
  EXPECT_EQ(source->physical_cores(), std::nullopt);
}

TEST(LinuxSystem, ProcessTableParsesNamesWithBlanksAndParentheses) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  // 7 ticks of utime and 3 of stime make the 10 ticks expected as cpu_time below; 500 is the start
  // and 100 the resident pages.
  tree.file("/proc/10/stat", stat_line(10, "bash", 'S', 7, 3, 500, 100));
  // The name holds a closing parenthesis of its own, so it ends at the last one on the line.
  // Stopping at the first would cut the name and shift the fields after it.
  tree.file("/proc/11/stat", stat_line(11, "Web Content (x)", 'R', 1, 1, 600, 50));
  tree.file("/proc/12/stat", stat_line(12, "gone", 'Z', 0, 0, 700, 0));
  // One unreadable entry must cost only itself: the call still succeeds and gives the other three.
  tree.file("/proc/13/stat", "garbage");
  // A folder in /proc whose name is not a number is no process and must not appear in the table.
  tree.folder("/proc/self");
  tree.link("/proc/10/exe", "/usr/bin/bash");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  auto table = source->processes();
  ASSERT_TRUE(table.ok());
  // Keyed by pid, so the checks do not depend on the order in which the folders are listed.
  std::map<std::uint32_t, ProcessReading> by_pid;
  for (auto& p : *table) by_pid[p.pid] = p;
  // Checked before the lookups because operator[] on a map adds an empty reading for a pid that is
  // absent.
  ASSERT_EQ(by_pid.size(), 3u);  // the unparsable entry is left out
  EXPECT_EQ(by_pid[10].name, "bash");
  EXPECT_EQ(by_pid[10].cpu_time, 10 * kNanosPerTick);
  EXPECT_EQ(by_pid[10].memory, 100 * kPage);
  // The start stays in raw ticks: it serves to tell processes apart, not as a time of day.
  EXPECT_EQ(by_pid[10].start_key, 500u);
  EXPECT_EQ(by_pid[10].status, ProcessStatus::sleep);
  EXPECT_EQ(by_pid[10].parent, 1u);
  EXPECT_EQ(by_pid[11].name, "Web Content (x)");
  EXPECT_EQ(by_pid[11].status, ProcessStatus::run);
  EXPECT_EQ(by_pid[12].status, ProcessStatus::zombie);
  // The path is the link's own text, without the tree's root in front; the target is not placed in
  // the tree. Process 11 has no link, which gives nullopt rather than an error.
  EXPECT_EQ(source->executable(10), fs::path("/usr/bin/bash"));
  EXPECT_EQ(source->executable(11), std::nullopt);
}

// Linux keeps at most 15 bytes of a command name, and both names here are exactly that long, so
// either may have been cut. The executable's file name replaces the short one only when it begins
// with it.
TEST(LinuxSystem, CutCommandNamesAreWidenedFromTheExecutable) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  tree.file("/proc/20/stat", stat_line(20, "gnome-terminal-", 'S', 0, 0, 1, 1));
  tree.link("/proc/20/exe", "/usr/libexec/gnome-terminal-server");
  tree.file("/proc/21/stat", stat_line(21, "abcdefghijklmno", 'S', 0, 0, 1, 1));
  tree.link("/proc/21/exe", "/usr/bin/other");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  auto table = source->processes();
  ASSERT_TRUE(table.ok());
  std::map<std::uint32_t, std::string> names;
  for (auto& p : *table) names[p.pid] = p.name;
  EXPECT_EQ(names[20], "gnome-terminal-server");
  EXPECT_EQ(names[21], "abcdefghijklmno");  // the executable does not continue the name
}

// Two heading lines come first. After the colon, the first figure is the bytes received and the
// ninth the bytes sent. The wlp2s0 line has no blank after its colon, so splitting on blanks alone
// would join the name to the first figure.
TEST(LinuxSystem, NetworkCountersSkipLoopback) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  tree.file("/proc/net/dev",
            "Inter-|   Receive                                                |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
            "    lo:  5000      10    0    0    0     0          0         0     5000      10    0    0    0     0       0          0\n"
            "  eth0: 123456     100    0    0    0     0          0         0    654321     90    0    0    0     0       0          0\n"
            "wlp2s0:1 2 0 0 0 0 0 0 3 4 0 0 0 0 0 0\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  auto counters = source->network_counters();
  ASSERT_TRUE(counters.ok());
  ASSERT_EQ(counters->size(), 2u);
  EXPECT_EQ((*counters)[0].name, "eth0");
  EXPECT_EQ((*counters)[0].received, 123456u);
  EXPECT_EQ((*counters)[0].transmitted, 654321u);
  EXPECT_EQ((*counters)[1].name, "wlp2s0");
  EXPECT_EQ((*counters)[1].received, 1u);
  EXPECT_EQ((*counters)[1].transmitted, 3u);
}

// Follows a mount line to its disk: the mount point is unescaped and measured, the partition is
// traced to its whole disk under /sys/block for the removable flag, and the label comes from
// /dev/disk/by-label.
TEST(LinuxSystem, DisksFromMountsWithLabelsAndRemovableFlags) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  // Seven mounts go in and four disks come out, in the order of the lines. The sysfs line drops
  // out even though /sys exists in the tree. The \040 is an octal escape for a blank.
  tree.file("/proc/mounts",
            "sysfs /sys sysfs rw 0 0\n"
            "/dev/nvme0n1p2 / ext4 rw 0 0\n"
            "/dev/loop3 /snap/core squashfs ro 0 0\n"
            "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
            "/dev/mmcblk0p1 /media/card vfat rw 0 0\n"
            "/dev/sdc1 /media/usbdisk ext4 rw 0 0\n"
            "/dev/sda1 /gone ext4 rw 0 0\n");
  // Placed under the unescaped name: measuring the volume works only if the reader has turned \040
  // back into a blank.
  tree.folder("/media/u/MY STICK");
  tree.folder("/media/card");
  tree.folder("/media/usbdisk");
  tree.folder("/sys/block/nvme0n1");
  tree.file("/sys/block/nvme0n1/removable", "0\n");
  // The flag belongs to the whole disk, so sdb1 must lead to sdb, while nvme0n1p2 and mmcblk0p1
  // lose the p as well as the number.
  tree.file("/sys/block/sdb/removable", "1\n");
  tree.file("/sys/block/mmcblk0/removable", "0\n");
  tree.folder("/sys/devices/pci0000:00/usb2/2-1/block/sdc");
  tree.file("/sys/devices/pci0000:00/usb2/2-1/block/sdc/removable", "0\n");
  // sdc reports 0 in its own removable file and counts as removable only through the usb2 part of
  // the path this link leads to. Reading the flag alone would call it fixed.
  tree.link("/sys/block/sdc", "../devices/pci0000:00/usb2/2-1/block/sdc");
  // A label escapes its blank as \x20, unlike the \040 of the mounts file. The target sdb1 is not
  // placed in the tree, so the link leads to no existing file.
  tree.link("/dev/disk/by-label/MY\\x20STICK", "../../sdb1");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  auto disks = source->disks();
  ASSERT_TRUE(disks.ok());
  // /gone has no folder, so statvfs fails and it is left out.
  ASSERT_EQ(disks->size(), 4u);
  EXPECT_EQ((*disks)[0].mount_point, "/");
  EXPECT_FALSE((*disks)[0].removable);
  // The size comes from the real file system that holds the temporary folder, so no exact figure
  // can be expected.
  EXPECT_GT((*disks)[0].total, 0u);
  EXPECT_EQ((*disks)[1].mount_point, "/media/u/MY STICK");
  EXPECT_EQ((*disks)[1].name, "MY STICK");
  EXPECT_TRUE((*disks)[1].removable);
  EXPECT_EQ((*disks)[2].mount_point, "/media/card");
  EXPECT_FALSE((*disks)[2].removable);
  EXPECT_EQ((*disks)[2].name, "");
  EXPECT_EQ((*disks)[3].mount_point, "/media/usbdisk");
  EXPECT_TRUE((*disks)[3].removable);  // on a USB bus
}

TEST(LinuxSystem, OsReleaseHostNameAndUptime) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  // Three forms of quoting: double quotes, single quotes, and escaped double quotes inside a
  // double-quoted value. The quotes around a value are dropped, the escaped ones are kept without
  // their backslash.
  tree.file("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nPRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12\"\n");
  tree.file("/proc/sys/kernel/hostname", "box\n");
  // Only the first figure is the uptime. Its fraction is cut off, not rounded: 12345.67 gives
  // 12345.
  tree.file("/proc/uptime", "12345.67 99999.00\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->os_name(), "Debian GNU/Linux");
  EXPECT_EQ(source->os_version(), "12");
  EXPECT_EQ(source->long_os_name(), "Debian \"GNU\"/Linux 12");
  EXPECT_EQ(source->host_name(), "box");
  EXPECT_EQ(source->uptime_secs(), 12345u);
}

// Absence takes three forms that callers must tell apart: memory, network counters and disks
// return an error, processors an empty list, and the remaining calls here nullopt.
TEST(LinuxSystem, MissingFilesGiveNothing) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->memory().ok());
  EXPECT_TRUE(source->processors().empty());
  EXPECT_FALSE(source->network_counters().ok());
  EXPECT_FALSE(source->disks().ok());
  EXPECT_EQ(source->os_name(), std::nullopt);
  EXPECT_EQ(source->host_name(), std::nullopt);
  EXPECT_EQ(source->uptime_secs(), std::nullopt);
  EXPECT_EQ(source->battery(), std::nullopt);
}

TEST(LinuxSystem, OpeningFailsWithoutProc) {
  Tree tree;
  // Calls the opener directly, since open_at would record the expected failure as a failure of the
  // test.
  auto source = open_live_system(tree.root());
  ASSERT_FALSE(source.ok());
  EXPECT_NE(source.error().message.find("system information is not readable"), std::string::npos);
}

TEST(LinuxSystem, BatteryFromPowerSupply) {
  // An empty capacity, status or scope means that the file is not written at all; type is written
  // for each supply.
  struct Supply {
    std::string name, type, capacity, status, scope;
  };
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    std::optional<Battery> expected;
  };
  // Only the status "Charging" sets the flag, so a full battery on mains gives false. A scope of
  // "Device" marks the battery of a peripheral. A battery without a capacity gives no result
  // rather than 0 %.
  const Case cases[] = {
      {"no supplies", {}, std::nullopt},
      {"mains only", {{"AC", "Mains", "", "", ""}}, std::nullopt},
      {"discharging", {{"AC", "Mains", "", "", ""}, {"BAT0", "Battery", "80", "Discharging", ""}}, Battery{80, false}},
      {"charging", {{"BAT0", "Battery", "41", "Charging", ""}}, Battery{41, true}},
      {"full is not charging", {{"BAT0", "Battery", "100", "Full", ""}}, Battery{100, false}},
      {"a mouse is not the system battery", {{"hidpp_battery_0", "Battery", "50", "Discharging", "Device"}}, std::nullopt},
      {"capacity above 100 is capped", {{"BAT0", "Battery", "104", "Charging", ""}}, Battery{100, true}},
      {"no capacity reading", {{"BAT0", "Battery", "", "Charging", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so supplies from one case cannot leak into the next.
    Tree tree;
    tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
    tree.folder("/sys/class/power_supply");
    for (const Supply& s : c.supplies) {
      const std::string base = "/sys/class/power_supply/" + s.name + "/";
      tree.file(base + "type", s.type + "\n");
      if (!s.capacity.empty()) tree.file(base + "capacity", s.capacity + "\n");
      if (!s.status.empty()) tree.file(base + "status", s.status + "\n");
      if (!s.scope.empty()) tree.file(base + "scope", s.scope + "\n");
    }
    auto source = open_at(tree);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->battery(), c.expected) << c.name;
  }
}

// No capacity files here, so the figure must come from the energy sums. The batteries stand at 10
// % and 100 %; averaging those would give 55, while weighting by size gives 40.
TEST(LinuxSystem, TwoBatteriesCombineByEnergy) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  for (const auto& [name, now, full] : {std::tuple{"BAT0", 10, 100}, std::tuple{"BAT1", 50, 50}}) {
    const std::string base = std::string("/sys/class/power_supply/") + name + "/";
    tree.file(base + "type", "Battery\n");
    tree.file(base + "energy_now", std::to_string(now) + "\n");
    tree.file(base + "energy_full", std::to_string(full) + "\n");
    tree.file(base + "status", "Discharging\n");
  }
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->battery(), (Battery{40, false}));  // 60 of 150
}

TEST(DiskSpace, AvailableIsWhatTheUserMayFillNotEveryFreeBlock) {
  struct Case {
    const char* name;
    VolumeBlocks blocks;
    std::uint64_t total, available;
  };
  // The blocks are the block size, then the counts of blocks in all, free, and open to the user.
  // In the first case 250 x 4096 = 1'024'000 is available; the 300 free blocks would give
  // 1'228'800. The fourth case caps 20 claimed blocks at the 10 that exist.
  const Case cases[] = {
      {"ext4's 5 % kept for root", {4096, 1000, 300, 250}, 4'096'000, 1'024'000},
      {"a disk full for the user, free for root", {4096, 1000, 50, 0}, 4'096'000, 0},
      {"nothing kept back", {1024, 10, 7, 7}, 10'240, 7'168},
      {"a file system that says more available than it has", {512, 10, 20, 20}, 5'120, 5'120},
      {"no figures", {0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk;
    set_space(disk, c.blocks);
    EXPECT_EQ(disk.total, c.total);
    EXPECT_EQ(disk.available, c.available);
  }
}

// The figure df shows for the volume holding `path`, in bytes.
std::optional<std::uint64_t> df_available(const fs::path& path) {
  // With these options df prints a heading line and then the bare figure in bytes, so nothing has
  // to be scaled.
  const auto out = tool_text("df", {"--output=avail", "-B1", path.string()});
  if (!out) return std::nullopt;
  std::string_view text = *out;
  const std::size_t line = text.find('\n');
  if (line == std::string_view::npos) return std::nullopt;
  const std::string_view figure = trim_ascii(text.substr(line + 1));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(figure.data(), figure.data() + figure.size(), value);
  // The whole text must be a number: trailing characters such as a unit, or a value too large for
  // 64 bits, give nullopt instead of a wrong figure.
  if (error != std::errc() || end != figure.data() + figure.size()) return std::nullopt;
  return value;
}

TEST(LinuxSystem, AvailableSpaceAgreesWithDf) {
  Tree tree;
  tree.file("/proc/stat", "cpu 1 1 1 1 1 1 1 1\n");
  // The mount point "/" stands for the tree's root, so the reader measures the volume of the
  // temporary folder, the same one that df is asked about below.
  tree.file("/proc/mounts", "/dev/vdq1 / ext4 rw 0 0\n");
  auto source = open_at(tree);
  ASSERT_TRUE(source);
  auto disks = source->disks();
  ASSERT_TRUE(disks.ok());
  ASSERT_EQ(disks->size(), 1u);
  const auto df = df_available(tree.root());
  ASSERT_TRUE(df) << "df gave no figure";
  // Other programs write on this volume between the two readings; a hundredth of the volume is
  // far less than what a file system keeps back for root (5 % on ext4), and far more than they write.
  const std::uint64_t slack = (*disks)[0].total / 100;
  const std::uint64_t ours = (*disks)[0].available;
  // The slack is added to one side in each check, never subtracted, because the figures are
  // unsigned and a nearly full volume would wrap to a huge number.
  EXPECT_LE(ours, *df + slack) << "ours " << ours << ", df " << *df;
  EXPECT_GE(ours + slack, *df) << "ours " << ours << ", df " << *df;
}

TEST(LinuxSystem, TheLiveSystemReadsForReal) {
  auto source = open_live_system();
  ASSERT_TRUE(source.ok());
  auto memory = (*source)->memory();
  ASSERT_TRUE(memory.ok());
  EXPECT_GT(memory->total, 0u);
  EXPECT_FALSE((*source)->processors().empty());
  auto table = (*source)->processes();
  ASSERT_TRUE(table.ok());
  // The test's own process is certainly running, so its pid can be looked for without knowing what
  // else runs on the machine.
  const auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(std::any_of(table->begin(), table->end(), [&](const ProcessReading& p) { return p.pid == self; }));
  auto disks = (*source)->disks();
  ASSERT_TRUE(disks.ok());
  EXPECT_TRUE(std::any_of(disks->begin(), disks->end(), [](const Disk& d) { return d.mount_point == "/"; }));
}

// --- The reader over the fake ---

std::unique_ptr<SystemSource> open_fake(FakeSystem& fake) {
  // The source keeps reading from the fake, which is how tests change the figures between
  // refreshes. The fake must therefore outlive the reader, so tests declare it first.
  auto source = fake.opener()();
  return std::move(source.value());
}

// A process is recognised between refreshes by pid and start together. The default start of 1 lets
// a test repeat a pid and have it count as the same process.
ProcessReading process(std::uint32_t pid, std::string name, std::uint64_t cpu_time, std::uint64_t memory = 0,
                       std::uint64_t start = 1) {
  ProcessReading p;
  p.pid = pid;
  p.name = std::move(name);
  p.cpu_time = cpu_time;
  p.memory = memory;
  p.start_key = start;
  return p;
}

TEST(SystemReader, CpuUsageIsTheBusyShareSinceThePreviousRefresh) {
  FakeSystem fake;
  fake.cpu_times = CpuTimes{100, 400};
  SystemReader reader(open_fake(fake));
  reader.refresh_cpu_usage();
  EXPECT_FLOAT_EQ(reader.cpu_usage(), 25.0f);  // since boot
  // CpuTimes holds busy, then total. Since the last refresh 50 of 100 were busy, which is 50 %;
  // the figures since boot would give 150 of 500, or 30 %.
  fake.cpu_times = CpuTimes{150, 500};
  reader.refresh_cpu_usage();
  EXPECT_FLOAT_EQ(reader.cpu_usage(), 50.0f);
  reader.refresh_cpu_usage();  // no time passed: the figure stays
  EXPECT_FLOAT_EQ(reader.cpu_usage(), 50.0f);
  fake.cpu_times = CpuTimes{10, 20};  // counters went back: no wrap-around to a huge share
  reader.refresh_cpu_usage();
  EXPECT_FLOAT_EQ(reader.cpu_usage(), 50.0f);
  // The reading that went back became the new baseline: 10 busy of 40 passed is 25 %. Had the old
  // baseline of 500 stayed, the total would still seem to run backwards.
  fake.cpu_times = CpuTimes{20, 60};
  reader.refresh_cpu_usage();
  EXPECT_FLOAT_EQ(reader.cpu_usage(), 25.0f);
}

TEST(SystemReader, ProcessesGetTheirShareOfOneProcessor) {
  FakeSystem fake;
  fake.processors.resize(4);
  fake.cpu_times = CpuTimes{0, 0};
  fake.processes = std::vector{process(1, "a", 0), process(2, "b", 1000), process(3, "gone", 0)};
  fake.executables[1] = "/bin/a";
  SystemReader reader(open_fake(fake));
  // Comes before the processes because their share is worked out per processor and needs the
  // processor count.
  reader.refresh_processors();
  reader.refresh_processes();
  ASSERT_EQ(reader.processes().size(), 3u);
  EXPECT_EQ(reader.processes()[0].cpu_percent, 0.0f);  // no baseline yet
  EXPECT_EQ(reader.processes()[0].executable, fs::path("/bin/a"));

  // 4 processors x 1000 ns passed: 1000 ns per processor.
  fake.cpu_times = CpuTimes{0, 4000};
  // Listed out of pid order on purpose, as the table must come out sorted by pid. Process 1 used
  // 1000 ns of the 1000 per processor, or 100 %, and process 2 used 500, or 50 %.
  fake.processes = std::vector{process(2, "b", 1500), process(1, "a", 1000), process(4, "new", 9000),
                               process(5, "reused", 3000, 0, 2)};
  reader.refresh_processes();
  const auto& table = reader.processes();
  ASSERT_EQ(table.size(), 4u);  // pid 3 ended and is dropped
  EXPECT_EQ(table[0].pid, 1u);
  EXPECT_FLOAT_EQ(table[0].cpu_percent, 100.0f);
  EXPECT_EQ(table[0].executable, fs::path("/bin/a"));  // kept from the first sight
  EXPECT_FLOAT_EQ(table[1].cpu_percent, 50.0f);
  EXPECT_EQ(table[2].pid, 4u);
  EXPECT_EQ(table[2].cpu_percent, 0.0f);  // new: no baseline

  // A process whose time went back (a reused pid with the same start) counts 0, never wraps.
  fake.cpu_times = CpuTimes{0, 8000};
  // Again 1000 ns passed per processor. Process 2 used 8000, which would be 800 %, more than four
  // processors can give.
  fake.processes = std::vector{process(1, "a", 10), process(2, "b", 1500 + 8000)};
  reader.refresh_processes();
  ASSERT_EQ(reader.processes().size(), 2u);
  EXPECT_EQ(reader.processes()[0].cpu_percent, 0.0f);
  EXPECT_FLOAT_EQ(reader.processes()[1].cpu_percent, 400.0f);  // capped at every processor
}

// The pid stays 7 but the start moves from 100 to 200. Matching by pid alone would charge the new
// process 900 of 1000 ns, or 90 %, and keep the old executable path.
TEST(SystemReader, AProcessWithAReusedPidStartsAfresh) {
  FakeSystem fake;
  fake.processors.resize(1);
  fake.cpu_times = CpuTimes{0, 0};
  fake.processes = std::vector{process(7, "old", 0, 0, 100)};
  fake.executables[7] = "/bin/old";
  SystemReader reader(open_fake(fake));
  reader.refresh_processors();
  reader.refresh_processes();
  fake.cpu_times = CpuTimes{0, 1000};
  fake.processes = std::vector{process(7, "new", 900, 0, 200)};
  fake.executables[7] = "/bin/new";
  reader.refresh_processes();
  ASSERT_EQ(reader.processes().size(), 1u);
  EXPECT_EQ(reader.processes()[0].cpu_percent, 0.0f);
  EXPECT_EQ(reader.processes()[0].executable, fs::path("/bin/new"));
}

TEST(SystemReader, NetworkDeltasSaturateAndNewInterfacesStartAtZero) {
  FakeSystem fake;
  fake.networks = std::vector{InterfaceCounters{"eth0", 1000, 500}};
  SystemReader reader(open_fake(fake));
  ASSERT_TRUE(reader.refresh_networks().ok());
  EXPECT_EQ(reader.networks()[0].received, 0u);
  // The two directions are handled apart: received fell from 1000 to 100 and gives 0, while
  // transmitted still gives 800 - 500 = 300. wlan0 starts at 0, since its 7000 were counted before
  // it was first seen.
  fake.networks = std::vector{InterfaceCounters{"eth0", 100, 800}, InterfaceCounters{"wlan0", 7000, 7000}};
  ASSERT_TRUE(reader.refresh_networks().ok());
  ASSERT_EQ(reader.networks().size(), 2u);
  EXPECT_EQ(reader.networks()[0].received, 0u);  // reset counter
  EXPECT_EQ(reader.networks()[0].transmitted, 300u);
  EXPECT_EQ(reader.networks()[1].received, 0u);
  fake.networks = std::vector{InterfaceCounters{"wlan0", 7100, 7000}};
  ASSERT_TRUE(reader.refresh_networks().ok());
  ASSERT_EQ(reader.networks().size(), 1u);  // eth0 is gone
  EXPECT_EQ(reader.networks()[0].received, 100u);
  fake.networks = OsError{0, ErrorKind::other, "no interfaces"};
  EXPECT_FALSE(reader.refresh_networks().ok());
}

TEST(PowerStatus, MapsOntoPercentAndCharging) {
  struct Case {
    std::uint8_t flag, percent;
    std::optional<Battery> expected;
  };
  // The flag is a set of bits, with 8 for charging, so 255 contains that bit and must still give
  // nothing. In the last case 101 is out of range and is refused, unlike the capacity of 104 in
  // the Linux battery test, which is capped.
  const Case cases[] = {
      {128, 50, std::nullopt},  // no system battery
      {255, 50, std::nullopt},  // unknown
      {1, 255, std::nullopt},   // unknown percentage
      {8, 100, Battery{100, true}},
      {1, 80, Battery{80, false}},
      {9, 101, std::nullopt},
  };
  for (const Case& c : cases) {
    // The casts make the two values print as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(battery_from_power_status(c.flag, c.percent), c.expected) << int(c.flag) << " " << int(c.percent);
  }
}

}  // namespace
}  // namespace norvel::platform
