// The machine profile: the operating system and its build, the model and chassis, the battery, the
// processor, the graphics adapters, the memory and the kind of the system disk, in one record.
// `Machine::detect` takes the processor and memory facts from the system-information reader and
// then asks the machine probe (platform/machine_probe.h) for the facts of the environment's
// platform (PowerShell on Windows; sw_vers, sysctl, pmset and system_profiler on macOS; the system
// files on Linux) and reads its answers. Nothing is kept between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "platform/machine_probe.h"

namespace norvel::machine {

enum class Chassis { laptop, desktop, unknown };
enum class Vendor { intel, amd, nvidia, apple, qualcomm, other };
enum class DiskKind { ssd, hdd, unknown };

constexpr std::array<std::string_view, 3> json_names(Chassis) { return {"laptop", "desktop", "unknown"}; }
constexpr std::array<std::string_view, 6> json_names(Vendor) {
  return {"intel", "amd", "nvidia", "apple", "qualcomm", "other"};
}
constexpr std::array<std::string_view, 3> json_names(DiskKind) { return {"ssd", "hdd", "unknown"}; }

// A graphics adapter.
struct Gpu {
  Vendor vendor = Vendor::other;
  std::string name;  // as the probe gives it, possibly empty

  bool operator==(const Gpu&) const = default;
};

struct Machine {
  std::optional<Platform> platform;
  std::string os_name;
  std::optional<std::uint32_t> build;  // Windows build number
  std::optional<std::string> model;
  Chassis chassis = Chassis::unknown;
  bool has_battery = false;
  Vendor cpu_vendor = Vendor::other;
  std::string cpu_name;
  std::uint64_t cores = 0;    // physical cores
  std::uint64_t threads = 0;  // logical processors
  std::vector<Gpu> gpus;
  std::uint64_t memory_bytes = 0;
  DiskKind boot_disk = DiskKind::unknown;

  // Builds the profile of this machine for the environment's platform. Never fails: whatever
  // cannot be established keeps its start value (unknown, absent, empty, 0). Blocks until the
  // probe's programs have ended (PowerShell on Windows, a few seconds). Any thread.
  static Machine detect(const Env& env);
  // The same with the probe's answers from `probe`.
  static Machine detect(const Env& env, const platform::MachineProbe& probe);

  bool operator==(const Machine&) const = default;
};

// Every key always present, in declaration order; absent values as null.
void to_json(json::Value& json, const Gpu& gpu);
void to_json(json::Value& json, const Machine& machine);

// The maker named in a processor's or adapter's description, by plain substrings of its lower-cased
// text: nvidia/geforce/quadro, then amd/radeon/authenticamd, then intel/genuineintel, then apple,
// then qualcomm/snapdragon/adreno; `other` when none is there.
Vendor vendor_of(std::string_view description);

// The optional readers of the requirement records: null is absent; a text or a single-key object
// with a null value must name a value exactly; anything else fails with the JSON reader's message.
Result<std::optional<Chassis>> read_chassis(std::string_view json_text);
Result<std::optional<Vendor>> read_vendor(std::string_view json_text);
Result<std::optional<DiskKind>> read_disk_kind(std::string_view json_text);

namespace windows {

// The probe script's reply. Keys are matched exactly; unknown keys are skipped; missing keys take the
// defaults below; a key given twice, a null anywhere or a value of the wrong type makes the whole
// reply unreadable.
struct Probe {
  std::vector<std::uint32_t> chassis;  // "Chassis"
  bool battery = false;                // "Battery"
  std::vector<std::string> gpus;       // "Gpus"
  std::string media;                   // "Media"
  std::string build;                   // "Build"
  std::string display_version;         // "DisplayVersion"
  std::string product;                 // "Product"
  std::string edition;                 // "Edition" (read, unused)
  std::string model;                   // "Model"

  static constexpr std::string_view json_name = "Probe";
  static Probe read_json(json::Object& object);
};

// The reply read from the script's output (white space around it allowed), or nothing.
std::optional<Probe> read_probe(std::string_view output);
// Writes os_name, build, model, chassis, has_battery, gpus and boot_disk from the reply.
void apply(Machine& machine, const Probe& probe);
// The chassis of an SMBIOS enclosure type code, or nothing for codes that decide nothing.
std::optional<Chassis> chassis_of_code(std::uint32_t code);
// Applies the probe script's reply; leaves the profile untouched when there is none or it cannot
// be read.
void fill(Machine& machine, const platform::MachineProbe& probe);

}  // namespace windows

namespace macos {

// sw_vers, sysctl hw.model, pmset -g batt and (for a processor that is not Apple's)
// system_profiler SPDisplaysDataType.
void fill(Machine& machine, const platform::MachineProbe& probe);

}  // namespace macos

namespace linux {

// os-release, the DMI product name and chassis type, the power supplies, the DRM cards and the
// rotational flag of the root file system's disk.
void fill(Machine& machine, const platform::MachineProbe& probe);

// A file's bytes as UTF-8 text, trimmed; nothing when missing, not valid UTF-8 or empty.
std::optional<std::string> fact(const std::optional<std::string>& bytes);
// The block-device name of the disk holding "/" ("nvme0n1", "sda"), when the system knows a block
// device of that name.
std::optional<std::string> root_disk(const platform::MachineProbe& probe);

}  // namespace linux

}  // namespace norvel::machine
