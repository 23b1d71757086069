// The machine profile, and what it makes of the answers of the three platform probes.
#include "machine/machine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "platform/machine_probe.h"
#include "text.h"
#include "utf8.h"

namespace norvel::machine {
namespace {

// Builds one record describing the computer. detect first takes the processor, memory and a
// provisional system name from the system reader, then hands the record to the fill of the
// environment's platform, which turns the probe's raw answers into the remaining fields, and last
// settles an undecided chassis by the battery. The order matters, because macos::fill reads the
// processor fields set before it and the battery rule needs what the fills wrote. A source that
// gives no answer is not an error: the field keeps an earlier or neutral value.
bool is_blank_text(std::string_view text) { return trim_unicode(text).empty(); }

// An unsigned 32-bit decimal: digits only, one leading "+" allowed, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // std::from_chars takes no plus sign, so one is removed here. "+22631" gives 22631, while "++5"
  // still holds a sign and fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: "4294967296" is one past the range and comes back as
  // nothing, not as a wrapped number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class E>
Result<std::optional<E>> read_optional(std::string_view json_text) {
  return json::decode<std::optional<E>>(json_text);
}

}  // namespace

void to_json(json::Value& json, const Gpu& gpu) { json = {{"vendor", gpu.vendor}, {"name", gpu.name}}; }

void to_json(json::Value& json, const Machine& machine) {
  json = {{"platform", machine.platform},     {"os_name", machine.os_name},   {"build", machine.build},
          {"model", machine.model},           {"chassis", machine.chassis},   {"has_battery", machine.has_battery},
          {"cpu_vendor", machine.cpu_vendor}, {"cpu_name", machine.cpu_name}, {"cores", machine.cores},
          {"threads", machine.threads},       {"gpus", machine.gpus},         {"memory_bytes", machine.memory_bytes},
          {"boot_disk", machine.boot_disk}};
}

Vendor vendor_of(std::string_view description) {
  const std::string text = lower_case(description);
  const auto has = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
  };
  // The first group that matches wins, so a text naming two makers goes to the earlier one: "Intel
  // Core with Radeon Graphics" is amd, not intel.
  if (has({"nvidia", "geforce", "quadro"})) return Vendor::nvidia;
  if (has({"amd", "radeon", "authenticamd"})) return Vendor::amd;
  if (has({"intel", "genuineintel"})) return Vendor::intel;
  if (has({"apple"})) return Vendor::apple;
  if (has({"qualcomm", "snapdragon", "adreno"})) return Vendor::qualcomm;
  return Vendor::other;
}

Result<std::optional<Chassis>> read_chassis(std::string_view json_text) { return read_optional<Chassis>(json_text); }
Result<std::optional<Vendor>> read_vendor(std::string_view json_text) { return read_optional<Vendor>(json_text); }
Result<std::optional<DiskKind>> read_disk_kind(std::string_view json_text) { return read_optional<DiskKind>(json_text); }

Machine Machine::detect(const Env& env) { return detect(env, platform::LiveMachineProbe()); }

Machine Machine::detect(const Env& env, const platform::MachineProbe& probe) {
  Machine machine;
  machine.platform = env.platform;

  // When the reader cannot be opened, the processor and memory fields keep their start values and
  // the platform step below still runs.
  auto opened = platform::open_system();
  if (opened) {
    platform::SystemReader reader(std::move(opened.value()));
    reader.refresh_memory();
    reader.refresh_processors();
    machine.memory_bytes = reader.memory().total;
    machine.threads = reader.processors().size();
    if (!reader.processors().empty()) {
      const platform::Processor& first = reader.processors().front();
      machine.cpu_name = trim_unicode(first.brand);
      // Id and brand are searched as one text, so either may name the maker: "GenuineIntel" with
      // an empty brand is still intel.
      machine.cpu_vendor = vendor_of(first.vendor_id + " " + first.brand);
    }
    // Without a physical count the logical one stands in, so 16 threads are then reported as 16
    // cores.
    machine.cores = reader.source().physical_cores().value_or(machine.threads);
    // Provisional: the platform step replaces this name when it finds its own, and otherwise it
    // stays.
    machine.os_name = reader.source().long_os_name().value_or("");
  }

  switch (env.platform) {
    case Platform::windows: windows::fill(machine, probe); break;
    case Platform::linux: linux::fill(machine, probe); break;
    case Platform::macos: macos::fill(machine, probe); break;
  }

  // Must follow the platform step, which sets both fields. A Windows reply with enclosure code 1
  // decides nothing, so with a battery present the machine becomes a laptop here.
  if (machine.chassis == Chassis::unknown && machine.has_battery) machine.chassis = Chassis::laptop;
  return machine;
}

namespace windows {

Probe Probe::read_json(json::Object& object) {
  Probe probe;
  probe.chassis = object.defaulted<std::vector<std::uint32_t>>("Chassis", {});
  probe.battery = object.defaulted<bool>("Battery", false);
  probe.gpus = object.defaulted<std::vector<std::string>>("Gpus", {});
  probe.media = object.defaulted<std::string>("Media", {});
  probe.build = object.defaulted<std::string>("Build", {});
  probe.display_version = object.defaulted<std::string>("DisplayVersion", {});
  probe.product = object.defaulted<std::string>("Product", {});
  probe.edition = object.defaulted<std::string>("Edition", {});
  probe.model = object.defaulted<std::string>("Model", {});
  return probe;
}

std::optional<Probe> read_probe(std::string_view output) {
  const std::string text = trim_unicode(output);
  auto probe = json::decode<Probe>(text);
  // The reader's error message is dropped, so fill cannot tell why a reply was unreadable and
  // treats it like a missing one.
  if (!probe) return std::nullopt;
  return std::move(probe.value());
}

// Shared by the Windows reply and the Linux chassis file. Code 10 gives laptop and 3 desktop.
// Other codes give nothing instead of unknown, so that apply can go on to the next code in its
// list.
std::optional<Chassis> chassis_of_code(std::uint32_t code) {
  switch (code) {
    case 8: case 9: case 10: case 11: case 12: case 14: case 18: case 21: case 30: case 31: case 32:
      return Chassis::laptop;
    case 3: case 4: case 5: case 6: case 7: case 13: case 15: case 16: case 17: case 23: case 24: case 34:
    case 35: case 36:
      return Chassis::desktop;
    default:
      return std::nullopt;
  }
}

void apply(Machine& machine, const Probe& probe) {
  // A build that is not a plain number becomes absent, and the renaming below is then skipped.
  machine.build = parse_u32(probe.build);

  std::string product = probe.product;
  // Windows 11 starts at build 22000, yet the product name may still say Windows 10. "Windows 10
  // Pro" with build 22631 and display version "23H2" ends as "Windows 11 Pro 23H2".
  if (machine.build && *machine.build >= 22000) {
    const std::size_t at = product.find("Windows 10");
    if (at != std::string::npos) product.replace(at, 10, "Windows 11");
  }
  // Trimming also removes the joining space when one of the two parts is empty.
  machine.os_name = trim_unicode(product + " " + probe.display_version);

  machine.has_battery = probe.battery;

  machine.chassis = Chassis::unknown;
  // The first code that decides wins, so the list 1, 10, 3 gives laptop: 1 is passed over and 3 is
  // not reached.
  for (std::uint32_t code : probe.chassis) {
    if (auto chassis = chassis_of_code(code)) {
      machine.chassis = *chassis;
      break;
    }
  }

  machine.gpus.clear();
  for (const std::string& name : probe.gpus) {
    // These names belong to the fallback display driver and to remote sessions, not to a graphics
    // card in the machine. The match is case-sensitive.
    if (name.find("Basic Display") != std::string::npos || name.find("Remote") != std::string::npos) continue;
    machine.gpus.push_back(Gpu{vendor_of(name), name});
  }

  // The medium may come as a number or as a word, and both forms are accepted. Other text, the
  // empty default included, gives unknown.
  if (probe.media == "4" || probe.media == "SSD") machine.boot_disk = DiskKind::ssd;
  else if (probe.media == "3" || probe.media == "HDD") machine.boot_disk = DiskKind::hdd;
  else machine.boot_disk = DiskKind::unknown;

  // Trimming is used for the test alone: a model of white space becomes absent, another is stored
  // exactly as given.
  machine.model = is_blank_text(probe.model) ? std::nullopt : std::optional<std::string>(probe.model);
}

void fill(Machine& machine, const platform::MachineProbe& source) {
  const std::optional<std::string> reply = source.windows_reply();
  // Leaving early keeps the system name that detect took from the reader.
  if (!reply) return;
  const std::optional<Probe> probe = read_probe(*reply);
  if (!probe) return;
  apply(machine, *probe);
}

}  // namespace windows

namespace macos {

// Has to run after detect's processor step, since cpu_vendor decides where the graphics adapters
// come from and cpu_name may become an adapter's name.
void fill(Machine& machine, const platform::MachineProbe& probe) {
  if (auto version = probe.macos_version()) machine.os_name = "macOS " + trim_unicode(*version);

  const std::optional<std::string> model = probe.macos_model();
  machine.model = model ? std::optional<std::string>(trim_unicode(*model)) : std::nullopt;

  const std::optional<std::string> battery = probe.macos_battery();
  // Looks for the built-in battery by name, so a different power source in the same listing does
  // not make the machine portable.
  machine.has_battery = battery && battery->find("InternalBattery") != std::string::npos;

  // The battery is tested before the model because a portable's identifier need not contain
  // "Book": "Mac14,2" with a battery is a laptop, while "Macmini9,1" without one is a desktop. A
  // missing model also gives desktop, so unknown is never left here.
  if (machine.has_battery) machine.chassis = Chassis::laptop;
  else if (!machine.model) machine.chassis = Chassis::desktop;
  else machine.chassis = machine.model->find("Book") != std::string::npos ? Chassis::laptop : Chassis::desktop;
  machine.boot_disk = DiskKind::ssd;

  // On Apple's own processors the graphics unit is part of the chip, so it takes the chip's name
  // and the display listing is not requested. The return skips the rest, so fields needed on both
  // kinds of Mac must be set above.
  if (machine.cpu_vendor == Vendor::apple) {
    machine.gpus = {Gpu{Vendor::apple, machine.cpu_name}};
    return;
  }
  const std::optional<std::string> displays = probe.macos_displays();
  if (!displays) return;
  std::vector<Gpu> gpus;
  std::string_view rest = *displays;
  constexpr std::string_view kChipset = "Chipset Model:";
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line = trim_unicode(rest.substr(0, end));
    // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and loop
    // forever, so the whole rest is dropped instead.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // The line was trimmed first because the listing is indented. "  Chipset Model: AMD Radeon Pro
    // 5500M" yields that adapter name with vendor amd.
    if (!line.starts_with(kChipset)) continue;
    const std::string name = trim_unicode(std::string_view(line).substr(kChipset.size()));
    gpus.push_back(Gpu{vendor_of(name), name});
  }
  machine.gpus = std::move(gpus);
}

}  // namespace macos

namespace linux {
namespace {

// Expects the lower-case form with its prefix, already trimmed by fact; the comparison is exact.
Vendor pci_vendor(std::string_view id) {
  if (id == "0x8086") return Vendor::intel;
  if (id == "0x1002") return Vendor::amd;
  if (id == "0x10de") return Vendor::nvidia;
  return Vendor::other;
}

// card2 before card10: names ordered by their text with runs of digits compared as numbers.
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9') ++ei;
      while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9') ++ej;
      const std::string_view na = std::string_view(a).substr(i, ei - i), nb = std::string_view(b).substr(j, ej - j);
      const std::size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
      // With leading zeros gone, the longer run is the larger number, so no conversion is needed
      // and long runs cannot overflow. For card2 and card10 the lengths are 1 and 2, which puts
      // card2 first.
      const std::string_view ta = za == std::string_view::npos ? "" : na.substr(za);
      const std::string_view tb = zb == std::string_view::npos ? "" : nb.substr(zb);
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ei, j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i, ++j;
  }
  // One name has run out: the one with less left comes first, as card1 before card1-DP-1. Equal
  // remainders give false, as std::sort requires for equivalent names.
  return a.size() - i < b.size() - j;
}

// A missing list acts as an empty one. Sorting makes the order of the adapters independent of the
// order in which the probe lists them.
std::vector<std::string> sorted(std::optional<std::vector<std::string>> names) {
  if (!names) return {};
  std::sort(names->begin(), names->end(), natural_less);
  return std::move(*names);
}

}  // namespace

std::optional<std::string> fact(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  // The lossy conversion replaces malformed bytes, so a difference from the input shows that there
  // were some.
  if (utf8::lossy(*bytes) != *bytes) return std::nullopt;  // not valid UTF-8
  std::string text = trim_unicode(*bytes);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> root_disk(const platform::MachineProbe& probe) {
  const std::optional<std::string> mounts = fact(probe.mounts());
  if (!mounts) return std::nullopt;
  std::string_view rest = *mounts;
  std::optional<std::string> device;
  while (!rest.empty() && !device) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::vector<std::string_view> fields = ascii_words(line);
    // The second field is the mount point and must be exactly "/"; the first such line ends the
    // search.
    if (fields.size() >= 2 && fields[1] == "/") device = std::string(fields[0]);
  }
  if (!device) return std::nullopt;
  std::string name = *device;
  while (name.starts_with("/dev/")) name.erase(0, 5);
  // Cuts the partition off the name. These disks end in a digit themselves, so the cut is at the
  // last "p": "nvme0n1p2" becomes "nvme0n1", and "nvme0n1" stays whole. Other names lose their
  // trailing digits, as "sda2" becomes "sda".
  if (name.starts_with("nvme") || name.starts_with("mmcblk")) {
    const std::size_t p = name.rfind('p');
    if (p != std::string::npos) name.resize(p);
  } else {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
  }
  // The name was derived from text alone, so the probe must confirm it. A root such as "overlay"
  // is dropped unless a block device has that name.
  if (name.empty() || !probe.has_block_device(name)) return std::nullopt;
  return name;
}

void fill(Machine& machine, const platform::MachineProbe& probe) {
  if (const auto release = fact(probe.os_release())) {
    std::string_view rest = *release;
    constexpr std::string_view kKey = "PRETTY_NAME=";
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The key must open the line. The first match supplies the name without its surrounding
      // quotes; with no match the reader's name stays.
      if (!line.starts_with(kKey)) continue;
      std::string_view value = line.substr(kKey.size());
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      machine.os_name = std::string(value);
      break;
    }
  }

  machine.model = fact(probe.product_name());

  machine.chassis = Chassis::unknown;
  if (const auto type = fact(probe.chassis_type())) {
    if (const auto code = parse_u32(*type)) machine.chassis = windows::chassis_of_code(*code).value_or(Chassis::unknown);
  }

  // A mouse's or a phone's battery (scope "Device") is not the system's.
  machine.has_battery = false;
  for (const std::string& name : sorted(probe.power_supplies())) {
    // An absent type never equals "Battery", but an absent scope does differ from "Device". A
    // battery without a scope therefore counts as the system's.
    if (fact(probe.power_supply_type(name)) == "Battery" && fact(probe.power_supply_scope(name)) != "Device") {
      machine.has_battery = true;
      break;
    }
  }

  machine.gpus.clear();
  for (const std::string& name : sorted(probe.graphics_cards())) {
    // Keeps the cards themselves, such as card0, and skips their connectors, such as
    // card0-HDMI-A-1, which would list one adapter several times.
    if (name.size() <= 3 || !name.starts_with("card") || name.find('-') != std::string::npos) continue;
    if (const auto vendor = fact(probe.card_vendor(name))) {
      // The vendor id is the one fact read about the card, so its name stays empty.
      machine.gpus.push_back(Gpu{pci_vendor(*vendor), ""});
    }
  }

  machine.boot_disk = DiskKind::unknown;
  if (const auto disk = root_disk(probe)) {
    const auto rotational = probe.rotational(*disk);
    const std::string flag = rotational ? trim_unicode(utf8::lossy(*rotational)) : std::string();
    // 0 means the disk does not rotate. A missing or different flag leaves the kind unknown.
    if (flag == "0") machine.boot_disk = DiskKind::ssd;
    else if (flag == "1") machine.boot_disk = DiskKind::hdd;
  }
}

}  // namespace linux
}  // namespace norvel::machine
