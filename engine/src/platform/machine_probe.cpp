// The machine probe's live faces: the PowerShell script and the macOS tools through tool_text, and
// the Linux system files below a root.
#include "platform/machine_probe.h"

#include <utility>

#include "platform/tools.h"

namespace norvel::platform {
namespace {

// Every question becomes one fixed lookup, a tool's command line or a single file path, and the
// answer goes back unparsed. The Windows and macOS methods go through tool_text and leave files_
// alone; the Linux ones go through files_, the object's only state, set once at construction.
// Paths with a device name in the middle are put together by plain concatenation that adds no
// separator, so the folder must end in a slash and the rest begin with one. No method needs
// another to run first, but the names that the listing methods return are the ones the per-device
// methods take.
std::string joined(std::string_view folder, std::string_view name, std::string_view rest = {}) {
  std::string path(folder);
  path += name;
  path += rest;
  return path;
}

}  // namespace

// SilentlyContinue lets a failed query leave its own field blank while the others are still
// reported. TrimEnd turns "C:" into "C", because -DriveLetter takes the bare letter. The @( )
// wrappers keep Chassis and Gpus JSON arrays even for a single element, and the [string] casts
// turn a missing value into "" instead of null.
const std::string_view kMachineProbeScript = R"ps(
$ErrorActionPreference = 'SilentlyContinue'
$cv = Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
$disk = Get-Partition -DriveLetter ($env:SystemDrive.TrimEnd(':')) | Get-Disk | Get-PhysicalDisk
[pscustomobject]@{
  Chassis = @((Get-CimInstance Win32_SystemEnclosure).ChassisTypes | ForEach-Object { [int]$_ })
  Battery = [bool](Get-CimInstance Win32_Battery)
  Gpus = @((Get-CimInstance Win32_VideoController).Name)
  Media = [string]$disk.MediaType
  Build = [string]$cv.CurrentBuildNumber
  DisplayVersion = [string]$cv.DisplayVersion
  Product = [string]$cv.ProductName
  Edition = [string]$cv.EditionID
  Model = [string](Get-CimInstance Win32_BaseBoard).Product
} | ConvertTo-Json -Compress
)ps";

std::vector<std::string> machine_probe_arguments() { return powershell_arguments(kMachineProbeScript); }

LiveMachineProbe::LiveMachineProbe(FileTree files) : files_(std::move(files)) {}

// --- Windows ---

std::optional<std::string> LiveMachineProbe::windows_reply() const {
  return tool_text(std::string(kPowerShell), machine_probe_arguments());
}

// --- macOS ---

std::optional<std::string> LiveMachineProbe::macos_version() const {
  return tool_text("/usr/bin/sw_vers", {"-productVersion"});
}
// With -n sysctl prints the value alone, without the "hw.model: " prefix.
std::optional<std::string> LiveMachineProbe::macos_model() const { return tool_text("/usr/sbin/sysctl", {"-n", "hw.model"}); }
std::optional<std::string> LiveMachineProbe::macos_battery() const { return tool_text("/usr/bin/pmset", {"-g", "batt"}); }
std::optional<std::string> LiveMachineProbe::macos_displays() const {
  return tool_text("/usr/sbin/system_profiler", {"SPDisplaysDataType"});
}

// --- Linux ---

std::optional<std::string> LiveMachineProbe::os_release() const { return files_.read("/etc/os-release"); }
std::optional<std::string> LiveMachineProbe::product_name() const { return files_.read("/sys/class/dmi/id/product_name"); }
std::optional<std::string> LiveMachineProbe::chassis_type() const { return files_.read("/sys/class/dmi/id/chassis_type"); }

std::optional<std::vector<std::string>> LiveMachineProbe::power_supplies() const {
  return files_.list("/sys/class/power_supply");
}
// For the supply "BAT0" this reads /sys/class/power_supply/BAT0/type.
std::optional<std::string> LiveMachineProbe::power_supply_type(std::string_view supply) const {
  return files_.read(joined("/sys/class/power_supply/", supply, "/type"));
}
std::optional<std::string> LiveMachineProbe::power_supply_scope(std::string_view supply) const {
  return files_.read(joined("/sys/class/power_supply/", supply, "/scope"));
}

// The folder holds connectors such as "card0-HDMI-A-1" beside the cards such as "card0"; the names
// are returned unfiltered.
std::optional<std::vector<std::string>> LiveMachineProbe::graphics_cards() const { return files_.list("/sys/class/drm"); }
std::optional<std::string> LiveMachineProbe::card_vendor(std::string_view card) const {
  return files_.read(joined("/sys/class/drm/", card, "/device/vendor"));
}

std::optional<std::string> LiveMachineProbe::mounts() const { return files_.read("/proc/mounts"); }

// /sys/block has a folder for each whole disk, so "sda" can be found while the partition "sda1",
// which sits inside sda's folder, gives false.
bool LiveMachineProbe::has_block_device(std::string_view disk) const {
  // An empty name would look at /sys/block itself.
  return !disk.empty() && files_.exists(joined("/sys/block/", disk));
}
std::optional<std::string> LiveMachineProbe::rotational(std::string_view disk) const {
  return files_.read(joined("/sys/block/", disk, "/queue/rotational"));
}

}  // namespace norvel::platform
