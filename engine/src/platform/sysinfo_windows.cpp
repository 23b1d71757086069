// The live Windows face of the system-information reader: a ToolHelp process snapshot with each
// process's times and working set, GetSystemTimes, GlobalMemoryStatusEx, GetIfTable2,
// GetDiskFreeSpaceExW, GetSystemPowerStatus and the processor's registry description.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <string>
#include <utility>

#include "platform/sysinfo.h"
#include "platform/wide.h"
#include "utf8.h"

namespace norvel::platform {
namespace {

// Answers system-information queries by calling Windows afresh each time; the source object has no
// fields, so no reading depends on an earlier one and the calls need no order. open_live_system
// hands it out behind the SystemSource interface. Results travel either as an OsResult carrying
// the Windows error code or as an optional that is empty on failure, while a detail that fails
// inside a list leaves that field at its default and keeps the entry. Registry text and the true
// build number come from helpers shared by several methods, and wide strings are turned into
// narrow ones on the way out.
std::uint64_t as_u64(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}


// Reads in two passes: the first call has no buffer and only yields the size in bytes, the second
// fetches the text. A missing value, or one that is not REG_SZ, gives nothing.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  // The size counts bytes and includes the terminator, and one spare character is added. For "AMD"
  // the first call reports 8 bytes, so the buffer holds 5 characters and 10 bytes are offered to
  // the second call.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS) return std::nullopt;
  // Cuts the terminator and the spare character off, so that the string's length is that of the
  // text: 5 back to 3 in the case of "AMD".
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The running Windows build, from RtlGetVersion (GetVersionEx lies to unmanifested programs).
std::optional<RTL_OSVERSIONINFOW> windows_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  // ntdll is mapped into every Windows process, so its handle is only looked up; GetModuleHandleW
  // adds no reference, and none has to be released.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (get == nullptr) return std::nullopt;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion returns an NTSTATUS, where 0 is success, unlike the BOOL calls around it.
  if (get(&info) != 0) return std::nullopt;
  return info;
}

constexpr const wchar_t* kProcessorKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A handle closed at the end of its scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    // Both failure values are tested because the Windows calls differ: CreateToolhelp32Snapshot
    // reports failure as INVALID_HANDLE_VALUE, OpenProcess as null.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class WindowsSystem final : public SystemSource {
 public:
  OsResult<Memory> memory() override {
    MEMORYSTATUSEX status{};
    // Windows reads the structure's size from this field first and rejects the call when it is not
    // set.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return os_error(static_cast<int>(GetLastError()));
    return Memory{status.ullTotalPhys, status.ullAvailPhys};
  }

  std::vector<Processor> processors() override {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    Processor processor;
    if (auto brand = registry_text(HKEY_LOCAL_MACHINE, kProcessorKey, L"ProcessorNameString")) processor.brand = from_wide(brand->c_str());
    if (auto vendor = registry_text(HKEY_LOCAL_MACHINE, kProcessorKey, L"VendorIdentifier")) processor.vendor_id = from_wide(vendor->c_str());
    // One entry per active logical processor across all processor groups, each a copy of the text
    // read for processor 0. Text that could not be read stays at its default, and the count is
    // unaffected.
    return std::vector<Processor>(count, processor);
  }

  std::optional<std::uint64_t> physical_cores() override {
    DWORD bytes = 0;
    // Meant to fail: without a buffer the call only reports how many bytes are needed, so
    // ERROR_INSUFFICIENT_BUFFER is the one good outcome here.
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &bytes);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
    std::string buffer(bytes, '\0');
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (!GetLogicalProcessorInformationEx(RelationProcessorCore, first, &bytes)) return std::nullopt;
    std::uint64_t cores = 0;
    for (DWORD offset = 0; offset < bytes;) {
      const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
      if (entry->Size == 0) break;
      if (entry->Relationship == RelationProcessorCore) ++cores;
      // Records vary in length, so the walk advances by each record's own Size and not by sizeof.
      // There is one record per physical core, however many threads it runs; the zero check above
      // keeps the loop from standing still.
      offset += entry->Size;
    }
    if (cores == 0) return std::nullopt;
    return cores;
  }

  // Kernel time includes idle time; all three are sums over every processor, in 100 ns units.
  std::optional<CpuTimes> cpu_times() override {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    const std::uint64_t total = as_u64(kernel) + as_u64(user);
    // With kernel 70 (60 of it idle) and user 30, the total is 100 and the busy part 40; times 100
    // that gives 4000 ns busy of 10000 ns. The subtraction saturates, so an idle value above the
    // total gives 0 and does not wrap.
    return CpuTimes{saturating_sub(total, as_u64(idle)) * 100, total * 100};
  }

  OsResult<std::vector<ProcessReading>> processes() override {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return os_error(static_cast<int>(GetLastError()));
    std::vector<ProcessReading> table;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      ProcessReading reading;
      reading.pid = entry.th32ProcessID;
      reading.parent = entry.th32ParentProcessID;
      // The snapshot names the idle process "[System Process]"; Windows shows it as below.
      reading.name = reading.pid == 0 ? std::string("System Idle Process") : from_wide(entry.szExeFile);
      reading.status = ProcessStatus::run;
      // Opening fails for the idle process and for those this user may not query. They stay in the
      // table with pid, parent and name, while times and memory keep their defaults.
      Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
      if (process.valid()) {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
          reading.cpu_time = (as_u64(kernel) + as_u64(user)) * 100;
          // The creation time stays in raw FILETIME units. Windows reuses process ids, so this
          // value tells apart two processes that had the same pid at different times.
          reading.start_key = as_u64(created);
        }
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (K32GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) reading.memory = counters.WorkingSetSize;
      }
      table.push_back(std::move(reading));
    }
    return table;
  }

  std::optional<std::filesystem::path> executable(std::uint32_t pid) override {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    // 32768 characters is about the longest path Windows supports. On success the call sets size
    // to the length without the terminator, which the resize below relies on.
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return std::filesystem::path(path);
  }

  OsResult<std::vector<InterfaceCounters>> network_counters() override {
    MIB_IF_TABLE2* table = nullptr;
    const DWORD status = GetIfTable2(&table);
    // GetIfTable2 returns its error code directly, so GetLastError is not consulted. On success
    // the table belongs to the caller until FreeMibTable.
    if (status != NO_ERROR) return os_error(static_cast<int>(status));
    std::vector<InterfaceCounters> list;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IF_ROW2& row = table->Table[i];
      // Filter drivers repeat the counters of the adapter below them; loopback never leaves the machine.
      if (row.InterfaceAndOperStatusFlags.FilterInterface || row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
      list.push_back(InterfaceCounters{from_wide(row.Alias), row.InOctets, row.OutOctets});
    }
    FreeMibTable(table);
    return list;
  }

  OsResult<std::vector<Disk>> disks() override {
    wchar_t drives[512] = {};
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(drives) - 1), drives);
    if (length == 0 || length >= std::size(drives)) return os_error(static_cast<int>(GetLastError()));
    // No "insert a disk" dialog for an empty card reader.
    DWORD previous_mode = 0;
    // The mode belongs to the calling thread, so the previous one is kept and put back after the
    // loop. A return added in between would have to restore it as well.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    std::vector<Disk> list;
    // The buffer holds the roots one after another, each with its terminator, and an empty string
    // ends the list. From "C:\" the step is 3 + 1 characters, to the next root.
    for (const wchar_t* drive = drives; *drive != L'\0'; drive += wcslen(drive) + 1) {
      const UINT type = GetDriveTypeW(drive);
      if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
      Disk disk;
      disk.mount_point = from_wide(drive);
      disk.removable = type == DRIVE_REMOVABLE;
      wchar_t label[MAX_PATH + 1] = {};
      // A drive without a readable volume is still listed, with its name and sizes left at their
      // defaults.
      if (GetVolumeInformationW(drive, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) disk.name = from_wide(label);
      ULARGE_INTEGER available{}, total{}, free{};
      if (GetDiskFreeSpaceExW(drive, &available, &total, &free)) {
        disk.total = total.QuadPart;
        disk.available = available.QuadPart;  // this user's share, quotas applied
      }
      list.push_back(std::move(disk));
    }
    SetThreadErrorMode(previous_mode, nullptr);
    return list;
  }

  std::optional<std::string> long_os_name() override {
    const auto product = registry_text(HKEY_LOCAL_MACHINE, kVersionKey, L"ProductName");
    if (!product) return std::nullopt;
    std::string name = from_wide(product->c_str());
    // Windows 11 still calls itself Windows 10 in this value.
    const auto version = windows_version();
    if (version && version->dwBuildNumber >= 22000) {
      // Only the matched 10 characters change, so the edition survives: "Windows 10 Pro" becomes
      // "Windows 11 Pro". A name without that text is returned as it is.
      const std::size_t at = name.find("Windows 10");
      if (at != std::string::npos) name.replace(at, 10, "Windows 11");
    }
    return name;
  }

  std::optional<std::string> os_name() override { return std::string("Windows"); }

  std::optional<std::string> os_version() override {
    const auto version = windows_version();
    if (!version) return std::nullopt;
    // Windows 11 still reports major version 10 and is told apart by its build: 22631 gives "11
    // (22631)", 19045 gives "10 (19045)".
    const unsigned major = version->dwMajorVersion == 10 && version->dwBuildNumber >= 22000 ? 11 : version->dwMajorVersion;
    return std::to_string(major) + " (" + std::to_string(version->dwBuildNumber) + ")";
  }

  std::optional<std::string> host_name() override {
    DWORD size = 0;
    // The sizing call counts the terminator, the second call's result does not: for "PC1" size is
    // 4 first and 3 afterwards, so the resize drops the terminator.
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return std::nullopt;
    name.resize(size);
    return from_wide(name.c_str());
  }

  // The 64-bit tick count is in milliseconds and does not wrap after 49.7 days as the 32-bit one
  // does; 90500 ms gives 90 s.
  std::optional<std::uint64_t> uptime_secs() override { return GetTickCount64() / 1000; }

  std::optional<Battery> battery() override {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) return std::nullopt;
    return battery_from_power_status(status.BatteryFlag, status.BatteryLifePercent);
  }
};

}  // namespace

// The path is ignored, as the readings come from Windows calls and not from files under a root.
OsResult<std::unique_ptr<SystemSource>> open_live_system(const std::filesystem::path&) {
  return std::unique_ptr<SystemSource>(std::make_unique<WindowsSystem>());
}

}  // namespace norvel::platform
