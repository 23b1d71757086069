// Where the machine profile's facts come from: the PowerShell probe script on Windows; sw_vers,
// sysctl, pmset and system_profiler on macOS; the system files on Linux. Each call gives the
// source's raw answer (a tool's standard output, a file's bytes) and what the answers mean is the
// profile's business (machine/machine.h). The profile picks the calls by the environment's
// platform at run time, so every face is built on every system. LiveMachineProbe runs the tools
// through tool_text (platform/tools.h; a FakeOs answers for them in tests) and reads the Linux
// files below a root; FakeMachineProbe (machine_probe_fake.h) answers from its fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysinfo.h"

namespace norvel::platform {

// The PowerShell script whose one line of output is the Windows probe's reply.
extern const std::string_view kMachineProbeScript;

// The arguments of powershell.exe that run the script (platform/tools.h builds them).
std::vector<std::string> machine_probe_arguments();

class MachineProbe {
 public:
  virtual ~MachineProbe() = default;

  // Windows: what powershell.exe writes for the probe script.
  virtual std::optional<std::string> windows_reply() const = 0;

  // macOS: the tools' standard output.
  virtual std::optional<std::string> macos_version() const = 0;   // sw_vers -productVersion
  virtual std::optional<std::string> macos_model() const = 0;     // sysctl -n hw.model
  virtual std::optional<std::string> macos_battery() const = 0;   // pmset -g batt
  virtual std::optional<std::string> macos_displays() const = 0;  // system_profiler SPDisplaysDataType

  // Linux: the files' bytes, nothing when missing or unreadable; the folders' entry names in the
  // system's order, nothing when they cannot be listed.
  virtual std::optional<std::string> os_release() const = 0;    // /etc/os-release
  virtual std::optional<std::string> product_name() const = 0;  // the DMI product name
  virtual std::optional<std::string> chassis_type() const = 0;  // the DMI chassis type code
  virtual std::optional<std::vector<std::string>> power_supplies() const = 0;
  virtual std::optional<std::string> power_supply_type(std::string_view supply) const = 0;
  virtual std::optional<std::string> power_supply_scope(std::string_view supply) const = 0;
  virtual std::optional<std::vector<std::string>> graphics_cards() const = 0;  // the DRM entries
  virtual std::optional<std::string> card_vendor(std::string_view card) const = 0;  // PCI vendor id
  virtual std::optional<std::string> mounts() const = 0;  // the mount table
  // Whether the block-device folder of `disk` exists; an empty name names no disk.
  virtual bool has_block_device(std::string_view disk) const = 0;
  virtual std::optional<std::string> rotational(std::string_view disk) const = 0;  // the queue's flag
};

class LiveMachineProbe final : public MachineProbe {
 public:
  // The Linux files are read below `files`' root ("/" for the live system).
  explicit LiveMachineProbe(FileTree files = FileTree("/"));

  std::optional<std::string> windows_reply() const override;
  std::optional<std::string> macos_version() const override;
  std::optional<std::string> macos_model() const override;
  std::optional<std::string> macos_battery() const override;
  std::optional<std::string> macos_displays() const override;
  std::optional<std::string> os_release() const override;
  std::optional<std::string> product_name() const override;
  std::optional<std::string> chassis_type() const override;
  std::optional<std::vector<std::string>> power_supplies() const override;
  std::optional<std::string> power_supply_type(std::string_view supply) const override;
  std::optional<std::string> power_supply_scope(std::string_view supply) const override;
  std::optional<std::vector<std::string>> graphics_cards() const override;
  std::optional<std::string> card_vendor(std::string_view card) const override;
  std::optional<std::string> mounts() const override;
  bool has_block_device(std::string_view disk) const override;
  std::optional<std::string> rotational(std::string_view disk) const override;

 private:
  FileTree files_;
};

}  // namespace norvel::platform
