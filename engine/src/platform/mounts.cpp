// The remote-mount tests shared by both faces, and the process's latest table.
#include "platform/mounts.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace norvel::platform {
namespace {

// A path as a comparable text: separators single, no trailing one (except the root's).
std::string remote_mount_text(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::mutex g_remote_table_mutex;  // guards g_remote_table
std::shared_ptr<const RemoteMounts> g_remote_table = std::make_shared<const RemoteMounts>();

}  // namespace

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

RemoteMounts::RemoteMounts(const std::vector<MountPoint>& table) {
  for (const MountPoint& mount : table) {
    if (!is_remote_type(mount.type)) continue;
    std::string text = remote_mount_text(mount.path);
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
  auto table = std::make_shared<const RemoteMounts>(read_mounts());
  std::lock_guard lock(g_remote_table_mutex);
  g_remote_table = table;
  return table;
}

std::shared_ptr<const RemoteMounts> remote_mounts() {
  std::lock_guard lock(g_remote_table_mutex);
  return g_remote_table;
}

}  // namespace norvel::platform
