// Internal to the Linux face: an entry's metadata together with the mount it lies on, so that a
// walk can tell a mount point (a bind mount of the same file system too) from an ordinary folder.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace norvel::platform::linux_stat {

// The metadata of `name` in the open folder `dirfd` (AT_FDCWD: `name` is a path; "" with
// AT_EMPTY_PATH: the folder itself), as fstatat gives it, and the id of the mount the entry lies
// on: statx's mount id, or the device number (with the top bit set) where the kernel has none. A
// mount point's id differs from its folder's. False with errno set when the entry cannot be read.
inline bool stat_at(int dirfd, const char* name, int flags, struct stat& st, std::uint64_t& mount) {
  struct statx sx {};
  int result;
  do {
    result = ::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID, &sx);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno != ENOSYS) return false;
    if (::fstatat(dirfd, name, &st, flags) != 0) return false;
    mount = (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(st.st_dev);
    return true;
  }
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
  mount = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id
                                            : (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(st.st_dev);
  return true;
}

// A link's target as the kernel reports it (a /proc entry's "exe", say), however long.
inline std::optional<std::string> read_link(const std::string& path) {
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace norvel::platform::linux_stat

#endif  // !_WIN32
