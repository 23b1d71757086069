// The in-memory face of the system-information reader.
#include "platform/sysinfo_fake.h"

#include <stdexcept>

namespace norvel::platform {
namespace {

// Holds no figures of its own: the methods copy the fake's fields on demand, so sources opened
// from one fake see the same changes.
class FakeSource final : public SystemSource {
 public:
  explicit FakeSource(FakeSystem& fake) : fake_(fake) {}

  template <class F>
  auto read(F&& f) -> decltype(f()) {
    // The lambdas return by value, so the copy is complete before the guard releases the lock. The
    // guard also releases it when the lambda throws.
    std::lock_guard guard(fake_.lock);
    return f();
  }

  OsResult<Memory> memory() override { return read([&] { return fake_.memory; }); }
  std::vector<Processor> processors() override { return read([&] { return fake_.processors; }); }
  std::optional<std::uint64_t> physical_cores() override { return read([&] { return fake_.physical_cores; }); }
  std::optional<CpuTimes> cpu_times() override { return read([&] { return fake_.cpu_times; }); }
  OsResult<std::vector<ProcessReading>> processes() override {
    return read([&] {
      // Thrown instead of returned as an error, so a test can see how callers cope with an
      // exception.
      if (fake_.throw_on_processes) throw std::runtime_error("process table exploded");
      return fake_.processes;
    });
  }
  std::optional<std::filesystem::path> executable(std::uint32_t pid) override {
    return read([&]() -> std::optional<std::filesystem::path> {
      const auto found = fake_.executables.find(pid);
      // A pid without an entry reads as a process whose executable cannot be read.
      if (found == fake_.executables.end()) return std::nullopt;
      return found->second;
    });
  }
  OsResult<std::vector<InterfaceCounters>> network_counters() override { return read([&] { return fake_.networks; }); }
  OsResult<std::vector<Disk>> disks() override { return read([&] { return fake_.disks; }); }
  std::optional<std::string> long_os_name() override { return read([&] { return fake_.long_os_name; }); }
  std::optional<std::string> os_name() override { return read([&] { return fake_.os_name; }); }
  std::optional<std::string> os_version() override { return read([&] { return fake_.os_version; }); }
  std::optional<std::string> host_name() override { return read([&] { return fake_.host_name; }); }
  std::optional<std::uint64_t> uptime_secs() override { return read([&] { return fake_.uptime_secs; }); }
  std::optional<Battery> battery() override { return read([&] { return fake_.battery; }); }

 private:
  FakeSystem& fake_;
};

}  // namespace

SystemOpener FakeSystem::opener() {
  // The lambda captures this, so the fake must also outlive the opener and any ScopedSystem that
  // holds it.
  return [this]() -> OsResult<std::unique_ptr<SystemSource>> {
    {
      std::lock_guard guard(lock);
      // A refused opening returns here and is not counted by opened().
      if (open_error) return *open_error;
    }
    // The counter is atomic because it is raised after the lock is released, and opened() reads it
    // without the lock.
    ++opened_;
    return std::unique_ptr<SystemSource>(std::make_unique<FakeSource>(*this));
  };
}

}  // namespace norvel::platform
