// The live sampler over the fake reader: grouping of processes into applications, the top lists,
// rates and their minimum period, battery and devices, the failure rules and the JSON form.
#include "machine/live.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake.h"
#include "platform/storage.h"
#include "platform/sysinfo_fake.h"

namespace norvel::machine {
namespace {

using namespace std::chrono_literals;

// Two kinds of input run through these tests. The grouping and device tests pass hand-made rows
// straight to group_applications and devices, while the sampler tests install a fake system and a
// fake operating system and drive one Sampler with a clock that moves only when a test moves it.
// The sampler carries its counters from one call to the next, so the order matters: sample once
// for a baseline, advance the clock, change the fake's values, then sample again. With the clock
// and the counters both chosen by hand, each expected rate and percentage can be worked out on
// paper.
platform::ProcessUsage usage(std::string name, float cpu = 0, std::uint64_t memory = 0) {
  platform::ProcessUsage p;
  p.name = std::move(name);
  p.cpu_percent = cpu;
  p.memory = memory;
  return p;
}

// Keeps the order of the input, so a comparison with the expected list also checks where each
// application first appeared.
std::vector<std::pair<std::string, std::uint64_t>> names_and_counts(const std::vector<AppUsage>& apps) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const AppUsage& app : apps) out.emplace_back(app.name, app.processes);
  return out;
}

TEST(GroupApplications, NamesFoldAndExeIsCutOnce) {
  // Only a lower-case ".exe" is cut, and only once, before names are compared without regard to
  // case. So "setup.EXE" keeps its ending and stands alone, "setup.exe" joins "SETUP" for a count
  // of 2, and "a.exe.exe" becomes "a.exe". Rows named "Idle", "System Idle Process", "" and ".exe"
  // (empty once cut) are dropped, but lower-case "idle" is an ordinary application.
  const std::vector<platform::ProcessUsage> table = {
      usage("chrome.exe"), usage("Chrome.exe"), usage("chrome.exe"), usage("chrome.exe"),
      usage("setup.EXE"),  usage("setup.exe"),  usage("a.exe.exe"),  usage(".exe"),
      usage("Idle"),       usage("System Idle Process"), usage("idle"), usage("System"),
      usage(""),           usage("SETUP"),
  };
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"chrome", 4}, {"setup.EXE", 1}, {"setup", 2}, {"a.exe", 1}, {"idle", 1}, {"System", 1}};
  EXPECT_EQ(names_and_counts(group_applications(table, 1)), expected);
}

TEST(GroupApplications, TheFirstProcessNamesTheApplication) {
  // Folding serves only the comparison. The name shown is the first row's spelling after the cut,
  // so swapping these two rows would give "chrome".
  const auto apps = group_applications({usage("Chrome.exe"), usage("chrome.exe")}, 1);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Chrome");
}

TEST(GroupApplications, CpuIsAShareOfTheWholeMachine) {
  // The processes give 400 + 100 = 500 % of one processor, and over 8 processors that is 62.5 %.
  // Memory is a plain sum, 10 + 5.
  const auto apps = group_applications({usage("build", 400, 10), usage("build", 100, 5)}, 8);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_FLOAT_EQ(apps[0].cpu_percent, 62.5f);
  EXPECT_EQ(apps[0].memory, 15u);
  EXPECT_FLOAT_EQ(group_applications({usage("x", 80)}, 0)[0].cpu_percent, 80.0f);  // no processors: divisor 1
}

TEST(GroupApplications, NonAsciiNamesFoldWithFullCaseMapping) {
  // É and é take two bytes each in UTF-8, so lower-casing only the ASCII letters would leave two
  // groups here.
  const auto apps = group_applications({usage("ÉDITEUR"), usage("éditeur.exe")}, 1);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].processes, 2u);
}

// A table row with its place in the process tree, for the tests where the line of parents decides
// the name.
platform::ProcessUsage child(std::uint32_t pid, std::uint32_t parent, std::string name, std::uint64_t memory = 0) {
  platform::ProcessUsage p = usage(std::move(name), 0, memory);
  p.pid = pid;
  p.parent = parent;
  return p;
}

TEST(GroupApplications, TheProgramsOwnWebViewProcessesAreListedAsItsPages) {
  // With 100 as the program's own pid, a web view counts as its page when its chain of parents
  // reaches 100. Row 103 gets there through 110, which stands later in the table, so the parents
  // have to be found by pid and not by position. Rows 300 and 301 are each other's parent: the
  // walk up must end there instead of circling for ever.
  const std::vector<platform::ProcessUsage> table = {
      child(1, 0, "systemd"),
      child(100, 1, "norvel", 60),
      child(101, 100, "WebKitWebProcess", 150),
      child(102, 100, "WebKitNetworkProcess", 20),
      child(103, 110, "WebKitWebProcess", 90),  // started through a helper of ours
      child(110, 100, "bwrap", 1),
      child(104, 100, "gdbus", 1),               // a child of ours that is no web view
      child(200, 1, "epiphany", 80),
      child(201, 200, "WebKitWebProcess", 120),  // another program's page
      child(300, 301, "WebKitWebProcess"),       // parents that loop through a reused pid
      child(301, 300, "WebKitWebProcess"),
  };
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"systemd", 1}, {"norvel", 1}, {kOwnPages, 3}, {"bwrap", 1}, {"gdbus", 1}, {"epiphany", 1}, {"WebKitWebProcess", 3}};
  const auto apps = group_applications(table, 1, 100);
  EXPECT_EQ(names_and_counts(apps), expected);
  // 150 + 20 + 90: the two direct children and the one started through the helper.
  EXPECT_EQ(apps[2].memory, 260u);
  // Without the program's pid every process keeps its own name.
  EXPECT_EQ(names_and_counts(group_applications(table, 1))[2], (std::pair<std::string, std::uint64_t>{"WebKitWebProcess", 5}));
}

TEST(Devices, OnlyRemovableDrivesWithAMedium) {
  // The system drive is dropped because it is not removable, the card reader because its size is
  // 0. A missing name is no reason to drop a drive, so the last one stays.
  const std::vector<platform::Disk> disks = {
      {"System", "C:\\", 500, 100, false},
      {"CARD", "E:\\", 0, 0, true},  // a card reader without a card
      {"STICK", "F:\\", 64, 60, true},
      {"", "/media/u/x", 8, 1, true},
  };
  const auto list = devices(disks);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "STICK");
  EXPECT_EQ(list[0].mount, "F:\\");
  EXPECT_EQ(list[1].mount, "/media/u/x");
}

// Unlike usage(), this row carries a running total of processor time, and the sampler has to turn
// the difference between two tables into a percentage. The start_key is the same in every row, so
// a pid that comes back in a later table differs only in the values passed here.
platform::ProcessReading reading(std::uint32_t pid, std::string name, std::uint64_t cpu_time, std::uint64_t memory) {
  platform::ProcessReading p;
  p.pid = pid;
  p.name = std::move(name);
  p.cpu_time = cpu_time;
  p.memory = memory;
  p.start_key = 1;
  return p;
}

// Member order matters. The fakes are declared before the scoped objects that install them, so
// they are built first and destroyed last, and now_ precedes the sampler whose clock reads it.
class SamplerTest : public ::testing::Test {
 protected:
  // The body runs after sampler_ is built, yet its values still count, because the system reader
  // is first opened by sample() and not by the constructor. The root disk has 50 of 1000 free, so
  // a test that wants a perfect health score must take the disks away.
  SamplerTest() : use_system_(system_.opener()), use_os_(os_) {
    os_.folders[platform::KnownFolder::home] = "/home/u";
    system_.memory = platform::Memory{16000, 6000};
    system_.processors.resize(8);
    system_.cpu_times = platform::CpuTimes{0, 0};
    system_.processes = std::vector{reading(1, "code", 0, 500), reading(2, "code", 0, 700), reading(3, "bash", 0, 100)};
    system_.networks = std::vector{platform::InterfaceCounters{"eth0", 1000, 2000}};
    system_.disks = std::vector{platform::Disk{"", "/", 1000, 50, false}, platform::Disk{"USB", "/media/usb", 64, 32, true}};
  }

  Result<LiveSample> sample() { return sampler_.sample(); }

  platform::FakeSystem system_;
  platform::FakeOs os_;
  platform::ScopedSystem use_system_;
  platform::ScopedOs use_os_;
  std::chrono::steady_clock::time_point now_{};
  // The clock captures this and reads now_ at each call, so a test moves time just by adding to
  // now_.
  Sampler sampler_{[this] { return now_; }};
};

TEST_F(SamplerTest, FirstSampleDividesByTheMinimumPeriod) {
  system_.networks = std::vector{platform::InterfaceCounters{"eth0", 1000, 2000}};
  auto first = sample();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->net_rx_per_sec, 0u);  // nothing moved between the two readings of the first call

  // 50 ms later: still divided by 0.2 s.
  now_ += 50ms;
  // 100 bytes received over the minimum period of 0.2 s make 500 per second, and 50 sent make 250.
  // The real 50 ms would have given 2000 and 1000.
  system_.networks = std::vector{platform::InterfaceCounters{"eth0", 1100, 2050}};
  auto close = sample();
  ASSERT_TRUE(close.ok());
  EXPECT_EQ(close->net_rx_per_sec, 500u);
  EXPECT_EQ(close->net_tx_per_sec, 250u);

  // 2 s later: the real period.
  now_ += 2s;
  // eth0 received 5100 - 1100 = 4000 bytes in 2 s. wlan0 is new and has no earlier reading to
  // subtract, so its 9 bytes are left out; counted, they would lift the result to 2004.
  system_.networks = std::vector{platform::InterfaceCounters{"eth0", 5100, 2051}, platform::InterfaceCounters{"wlan0", 9, 9}};
  auto later = sample();
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->net_rx_per_sec, 2000u);
  EXPECT_EQ(later->net_tx_per_sec, 0u);  // 1 byte in 2 s truncates to 0

  // A counter that was reset adds nothing; the other interface still counts.
  now_ += 1s;
  // eth0 fell from 5100 to 10. Unsigned subtraction would wrap to a huge rate, so the drop counts
  // as 0 and only the 100 bytes of wlan0 remain.
  system_.networks = std::vector{platform::InterfaceCounters{"eth0", 10, 10}, platform::InterfaceCounters{"wlan0", 109, 9}};
  auto reset = sample();
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset->net_rx_per_sec, 100u);
  EXPECT_EQ(reset->net_tx_per_sec, 0u);
}

TEST_F(SamplerTest, ApplicationsMemoryCpuAndHealth) {
  // The baseline: processor time and counters are measured against this call.
  ASSERT_TRUE(sample().ok());
  now_ += 2s;
  system_.cpu_times = platform::CpuTimes{4000, 8000};  // half busy; 1000 per processor passed
  // Each processor had 1000 units of time. The first "code" process used 4000, which is 400 % of
  // one processor and 50 % of eight; "bash" used 1000, which is 12.5 %.
  system_.processes = std::vector{reading(1, "code", 4000, 500), reading(2, "code", 0, 700), reading(3, "bash", 1000, 100)};
  auto s = sample();
  ASSERT_TRUE(s.ok());
  EXPECT_FLOAT_EQ(s->cpu_percent, 50.0f);
  EXPECT_EQ(s->cpu_cores, 8u);
  EXPECT_EQ(s->memory_total, 16000u);
  EXPECT_EQ(s->memory_used, 10000u);
  EXPECT_EQ(s->disk_total, 1000u);  // "/" holds /home/u
  EXPECT_EQ(s->disk_available, 50u);
  ASSERT_EQ(s->top_cpu.size(), 2u);
  EXPECT_EQ(s->top_cpu[0].name, "code");
  EXPECT_FLOAT_EQ(s->top_cpu[0].cpu_percent, 50.0f);  // 400 % of one processor over 8
  EXPECT_EQ(s->top_cpu[0].processes, 2u);
  EXPECT_FLOAT_EQ(s->top_cpu[1].cpu_percent, 12.5f);
  EXPECT_EQ(s->top_memory[0].name, "code");
  EXPECT_EQ(s->top_memory[0].memory, 1200u);
  // 50 of 1000 is 5 % free disk, which alone costs 40 points. Memory at 10000 of 16000 adds no
  // reason.
  EXPECT_EQ(s->health.score, 60);
  EXPECT_EQ(s->health.reasons, std::vector{machine::HealthReason::very_low_disk});
  ASSERT_EQ(s->devices.size(), 1u);
  EXPECT_EQ(s->devices[0].name, "USB");
}

TEST_F(SamplerTest, AProcessorAtItsLimitIsPartOfTheVerdict) {
  // The fixture's nearly full disk would lower the score too. Without it, the 15 points lost come
  // from the processor alone.
  system_.disks = platform::OsError{5, platform::ErrorKind::other, "no disks"};  // no disk rule
  ASSERT_TRUE(sample().ok());
  now_ += 2s;
  system_.cpu_times = platform::CpuTimes{8000, 8000};  // every processor busy the whole period
  auto busy = sample();
  ASSERT_TRUE(busy.ok());
  EXPECT_FLOAT_EQ(busy->cpu_percent, 100.0f);
  EXPECT_EQ(busy->health.score, 85);
  EXPECT_EQ(busy->health.status, machine::HealthStatus::good);
  EXPECT_EQ(busy->health.reasons, std::vector{machine::HealthReason::high_cpu});
}

TEST_F(SamplerTest, ThePagesOfThisProgramAreNamedAsItsOwn) {
  // The sampler looks for its own real process id, so the fake table has to contain that id and
  // not an invented one.
  const std::uint32_t self = platform::current_process_id();
  platform::ProcessReading page = reading(self + 1, "WebKitWebProcess", 0, 900);
  page.parent = self;
  system_.processes = std::vector{reading(self, "norvel", 0, 100), page};
  auto s = sample();
  ASSERT_TRUE(s.ok());
  ASSERT_FALSE(s->top_memory.empty());
  EXPECT_EQ(s->top_memory[0].name, kOwnPages);
}

TEST_F(SamplerTest, TopListsAreCutToFiveAndKeepTheOrderOfEqualValues) {
  std::vector<platform::ProcessReading> table;
  // Every processor share is 0, so a stable sort leaves app1 to app5 in table order. By memory
  // app4 moves to the front and the rest keep their order, which puts app5 last and cuts app6 and
  // app7.
  for (std::uint32_t pid = 1; pid <= 7; ++pid) table.push_back(reading(pid, "app" + std::to_string(pid), 0, pid == 4 ? 900 : 100));
  system_.processes = table;
  auto s = sample();
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->top_cpu.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s->top_cpu[i].name, "app" + std::to_string(i + 1));
  ASSERT_EQ(s->top_memory.size(), 5u);
  EXPECT_EQ(s->top_memory[0].name, "app4");
  EXPECT_EQ(s->top_memory[1].name, "app1");
  EXPECT_EQ(s->top_memory[4].name, "app5");
}

TEST_F(SamplerTest, MemoryUsedSaturatesAndNoProcessorsMeansOneCore) {
  // More memory available than there is in total: a plain unsigned subtraction would wrap, so the
  // used amount stops at 0.
  system_.memory = platform::Memory{1000, 4000};
  system_.processors.clear();
  auto s = sample();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->memory_used, 0u);
  EXPECT_EQ(s->cpu_cores, 1u);
}

TEST_F(SamplerTest, BatteryAndDevicesCanBeMissing) {
  system_.battery = platform::Battery{80, false};
  auto with_battery = sample();
  ASSERT_TRUE(with_battery.ok());
  EXPECT_EQ(with_battery->battery, (platform::Battery{80, false}));
  system_.battery.reset();
  // A failed disk reading does not fail the sample. It gives zero totals and no devices, and takes
  // the disk rule out of the health score, which then reaches 100.
  system_.disks = platform::OsError{5, platform::ErrorKind::other, "no disks"};
  auto without = sample();
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->battery, std::nullopt);
  EXPECT_TRUE(without->devices.empty());
  EXPECT_EQ(without->disk_total, 0u);
  EXPECT_EQ(without->health.score, 100);
}

TEST_F(SamplerTest, AFailedFirstSampleKeepsNothingAndTheNextTriesAgain) {
  // Both failures here come before any sample has succeeded. Each hands its own message to the
  // caller and leaves the sampler able to start afresh on the next call.
  system_.open_error = platform::OsError{2, platform::ErrorKind::not_found, "system information is not readable"};
  auto failed = sample();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "system information is not readable");
  system_.open_error.reset();
  system_.networks = platform::OsError{2, platform::ErrorKind::not_found, "/proc/net/dev: gone"};
  auto no_networks = sample();
  ASSERT_FALSE(no_networks.ok());
  EXPECT_EQ(no_networks.error(), "/proc/net/dev: gone");
  // An empty list is a valid reading of a machine without interfaces, unlike the error above.
  system_.networks = std::vector<platform::InterfaceCounters>{};
  EXPECT_TRUE(sample().ok());
  const int opened = system_.opened();
  EXPECT_TRUE(sample().ok());
  EXPECT_EQ(system_.opened(), opened + 1);  // only the summary's own reader; the kept one stays
}

TEST_F(SamplerTest, AFailureInsideASampleMakesTheMonitorUnavailable) {
  ASSERT_TRUE(sample().ok());
  // An exception after a good sample is treated differently from a failed start: the caller gets a
  // fixed message, and the sampler stays unavailable even when the cause is gone, as the second
  // call below shows.
  system_.throw_on_processes = true;
  auto failed = sample();  // the exception stays inside the call
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "El monitor no está disponible.");
  system_.throw_on_processes = false;
  auto after = sample();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "El monitor no está disponible.");
}

TEST_F(SamplerTest, ConcurrentSamplesAreSerialised) {
  // Eight threads with 20 calls each share one sampler, so 160 successes are due. No thread writes
  // now_, which leaves the sampler and the fake behind it as the shared state under test.
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) ok += sampler_.sample().ok() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
}

TEST(LiveSampleJson, GoldenText) {
  LiveSample s;
  s.cpu_percent = 12.5f;
  s.cpu_cores = 8;
  s.memory_used = 10;
  s.memory_total = 20;
  s.disk_available = 30;
  s.disk_total = 40;
  s.net_rx_per_sec = 50;
  s.net_tx_per_sec = 60;
  s.devices = {Device{"USB", "/media/usb", 64, 32}};
  s.top_cpu = {AppUsage{"code", 50.0f, 1200, 2}};
  s.top_memory = s.top_cpu;
  // Default facts and no battery give a health value with the full score and no reasons.
  s.health = machine::health(machine::SystemInfo{}, std::nullopt);
  EXPECT_EQ(json::compact(json::Value(s)),
            R"({"cpu_percent":12.5,"cpu_cores":8,"memory_used":10,"memory_total":20,"disk_available":30,"disk_total":40,)"
            R"("net_rx_per_sec":50,"net_tx_per_sec":60,"battery":null,"devices":[{"name":"USB","mount":"/media/usb","total":64,"available":32}],)"
            R"("top_cpu":[{"name":"code","cpu_percent":50.0,"memory":1200,"processes":2}],)"
            R"("top_memory":[{"name":"code","cpu_percent":50.0,"memory":1200,"processes":2}],)"
            R"("health":{"status":"excellent","score":100,"reasons":[]}})");
  s.battery = platform::Battery{100, true};
  s.cpu_percent = 26.770025f;  // written in its shortest 32-bit form
  // A search from position 0 that returns 0 is a test for a prefix. Widened to a double, the
  // number would show further digits before the comma and fail here.
  EXPECT_EQ(json::compact(json::Value(s)).rfind(R"({"cpu_percent":26.770025,"cpu_cores")", 0), 0u);
  EXPECT_NE(json::compact(json::Value(s)).find(R"("battery":{"percent":100,"charging":true})"), std::string::npos);
}

}  // namespace
}  // namespace norvel::machine
