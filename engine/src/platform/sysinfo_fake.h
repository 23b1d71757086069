// An in-memory face of the system-information reader for tests:
//
//   platform::FakeSystem fake;
//   fake.memory = {16'000, 4'000};
//   platform::ScopedSystem use(fake.opener());
//
// Every source opened from it reads the fake's fields at the moment of each call, so a test may
// change them between two refreshes (advance the CPU counters, end a process).
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/sysinfo.h"

namespace norvel::platform {

class FakeSystem {
 public:
  std::optional<OsError> open_error;  // set: opening a source fails with it
  OsResult<Memory> memory = Memory{};
  std::vector<Processor> processors;
  std::optional<std::uint64_t> physical_cores;
  std::optional<CpuTimes> cpu_times;
  OsResult<std::vector<ProcessReading>> processes = std::vector<ProcessReading>{};
  std::map<std::uint32_t, std::filesystem::path> executables;
  OsResult<std::vector<InterfaceCounters>> networks = std::vector<InterfaceCounters>{};
  OsResult<std::vector<Disk>> disks = std::vector<Disk>{};
  std::optional<std::string> long_os_name, os_name, os_version, host_name;
  std::optional<std::uint64_t> uptime_secs;
  std::optional<Battery> battery;
  // Makes the next calls of processes() throw, as a faulty face might.
  bool throw_on_processes = false;

  // Sources opened so far.
  int opened() const { return opened_.load(); }

  // An opener for ScopedSystem. The fake must outlive every source opened from it.
  SystemOpener opener();

  // Guards the fields while a source reads them; a test that changes fields while another thread
  // samples takes it too.
  std::mutex lock;

 private:
  std::atomic<int> opened_{0};
};

}  // namespace norvel::platform
