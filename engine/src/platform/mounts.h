// The file systems mounted on this machine, as the kernel's mount table lists them, and the
// network and FUSE shares among them that the walks leave alone: a share that stops answering would
// hold every call made on it, and no cancel or signal frees a thread from such a call.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace norvel::platform {

// One mount: where it is mounted and the type of its file system ("ext4", "tmpfs", "fuse.sshfs").
struct MountedFileSystem {
  std::filesystem::path mount_point;  // as the table writes it, its octal escapes (\040) undone
  std::string type;
  bool operator==(const MountedFileSystem&) const = default;
};

// The mounts of a /proc/self/mountinfo text, in its order: each line's fifth field (the mount
// point) and the first field after the " - " separator (the type). A line without them is skipped.
std::vector<MountedFileSystem> parse_mountinfo(std::string_view text);

// The mounts this process sees, in table order: Linux reads /proc/self/mountinfo (none when it
// cannot be read); other systems list none. Reads the table only, never a mounted file system, so
// a share that no longer answers cannot hold the caller. Through the platform layer
// (Os::mounted_file_systems); any thread.
std::vector<MountedFileSystem> mounted_file_systems();

// A type whose file system may answer over a network or from a program: "fuse" and "fuse.*"
// (but "fuseblk", a local disk through FUSE), "nfs*", "cifs", "smb3", "smbfs", "9p", "afs",
// "ceph", "glusterfs", "lustre", "coda", "ncpfs", "davfs", "orangefs", "beegfs", "gpfs".
bool is_remote_type(std::string_view type);

// The mount points of remote file systems in one reading of the table, for a walk to test the
// folders it meets against. Immutable once built; any thread.
class RemoteMounts {
 public:
  RemoteMounts() = default;
  explicit RemoteMounts(const std::vector<MountedFileSystem>& table);

  // No remote mount at all: the walks need no test (the usual case).
  bool empty() const { return points_.empty(); }
  // The path is the mount point of a remote file system.
  bool is_remote(const std::filesystem::path& path) const;
  // A remote mount point lies strictly below the path: only in such a folder can an entry be one.
  bool holds_remote(const std::filesystem::path& path) const;
  // The count of path components of the deepest mount point: a folder with as many or more holds
  // none below it.
  std::size_t deepest() const { return deepest_; }

 private:
  std::size_t deepest_ = 0;
  std::unordered_set<std::string> points_;  // mount points, as normalised texts
  std::unordered_set<std::string> above_;   // every folder strictly above one of them
};

// Reads the table now and makes it the one the platform's own listings go by: from here on the
// live Linux face's list_directory, visit_directory and remove_all never read an entry that is a
// remote mount point (a listing returns it with the error EREMOTE, "Object is remote"; a removal
// leaves it, as another mount). Every walk calls it before it
// starts; returns the table read. Any thread.
std::shared_ptr<const RemoteMounts> refresh_remote_mounts();
// The table of the latest refresh (empty before the first). Any thread.
std::shared_ptr<const RemoteMounts> remote_mounts();

// The text of a folder a walk leaves alone because it is a network or FUSE share.
inline constexpr std::string_view kRemoteSkipped = "network";

}  // namespace norvel::platform
