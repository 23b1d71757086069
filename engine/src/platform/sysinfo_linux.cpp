// The live Linux face of the system-information reader: /proc, /sys, /etc/os-release and statvfs,
// all read below a root folder ("/" on the live system, a fixture tree in tests).

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sysinfo.h"
#include "text.h"
#include "utf8.h"

namespace norvel::platform {
namespace {

// The whole text must be one number, so an empty text or trailing characters fail. The value may
// be written even then: "12x" returns false but leaves 12, so a caller that goes on after a
// failure has to reset it.
template <class T>
bool parse_number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The next white-space separated field of `text`, advancing it.
std::string_view next_field(std::string_view& text) {
  // From "  12 34" this returns "12" and leaves " 34". An empty result means no field was found,
  // which callers use to detect a short line. The returned view points into the caller's text.
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !is_blank(text[end]) && text[end] != '\n') ++end;
  const std::string_view field = text.substr(start, end - start);
  text.remove_prefix(end);
  return field;
}

// The next line of `text` (without its line feed), advancing it past the line feed.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // Without the check, npos + 1 would wrap to 0 and remove nothing, and the loops that call this
  // until the text is empty would not end on a last line without a line feed.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// /proc/mounts writes blanks, tabs, line feeds and backslashes in paths as \ooo.
std::string unescape_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded; anything else is copied as it
    // stands. "\040" gives 4 * 8 = 32, a blank.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// udev writes characters of labels outside [A-Za-z0-9#+-.:=@_] as \xNN.
std::string unescape_hex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // Comparing the end pointer makes sure both digits were used: "\x20" becomes a blank, while
    // "\x2g" stops after one digit and is copied unchanged.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16).ptr == text.data() + i + 4) {
      out.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The value of KEY=value in an os-release file, without the quotes around it.
std::optional<std::string> os_release_value(std::string_view content, std::string_view key) {
  while (!content.empty()) {
    const std::string_view line = next_line(content);
    // The "=" must follow the key directly, so asking for VERSION does not match a VERSION_ID
    // line. The first matching line wins.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view value = trim_ascii(line.substr(key.size() + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      std::string out;
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Skips the backslash and keeps the character after it; a lone backslash at the end is
        // kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;  // \" \\ \$ \`
        out.push_back(value[i]);
      }
      return utf8::lossy(out);
    }
  }
  return std::nullopt;
}

// Works by parsing small text files, most of them read into one shared buffer, and keeps no
// figures between calls except the size of the last process table, which is a hint for reserving
// memory.
class LinuxSystem final : public SystemSource {
 public:
  explicit LinuxSystem(const std::filesystem::path& root) {
    // The root is stored without trailing slashes so that absolute paths can simply be appended:
    // "/" becomes an empty prefix and "/tmp/tree/" becomes "/tmp/tree".
    prefix_ = root.native();
    while (!prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    // The tick rate and page size come from the running system even when the root is a fixture
    // tree. 100 ticks a second make 10000000 ns per tick.
    const long ticks = sysconf(_SC_CLK_TCK);
    nanos_per_tick_ = ticks > 0 ? 1'000'000'000ULL / static_cast<std::uint64_t>(ticks) : 10'000'000ULL;
    const long page = sysconf(_SC_PAGESIZE);
    page_size_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  }

  // Opening fails only when /proc cannot be read at all.
  bool usable() { return slurp("/proc/stat", buffer_); }

  OsResult<Memory> memory() override {
    if (!slurp("/proc/meminfo", buffer_)) return read_error("/proc/meminfo");
    Memory memory;
    // Optionals tell a missing line from a value of 0, which matters for the choice between
    // MemAvailable and the sum that replaces it.
    std::optional<std::uint64_t> available, free, buffers, cached;
    std::string_view content = buffer_;
    while (!content.empty()) {
      std::string_view line = next_line(content);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = line.substr(0, colon);
      std::string_view rest = line.substr(colon + 1);
      std::uint64_t kib = 0;
      // The number is the first field after the colon and the unit behind it is ignored; lines
      // without a plain number are skipped.
      if (!parse_number(next_field(rest), kib)) continue;
      const std::uint64_t bytes = kib * 1024;
      if (key == "MemTotal") memory.total = bytes;
      else if (key == "MemAvailable") available = bytes;
      else if (key == "MemFree") free = bytes;
      else if (key == "Buffers") buffers = bytes;
      else if (key == "Cached") cached = bytes;
    }
    // Kernels before 3.14 have no MemAvailable.
    memory.available = available ? *available : free.value_or(0) + buffers.value_or(0) + cached.value_or(0);
    // Keeps available within total, also for the summed estimate. Without a MemTotal line both end
    // up 0.
    memory.available = std::min(memory.available, memory.total);
    return memory;
  }

  std::vector<Processor> processors() override {
    std::vector<Processor> list;
    if (!slurp("/proc/cpuinfo", buffer_)) return list;
    std::string_view content = buffer_;
    // Points into the list, which may reallocate as it grows. This holds because the pointer is
    // set anew at each insertion and is not used across one.
    Processor* current = nullptr;
    while (!content.empty()) {
      const std::string_view line = next_line(content);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = trim_ascii(line.substr(0, colon));
      const std::string_view value = line.substr(colon + 1);
      // Drops just the one blank that follows the colon, so further blanks in the model text
      // survive.
      const std::string_view text = value.empty() || value.front() != ' ' ? value : value.substr(1);
      if (key == "processor") {
        current = &list.emplace_back();
      } else if (current != nullptr && key == "model name") {
        current->brand = utf8::lossy(text);
      } else if (current != nullptr && key == "vendor_id") {
        current->vendor_id = utf8::lossy(trim_ascii(text));
      }
    }
    return list;
  }

  std::optional<std::uint64_t> physical_cores() override {
    if (!slurp("/proc/cpuinfo", buffer_)) return std::nullopt;
    // Logical processors of one core share the same pair, and core numbers repeat between
    // packages, so both parts are needed. Eight processors with core ids 0 to 3 twice in one
    // package count as 4.
    std::set<std::pair<std::string, std::string>> cores;
    std::string physical, core;
    bool any_core = false;
    std::string_view content = buffer_;
    const auto flush = [&] {
      // A block without a core id adds nothing; if no block has one, the result is empty rather
      // than a guess.
      if (any_core) cores.emplace(physical, core);
      physical.clear(), core.clear(), any_core = false;
    };
    while (!content.empty()) {
      const std::string_view line = next_line(content);
      if (trim_ascii(line).empty()) {
        flush();
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = trim_ascii(line.substr(0, colon));
      const std::string_view value = trim_ascii(line.substr(colon + 1));
      if (key == "physical id") physical = value;
      else if (key == "core id") core = value, any_core = true;
    }
    // The last block may not be followed by a blank line.
    flush();
    if (cores.empty()) return std::nullopt;
    return cores.size();
  }

  std::optional<CpuTimes> cpu_times() override {
    if (!slurp("/proc/stat", buffer_)) return std::nullopt;
    std::string_view content = buffer_;
    std::string_view line = next_line(content);
    // The first line sums all processors. The per-processor lines begin with "cpu0" and so on,
    // which this comparison would refuse.
    if (next_field(line) != "cpu") return std::nullopt;
    std::uint64_t fields[8] = {};
    for (std::uint64_t& field : fields) {
      // Kernels that write fewer columns leave the rest at 0, as does a field that does not parse.
      if (!parse_number(next_field(line), field)) field = 0;
    }
    // user nice system idle iowait irq softirq steal; guest time is already inside user and nice.
    std::uint64_t total = 0;
    for (std::uint64_t field : fields) total += field;
    // Waiting for input or output counts as idle. Fields 100 0 50 800 50 0 0 0 give total 1000,
    // idle 850 and busy 150 ticks.
    const std::uint64_t idle = fields[3] + fields[4];
    return CpuTimes{saturating_sub(total, idle) * nanos_per_tick_, total * nanos_per_tick_};
  }

  OsResult<std::vector<ProcessReading>> processes() override {
    const std::string folder = prefix_ + "/proc";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return os_error(errno);
    std::vector<ProcessReading> table;
    // Reserves the previous count and some room for new processes, so the table seldom grows while
    // /proc is walked.
    table.reserve(last_count_ + 16);
    std::string path;
    while (const dirent* entry = readdir(dir)) {
      std::uint32_t pid = 0;
      // Process folders have purely numeric names; entries such as "self" or "meminfo" fail to
      // parse and are passed over.
      if (!parse_number(std::string_view(entry->d_name), pid)) continue;
      path.assign(folder).append("/").append(entry->d_name).append("/stat");
      if (!slurp_path(path, buffer_)) continue;  // ended meanwhile
      ProcessReading reading;
      if (!parse_stat(buffer_, reading)) continue;
      reading.pid = pid;
      // A name of exactly 15 bytes may have been cut short. Other lengths are taken as they are,
      // which saves the extra reads for most processes.
      if (reading.name.size() == 15) widen_name(pid, reading.name);
      table.push_back(std::move(reading));
    }
    closedir(dir);
    last_count_ = table.size();
    return table;
  }

  std::optional<std::filesystem::path> executable(std::uint32_t pid) override {
    // The link's text is returned as it is, without the root prefix. It is unreadable for kernel
    // threads and often for other users' processes, which gives nothing.
    const std::string link = read_link(prefix_ + "/proc/" + std::to_string(pid) + "/exe");
    if (link.empty()) return std::nullopt;
    return std::filesystem::path(link);
  }

  OsResult<std::vector<InterfaceCounters>> network_counters() override {
    if (!slurp("/proc/net/dev", buffer_)) return read_error("/proc/net/dev");
    std::vector<InterfaceCounters> list;
    std::string_view content = buffer_;
    while (!content.empty()) {
      const std::string_view line = next_line(content);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;  // the two header lines
      const std::string_view name = trim_ascii(line.substr(0, colon));
      if (name.empty() || name == "lo") continue;  // loopback traffic never leaves the machine
      std::string_view rest = line.substr(colon + 1);
      // The first eight columns are for receiving, so received bytes are at index 0 and
      // transmitted bytes at index 8. An interface with fewer than nine numbers is left out.
      std::uint64_t values[9] = {};
      bool ok = true;
      for (std::uint64_t& value : values) ok = ok && parse_number(next_field(rest), value);
      if (!ok) continue;
      list.push_back(InterfaceCounters{std::string(name), values[0], values[8]});
    }
    return list;
  }

  OsResult<std::vector<Disk>> disks() override {
    if (!slurp("/proc/mounts", buffer_)) return read_error("/proc/mounts");
    struct Mount {
      std::string device, mount_point;
    };
    std::vector<Mount> mounts;
    std::string_view content = buffer_;
    while (!content.empty()) {
      std::string_view line = next_line(content);
      const std::string_view device = next_field(line);
      const std::string_view mount_point = next_field(line);
      // Real volumes have a device under /dev/. This passes over virtual file systems such as proc
      // and tmpfs, network shares, and image files mounted through loop devices.
      if (!device.starts_with("/dev/") || device.starts_with("/dev/loop") || mount_point.empty()) continue;
      // Decoded before the comparison and the statvfs call, both of which need the real path.
      std::string point = unescape_octal(mount_point);
      // A later mount on the same point hides the earlier one.
      std::erase_if(mounts, [&](const Mount& m) { return m.mount_point == point; });
      mounts.push_back(Mount{unescape_octal(device), std::move(point)});
    }
    // Read once for all mounts, after the mount table has been copied out of the buffer.
    const auto labels = volume_labels();
    std::vector<Disk> list;
    for (const Mount& mount : mounts) {
      struct statvfs stats {};
      // A volume that cannot be queried is left out and the others are still listed.
      if (statvfs((prefix_ + mount.mount_point).c_str(), &stats) != 0) continue;
      Disk disk;
      disk.mount_point = utf8::lossy(mount.mount_point);
      // The block counts of statvfs are in units of f_frsize, not of f_bsize, the preferred
      // transfer size.
      set_space(disk, VolumeBlocks{stats.f_frsize, stats.f_blocks, stats.f_bfree, stats.f_bavail});
      // Labels and mounts may name one device by different links, so both are reduced to the
      // kernel's node name before they are compared.
      const std::string node = device_node(mount.device);
      for (const auto& [label, target] : labels) {
        if (target == node) disk.name = utf8::lossy(label);
      }
      disk.removable = is_removable(node);
      list.push_back(std::move(disk));
    }
    return list;
  }

  // The three names read the os-release file again on each call and differ in the key alone.
  std::optional<std::string> long_os_name() override { return os_release("PRETTY_NAME"); }
  std::optional<std::string> os_name() override { return os_release("NAME"); }
  std::optional<std::string> os_version() override { return os_release("VERSION_ID"); }

  std::optional<std::string> host_name() override {
    if (!slurp("/proc/sys/kernel/hostname", buffer_)) return std::nullopt;
    const std::string_view name = trim_ascii(buffer_);
    if (name.empty()) return std::nullopt;
    return utf8::lossy(name);
  }

  std::optional<std::uint64_t> uptime_secs() override {
    if (!slurp("/proc/uptime", buffer_)) return std::nullopt;
    std::string_view content = buffer_;
    std::string_view first = next_field(content);
    // Cuts the fraction, since parse_number refuses anything after the digits: "12345.67" gives
    // 12345 whole seconds.
    first = first.substr(0, first.find('.'));
    std::uint64_t secs = 0;
    if (!parse_number(first, secs)) return std::nullopt;
    return secs;
  }

  // The system batteries under /sys/class/power_supply (a mouse's or a phone's battery has the
  // scope "Device" and is not the system's), combined by their energy when they say it.
  std::optional<Battery> battery() override {
    const auto entries = FileTree(root_path()).list("/sys/class/power_supply");
    if (!entries) return std::nullopt;
    double now_sum = 0, full_sum = 0, percent_sum = 0;
    int counted = 0;
    bool charging = false, energy_known = true;
    for (const std::string& name : *entries) {
      const std::string base = "/sys/class/power_supply/" + name + "/";
      // A file that cannot be read gives an empty text here. A missing type therefore excludes the
      // entry, while a missing scope or present file does not.
      if (read_trimmed(base + "type") != "Battery") continue;
      if (read_trimmed(base + "scope") == "Device") continue;
      if (read_trimmed(base + "present") == "0") continue;
      std::optional<double> percent;
      std::uint64_t capacity = 0;
      if (parse_number(read_trimmed(base + "capacity"), capacity)) percent = static_cast<double>(std::min<std::uint64_t>(capacity, 100));
      std::uint64_t now = 0, full = 0;
      // Both figures must come from the same pair, energy or charge; the second pair is tried when
      // the first is incomplete.
      const bool energy = (parse_number(read_trimmed(base + "energy_now"), now) &&
                           parse_number(read_trimmed(base + "energy_full"), full)) ||
                          (parse_number(read_trimmed(base + "charge_now"), now) &&
                           parse_number(read_trimmed(base + "charge_full"), full));
      // A full figure of 0 would divide by zero, so it is treated like a missing one.
      if (energy && full > 0) {
        now_sum += static_cast<double>(std::min(now, full));
        full_sum += static_cast<double>(full);
        if (!percent) percent = 100.0 * static_cast<double>(std::min(now, full)) / static_cast<double>(full);
      } else {
        // One battery without figures would be absent from the sums, so the combined result falls
        // back to the mean of the percentages.
        energy_known = false;
      }
      if (!percent) continue;
      percent_sum += *percent;
      ++counted;
      // One charging battery makes the combined battery count as charging.
      if (read_trimmed(base + "status") == "Charging") charging = true;
    }
    if (counted == 0) return std::nullopt;
    // Batteries holding 20 of 40 and 10 of 10 give 30 / 50, or 60 percent, where the mean of 50
    // and 100 would say 75. A single battery keeps the percentage found for it.
    const double percent = counted == 1 || !energy_known || full_sum <= 0 ? percent_sum / counted
                                                                          : 100.0 * now_sum / full_sum;
    // Adding 0.5 before the cast rounds to the nearest whole number, and the clamp turns 100.5
    // back into 100.
    return Battery{static_cast<std::uint8_t>(std::clamp(percent + 0.5, 0.0, 100.0)), charging};
  }

 private:
  std::filesystem::path root_path() const { return prefix_.empty() ? std::filesystem::path("/") : std::filesystem::path(prefix_); }

  // Call it straight after a failed slurp, before another system call can change errno. EIO stands
  // in when errno is 0.
  static OsError read_error(std::string_view file) {
    OsError error = os_error(errno != 0 ? errno : EIO);
    error.message = std::string(file) + ": " + error.message;
    return error;
  }

  // Reads a whole file into `out` (reusing its storage); false when it cannot be read.
  static bool slurp_path(const std::string& path, std::string& out) {
    // Cleared so that a caller that examines errno after a failure does not see one left from
    // earlier work.
    errno = 0;
    // Close-on-exec keeps the descriptor out of child processes that another thread may start
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    std::size_t used = 0;
    for (;;) {
      // The size of a /proc file is not known beforehand, so the buffer grows to keep at least
      // 4096 bytes free and reading goes on until a read returns 0.
      if (out.size() < used + 4096) out.resize(used + 4096);
      const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the unused tail. After a failed read this is not reached and the content must not
    // be used.
    out.resize(used);
    return true;
  }

  bool slurp(std::string_view absolute, std::string& out) {
    // The path must begin with a slash, as the prefix has none at its end.
    path_.assign(prefix_).append(absolute);
    return slurp_path(path_, out);
  }

  std::string read_trimmed(const std::string& absolute) {
    std::string content;
    if (!slurp(absolute, content)) return {};
    return std::string(trim_ascii(content));
  }

  static std::string read_link(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // readlink neither ends the text with a null nor reports that it was cut, so a target that
    // fills the whole buffer counts as unreadable.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    return std::string(target, static_cast<std::size_t>(n));
  }

  std::optional<std::string> os_release(std::string_view key) {
    // The second file is tried when the first cannot be read, not when it merely lacks the key.
    if (!slurp("/etc/os-release", buffer_) && !slurp("/usr/lib/os-release", buffer_)) return std::nullopt;
    return os_release_value(buffer_, key);
  }

  // "pid (comm) state ppid ... utime stime ... starttime vsize rss": the name may hold blanks and
  // parentheses, so the fields are counted from the last ")".
  bool parse_stat(std::string_view stat, ProcessReading& reading) const {
    const std::size_t open = stat.find('(');
    // For "12 (a) b) S 1" the first "(" and the last ")" give the name "a) b", and the fields
    // after it still line up.
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    reading.name = utf8::lossy(stat.substr(open + 1, close - open - 1));
    std::string_view rest = stat.substr(close + 1);
    // Field 3 onward: state(3) ppid(4) ... utime(14) stime(15) ... starttime(22) vsize(23) rss(24).
    std::uint64_t utime = 0, stime = 0, start = 0;
    std::int64_t rss = 0;
    for (int field = 3; field <= 24; ++field) {
      const std::string_view value = next_field(rest);
      // A line that ends before field 24 is rejected, and processes() then leaves the process out.
      if (value.empty()) return false;
      switch (field) {
        case 3: reading.status = status_of(value.front()); break;
        // An unreadable parent becomes 0, meaning unknown, while an unreadable time or memory
        // field rejects the whole line.
        case 4: if (!parse_number(value, reading.parent)) reading.parent = 0; break;
        case 14: if (!parse_number(value, utime)) return false; break;
        case 15: if (!parse_number(value, stime)) return false; break;
        case 22: if (!parse_number(value, start)) return false; break;
        case 24: if (!parse_number(value, rss)) return false; break;
        default: break;
      }
    }
    // 250 user and 50 system ticks of 10 ms make 3 s, in the same nanoseconds as cpu_times(), so
    // that the reader can divide one by the other.
    reading.cpu_time = (utime + stime) * nanos_per_tick_;
    // Left in clock ticks, since the reader compares it for equality and does no arithmetic with
    // it.
    reading.start_key = start;
    // The field counts pages and is read as signed, so a negative count becomes 0 instead of a
    // huge figure.
    reading.memory = rss > 0 ? static_cast<std::uint64_t>(rss) * page_size_ : 0;
    return true;
  }

  static ProcessStatus status_of(char state) {
    switch (state) {
      case 'R': return ProcessStatus::run;
      case 'S': return ProcessStatus::sleep;
      case 'D': return ProcessStatus::disk_sleep;
      case 'T': case 't': return ProcessStatus::stopped;
      case 'Z': return ProcessStatus::zombie;
      case 'X': case 'x': return ProcessStatus::dead;
      case 'I': return ProcessStatus::idle;
      default: return ProcessStatus::unknown;
    }
  }

  // The kernel keeps 15 bytes of a command name; the executable's or the first argument's file
  // name is the whole one when it begins with those bytes.
  void widen_name(std::uint32_t pid, std::string& name) {
    const std::string base = prefix_ + "/proc/" + std::to_string(pid);
    const auto file_name = [](std::string_view path) {
      const std::size_t slash = path.rfind('/');
      return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    };
    const std::string exe = read_link(base + "/exe");
    std::string_view candidate = file_name(exe);
    std::string cmdline;
    // The command line is read only when the executable does not match, as for a script whose
    // executable is its interpreter.
    if (candidate.substr(0, name.size()) != name && slurp_path(base + "/cmdline", cmdline)) {
      // Arguments are separated by null bytes, so building the view from a C string stops after
      // the first one.
      candidate = file_name(std::string_view(cmdline.c_str()));
    }
    // "gnome-terminal-" grows to "gnome-terminal-server", while a process that gave itself an
    // unrelated name keeps it.
    if (candidate.size() > name.size() && candidate.substr(0, name.size()) == name) {
      name = utf8::lossy(candidate);
    }
  }

  // The kernel's name of a device node ("/dev/mapper/x" is a link to "../dm-0").
  std::string device_node(const std::string& device) const {
    const std::string target = read_link(prefix_ + device);
    // A plain node such as "/dev/sda1" is not a link, so its own path is used and gives "sda1".
    const std::string_view path = target.empty() ? std::string_view(device) : std::string_view(target);
    const std::size_t slash = path.rfind('/');
    return std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  }

  // (label, device node) from /dev/disk/by-label.
  std::vector<std::pair<std::string, std::string>> volume_labels() const {
    std::vector<std::pair<std::string, std::string>> labels;
    const auto names = FileTree(root_path()).list("/dev/disk/by-label");
    if (!names) return labels;
    for (const std::string& name : *names) {
      const std::string target = read_link(prefix_ + "/dev/disk/by-label/" + name);
      if (target.empty()) continue;
      const std::size_t slash = target.rfind('/');
      // A target of "../../sda1" is cut to "sda1", the form device_node() returns.
      labels.emplace_back(unescape_hex(name), target.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    return labels;
  }

  // A device is removable when its disk says so, or when it hangs on a USB bus.
  bool is_removable(const std::string& node) {
    std::string disk = node;
    // Whole disks and mapped devices such as "dm-0" have their own entry and keep their name. A
    // partition has none there and must be reduced to its disk.
    if (!FileTree(root_path()).exists("/sys/block/" + disk)) {
      if (disk.starts_with("nvme") || disk.starts_with("mmcblk")) {
        // These disks have digits in their own names, so the partition is cut at the last "p":
        // "nvme0n1p2" becomes "nvme0n1". For other names the trailing digits go, and "sda1"
        // becomes "sda".
        const std::size_t p = disk.rfind('p');
        if (p != std::string::npos) disk.resize(p);
      } else {
        while (!disk.empty() && disk.back() >= '0' && disk.back() <= '9') disk.pop_back();
      }
    }
    if (disk.empty()) return false;
    if (read_trimmed("/sys/block/" + disk + "/removable") == "1") return true;
    // The entry is a link whose target spells out the path through the buses. This finds USB hard
    // disks, which often report themselves as not removable.
    return read_link(prefix_ + "/sys/block/" + disk).find("/usb") != std::string::npos;
  }

  std::string prefix_;
  std::uint64_t nanos_per_tick_ = 10'000'000;
  std::uint64_t page_size_ = 4096;
  // Shared by most readings. The parsers hold views into it, so nothing may be read into it again
  // until they are done; helpers called along the way use strings of their own.
  std::string buffer_;
  // Storage for the full path that slurp() builds, reused to avoid an allocation for each file.
  std::string path_;
  std::size_t last_count_ = 0;
};

}  // namespace

OsResult<std::unique_ptr<SystemSource>> open_live_system(const std::filesystem::path& root) {
  auto system = std::make_unique<LinuxSystem>(root);
  if (!system->usable()) {
    // usable() has just failed and errno still describes why, so it is picked up before anything
    // else runs.
    OsError error = os_error(errno != 0 ? errno : ENOENT);
    error.message = "system information is not readable: " + error.message;
    return error;
  }
  return std::unique_ptr<SystemSource>(std::move(system));
}

}  // namespace norvel::platform
