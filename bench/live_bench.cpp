// The cost of one live sample (the status window asks for one every 2 s): processor time and heap
// allocations per sample, over a generated /proc tree with 1,000 processes read by the real Linux
// face, and over this machine's own /proc.
//
//   live_bench [samples]   (default 200)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "cli.h"
#include "cpu_time.h"
#include "machine/live.h"

namespace {

// Bumped by the replaced operator new and read by run() just before and after each sample, so only
// the difference between two readings matters. It is atomic because any thread may allocate, and
// it covers the whole process, not just the calling thread.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Every allocation of the program is counted; memory comes from malloc and goes back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// Replaces the file's content. The temporary stream closes at the end of its statement, so the
// next sample reads the new text.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A /proc with `count` processes (about 40 distinct application names), a 16-processor CPU, two
// interfaces and three mounts.
fs::path generate(const fs::path& root, int count) {
  write(root / "proc/stat", "cpu  1000 10 500 80000 20 3 2 0 0 0\n");
  write(root / "proc/meminfo", "MemTotal:       32000000 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\n");
  std::string cpuinfo;
  // Two logical processors share each core id: 0 and 1 get core 0, 14 and 15 get core 7.
  for (int i = 0; i < 16; ++i) {
    cpuinfo += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i9-13900K\n"
               "physical id\t: 0\ncore id\t\t: " + std::to_string(i / 2) + "\n\n";
  }
  write(root / "proc/cpuinfo", cpuinfo);
  write(root / "proc/net/dev",
        "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
        "  eth0: 123456 100 0 0 0 0 0 0 654321 90 0 0 0 0 0 0\n"
        "wlan0: 1 2 0 0 0 0 0 0 3 4 0 0 0 0 0 0\n");
  write(root / "proc/mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sda2 /home ext4 rw 0 0\n/dev/sdb1 /media/usb vfat rw 0 0\n");
  fs::create_directories(root / "home");
  fs::create_directories(root / "media/usb");
  write(root / "sys/block/sdb/removable", "1\n");
  write(root / "etc/os-release", "NAME=\"Bench\"\nVERSION_ID=1\nPRETTY_NAME=\"Bench 1\"\n");
  write(root / "proc/sys/kernel/hostname", "bench\n");
  write(root / "proc/uptime", "1000.00 2000.00\n");
  for (int i = 0; i < count; ++i) {
    const int pid = 100 + i;
    // There are 40 base names, each with and without the suffix: i = 0 gives app0.exe and i = 40
    // gives app0.
    const std::string name = "app" + std::to_string(i % 40) + (i % 3 == 0 ? ".exe" : "");
    write(root / "proc" / std::to_string(pid) / "stat",
          std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(i * 3) + " " +
              std::to_string(i) + " 0 0 20 0 1 0 " + std::to_string(1000 + i) + " 1000 " + std::to_string(100 + i) + " 0 0 0\n");
  }
  return root;
}

// Advances every process's time a little so each sample has real deltas to compute.
void tick(const fs::path& root, int count, int round) {
  // A stride of 97 keeps the rewriting small: with 1,000 processes it touches 11 of them, i = 0,
  // 97 and so on up to 970.
  for (int i = 0; i < count; i += 97) {
    const int pid = 100 + i;
    const std::string name = "app" + std::to_string(i % 40) + (i % 3 == 0 ? ".exe" : "");
    // Must match the line generate() writes except for user time, which grows by one tick per
    // round; pid, name and start time stay, so it still reads as the same process.
    write(root / "proc" / std::to_string(pid) / "stat",
          std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(i * 3 + round) + " " +
              std::to_string(i) + " 0 0 20 0 1 0 " + std::to_string(1000 + i) + " 1000 " + std::to_string(100 + i) + " 0 0 0\n");
  }
  // Each round adds 50 user and 700 idle ticks to the totals, so the machine looks about 6.7 %
  // busy (50 of 750) between two samples.
  write(root / "proc/stat", "cpu  " + std::to_string(1000 + round * 50) + " 10 500 " + std::to_string(80000 + round * 700) + " 20 3 2 0 0 0\n");
}

struct Figures {
  double cpu_per_sample = 0;
  double allocations_per_sample = 0;
  std::size_t processes = 0;
};

// Averages over `samples`, which must be at least 1 because it divides. The warm-up sample is left
// out of the figures, and an empty `between` is skipped.
Figures run(norvel::machine::Sampler& sampler, int samples, const std::function<void(int)>& between) {
  auto warm = sampler.sample();  // the first sample opens the reader
  if (!warm.ok()) throw bench::Failure(warm.error());
  double cpu = 0;
  std::uint64_t allocated = 0;
  for (int i = 0; i < samples; ++i) {
    if (between) between(i);
    // Read after `between` has run, so rewriting the tree is not charged to the sample. Both
    // closing readings come before `sample` is destroyed, so freeing it is not timed either.
    const std::uint64_t before_allocations = allocations.load();
    const double before = cpu_seconds();
    auto sample = sampler.sample();
    cpu += cpu_seconds() - before;
    allocated += allocations.load() - before_allocations;
    if (!sample.ok()) throw bench::Failure(sample.error());
  }
  return Figures{cpu / samples, static_cast<double>(allocated) / samples, 0};
}

// The share of a core is processor seconds over the 2 s poll: 4 ms per sample gives 0.2 %.
void report(const char* what, const Figures& f) {
  std::printf("%-34s %9.3f ms CPU/sample  %8.0f allocations/sample  %6.3f %% of one core at a 2 s poll\n", what,
              f.cpu_per_sample * 1e3, f.allocations_per_sample, f.cpu_per_sample / 2.0 * 100.0);
}

int measure(int samples) {
  constexpr int kProcesses = 1000;
  {
    // The block ends the sampler, the replaced system and the scratch folder, in that order,
    // before the live measurement starts. `root` is declared ahead of the lambda that captures it
    // by reference.
    const bench::ScratchFolder scratch("norvel-live-bench");
    const fs::path root = generate(scratch.path(), kProcesses);
    norvel::platform::ScopedSystem use([&] { return norvel::platform::open_live_system(root); });
    norvel::machine::Sampler sampler;
    // Rounds start at 1 because the warm-up sample has already read the tree as generated, which
    // equals round 0; the first timed sample thus sees changed times.
    report("generated /proc, 1,000 processes", run(sampler, samples, [&](int i) { tick(root, kProcesses, i + 1); }));
  }

  // Used only for the label and counted once, so processes that start or end later are not
  // reflected; it stays 0 if the table cannot be read.
  std::size_t live_processes = 0;
  if (auto source = norvel::platform::open_live_system()) {
    if (auto table = (*source)->processes()) live_processes = table->size();
  }
  norvel::machine::Sampler sampler;
  const std::string label = "this machine's /proc, " + std::to_string(live_processes) + " processes";
  report(label.c_str(), run(sampler, samples, nullptr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "live_bench [samples]", [&] {
    const auto args = bench::arguments(argc, argv, 0, 1);
    // The lower bound keeps run() from dividing by zero, and the upper one fits an int.
    return measure(args.empty() ? 200 : static_cast<int>(bench::count(args[0], "samples", 1, 1000000)));
  });
}
