// The file systems mounted on this machine, as the kernel's mount table lists them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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

}  // namespace norvel::platform
