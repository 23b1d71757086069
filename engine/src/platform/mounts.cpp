// The mount table's reader, shared by every face: the parser of /proc/self/mountinfo and the live
// listing (Linux only; other systems list no mounts); the remote-mount tests and the process's
// latest table of them.
#include "platform/mounts.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/platform.h"

namespace norvel::platform {

namespace {

// The table writes blanks, tabs, line feeds and backslashes of a path as \ooo.
std::string undo_mount_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The fields of a line split at single spaces.
std::vector<std::string_view> mount_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = line.find(' ', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// A path as a comparable text: separators single, no trailing one (except the root's).
std::string remote_mount_text(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::mutex g_remote_table_mutex;  // guards g_remote_table
std::shared_ptr<const RemoteMounts> g_remote_table = std::make_shared<const RemoteMounts>();

}  // namespace

std::vector<MountedFileSystem> parse_mountinfo(std::string_view text) {
  std::vector<MountedFileSystem> mounts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::vector<std::string_view> fields = mount_fields(line);
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, ...
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (fields.size() < 5 || separator + 1 >= fields.size() || fields[4].empty() || fields[separator + 1].empty()) {
      continue;
    }
    mounts.push_back(MountedFileSystem{std::filesystem::path(undo_mount_escapes(fields[4])),
                                       std::string(fields[separator + 1])});
  }
  return mounts;
}

std::vector<MountedFileSystem> mounted_file_systems() { return os().mounted_file_systems(); }

std::vector<MountedFileSystem> Os::mounted_file_systems() {
  if constexpr (kSystem != Platform::linux) {
    return {};
  } else {
    // The table is a regular file of the kernel's, far below this cap.
    OsResult<std::string> table = read_file("/proc/self/mountinfo", 16 * 1024 * 1024);
    if (!table) return {};
    return parse_mountinfo(*table);
  }
}

bool is_remote_type(std::string_view type) {
  if (type == "fuse" || type.starts_with("fuse.")) return true;
  if (type.starts_with("nfs")) return true;
  static constexpr std::array<std::string_view, 14> kNetwork = {
      "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "lustre", "coda", "ncpfs", "davfs", "orangefs",
      "beegfs", "gpfs"};
  for (std::string_view name : kNetwork)
    if (type == name) return true;
  return false;
}

RemoteMounts::RemoteMounts(const std::vector<MountedFileSystem>& table) {
  for (const MountedFileSystem& mount : table) {
    if (!is_remote_type(mount.type)) continue;
    std::string text = remote_mount_text(mount.mount_point);
    if (text == "/" || text.empty()) continue;  // the whole system on a share: every walk starts on it
    for (std::size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1))
      above_.insert(text.substr(0, slash));
    above_.insert("/");
    deepest_ = std::max<std::size_t>(deepest_, static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')));
    points_.insert(std::move(text));
  }
}

bool RemoteMounts::is_remote(const std::filesystem::path& path) const {
  return !points_.empty() && points_.count(remote_mount_text(path)) != 0;
}

bool RemoteMounts::holds_remote(const std::filesystem::path& path) const {
  return !above_.empty() && above_.count(remote_mount_text(path)) != 0;
}

std::shared_ptr<const RemoteMounts> refresh_remote_mounts() {
  auto table = std::make_shared<const RemoteMounts>(mounted_file_systems());
  std::lock_guard lock(g_remote_table_mutex);
  g_remote_table = table;
  return table;
}

std::shared_ptr<const RemoteMounts> remote_mounts() {
  std::lock_guard lock(g_remote_table_mutex);
  return g_remote_table;
}

}  // namespace norvel::platform
