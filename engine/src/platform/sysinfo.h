// The system-information reader: memory, processors and CPU load, the process table, network
// byte counters, disks, the operating system's names, the uptime and the battery. A `SystemSource`
// is one face of the operating system (live Linux: /proc, /sys, /etc/os-release and statvfs; live
// Windows; an in-memory fake for tests) that reads raw figures afresh on each call; a
// `SystemReader` keeps a source with the baselines that turn its counters into usage figures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// One logical processor.
struct Processor {
  std::string brand;      // the model text as the system gives it, blanks included
  std::string vendor_id;  // "GenuineIntel", "AuthenticAMD", ...; empty when the system gives none
};

struct Memory {
  std::uint64_t total = 0;      // physical memory, bytes
  std::uint64_t available = 0;  // memory available to programs without swapping, bytes
};

// Cumulative processor time of the whole machine (summed over every logical processor), in
// nanoseconds since some fixed start.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

enum class ProcessStatus { run, sleep, disk_sleep, stopped, zombie, dead, idle, unknown };

// A process as one reading of the source gives it.
struct ProcessReading {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;  // the pid of the process that started it; 0 when unknown
  std::string name;  // lossy UTF-8; on Windows the executable's file name
  ProcessStatus status = ProcessStatus::unknown;
  std::uint64_t cpu_time = 0;   // processor time used so far (user and system), nanoseconds
  std::uint64_t memory = 0;     // resident memory, bytes
  std::uint64_t start_key = 0;  // tells a process from a later one that reuses its pid
};

// A network interface's cumulative byte counters.
struct InterfaceCounters {
  std::string name;
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
};

// A mounted volume.
struct Disk {
  std::string name;         // the volume's label, lossy UTF-8; empty when it has none
  std::string mount_point;  // lossy UTF-8 ("/media/usb", "C:\\")
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // the bytes the user may still fill, as df shows them
  bool removable = false;
};

// A volume's figures as statvfs gives them, in blocks of `block_size` bytes.
struct VolumeBlocks {
  std::uint64_t block_size = 0;
  std::uint64_t blocks = 0;     // the whole volume
  std::uint64_t free = 0;       // every free block, those kept back for root included
  std::uint64_t available = 0;  // the free blocks a program not run as root may fill
};

// Sets the disk's total and available bytes from the volume's figures. Available is the space the
// user may fill, as df, the file manager and the desktop's disk tools show: the blocks a file
// system keeps back for root (5 % of an ext4 volume by default) are free but not the user's.
void set_space(Disk& disk, const VolumeBlocks& blocks);

// The system battery: charge in percent and whether it is charging.
struct Battery {
  std::uint8_t percent = 0;
  bool charging = false;
};

bool operator==(const Battery& a, const Battery& b);

// One face of the operating system's figures. Every call reads afresh; nothing is cached. A source
// is used by one thread at a time.
class SystemSource {
 public:
  virtual ~SystemSource() = default;

  virtual OsResult<Memory> memory() = 0;
  // One entry per logical processor, in the system's order; empty when unreadable.
  virtual std::vector<Processor> processors() = 0;
  // The physical core count, or nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> physical_cores() = 0;
  virtual std::optional<CpuTimes> cpu_times() = 0;
  // Every process; processes that end while the table is read are left out.
  virtual OsResult<std::vector<ProcessReading>> processes() = 0;
  // The executable of a process, when readable (asked once per process).
  virtual std::optional<std::filesystem::path> executable(std::uint32_t pid) = 0;
  virtual OsResult<std::vector<InterfaceCounters>> network_counters() = 0;
  virtual OsResult<std::vector<Disk>> disks() = 0;
  // The operating system's long name ("Debian GNU/Linux 12 (bookworm)", "Windows 11 Pro").
  virtual std::optional<std::string> long_os_name() = 0;
  // Its short name ("Debian GNU/Linux", "Windows") and version ("12", "11 (22631)").
  virtual std::optional<std::string> os_name() = 0;
  virtual std::optional<std::string> os_version() = 0;
  virtual std::optional<std::string> host_name() = 0;
  virtual std::optional<std::uint64_t> uptime_secs() = 0;
  // The system battery, or nothing when there is none or its reading is unusable.
  virtual std::optional<Battery> battery() = 0;
};

using SystemOpener = std::function<OsResult<std::unique_ptr<SystemSource>>()>;

// Opens a new source on the live face of this system, or on what a test put in place with
// ScopedSystem. Any thread.
OsResult<std::unique_ptr<SystemSource>> open_system();
// The live face, whatever a test put in place. `root` is the folder under which the Linux face
// reads /proc, /sys, /etc and /dev (a fixture tree in tests); the Windows face ignores it.
OsResult<std::unique_ptr<SystemSource>> open_live_system(const std::filesystem::path& root = "/");

// Makes open_system() use `opener` until the guard ends. Guards nest. Tests only.
class ScopedSystem {
 public:
  explicit ScopedSystem(SystemOpener opener);
  ~ScopedSystem();
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  SystemOpener previous_;
};

// The battery that Windows' power status describes: none when the battery flag has bit 0x80 set
// (no system battery; 255 means unknown) or the life percentage is above 100 (255 means
// unknown); else that percentage, charging when the flag has bit 0x08.
std::optional<Battery> battery_from_power_status(std::uint8_t battery_flag, std::uint8_t life_percent);

// A process with its usage since the reader's previous process refresh.
struct ProcessUsage {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;  // the pid of the process that started it; 0 when unknown
  std::string name;
  std::optional<std::filesystem::path> executable;
  ProcessStatus status = ProcessStatus::unknown;
  float cpu_percent = 0;     // percent of one processor (up to 100 x processors)
  std::uint64_t memory = 0;  // bytes
  // Baselines of the next refresh.
  std::uint64_t cpu_time = 0;
  std::uint64_t start_key = 0;
};

// An interface with the bytes moved since the reader's previous network refresh.
struct NetworkUsage {
  std::string name;
  std::uint64_t received = 0;     // since the previous refresh; 0 when the counter went back
  std::uint64_t transmitted = 0;
  std::uint64_t received_total = 0;
  std::uint64_t transmitted_total = 0;
};

// A source with the baselines of its counters. Every difference of two readings saturates at 0,
// so a counter that was reset never shows as a huge figure. One thread at a time.
class SystemReader {
 public:
  explicit SystemReader(std::unique_ptr<SystemSource> source);

  SystemSource& source() { return *source_; }

  void refresh_memory();
  void refresh_processors();
  // The machine's CPU load since the previous call (since boot on the first).
  void refresh_cpu_usage();
  // Re-reads the process table: ended processes are dropped, new ones appear with 0 % CPU.
  void refresh_processes();
  // Re-reads the network counters: vanished interfaces are dropped, new ones start at 0.
  OsResult<void> refresh_networks();

  const Memory& memory() const { return memory_; }
  const std::vector<Processor>& processors() const { return processors_; }
  float cpu_usage() const { return cpu_usage_; }  // percent, 0 to 100
  const std::vector<ProcessUsage>& processes() const { return processes_; }
  const std::vector<NetworkUsage>& networks() const { return networks_; }

 private:
  std::unique_ptr<SystemSource> source_;
  Memory memory_;
  std::vector<Processor> processors_;
  float cpu_usage_ = 0;
  std::optional<CpuTimes> usage_base_;
  std::optional<CpuTimes> process_base_;
  std::vector<ProcessUsage> processes_;  // ordered by pid
  std::vector<ProcessUsage> spare_;      // the previous table's storage, reused
  std::vector<NetworkUsage> networks_;
};

// a - b, or 0 when b is larger.
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Read access to system information files (/proc, /sys, /etc) below a root folder: "/" for the
// live system, a fixture tree in tests. Paths are given as absolute system paths ("/proc/mounts").
class FileTree {
 public:
  explicit FileTree(std::filesystem::path root = "/");

  const std::filesystem::path& root() const { return root_; }
  // `absolute` placed under the root.
  std::filesystem::path at(std::string_view absolute) const;
  // The file's whole content as bytes, or nothing when it cannot be read.
  std::optional<std::string> read(std::string_view absolute) const;
  // The names of a folder's entries in the system's order, or nothing when it cannot be listed.
  std::optional<std::vector<std::string>> list(std::string_view absolute) const;
  bool exists(std::string_view absolute) const;

 private:
  std::filesystem::path root_;
};

}  // namespace norvel::platform
