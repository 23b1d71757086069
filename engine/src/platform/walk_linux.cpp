// Linux face of the fast folder listing: getdents64 on a folder descriptor, fstatat relative to it.

#include "platform/walk.h"

#include "platform/access_time.h"
#include "platform/platform.h"
#include "platform/walk_faults.h"
#include "utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace norvel::platform {
namespace {

// Through the platform's clamped conversion: a time past 2262 (file systems keep later ones) reads
// as the clock's last instant instead of overflowing into the past.
TimePoint to_time(const struct timespec& ts) { return time_from_unix(ts.tv_sec, ts.tv_nsec); }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::special;
}

void fill_info(ListedEntry& entry, const struct stat& st) {
  entry.has_info = true;
  entry.kind = kind_of_mode(st.st_mode);
  entry.bytes = static_cast<std::uint64_t>(st.st_size);
  entry.modified = to_time(st.st_mtim);
  entry.accessed = to_time(st.st_atim);
  entry.file_id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Listing a folder counts as reading it: without O_NOATIME a walk would mark every folder it
// passes as opened now.
int open_folder_at(int dirfd, const char* name, bool follow) {
  return open_keeping_access_time(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
}

// getdents64 record layout (the kernel's struct linux_dirent64).
struct KernelDirent {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr std::size_t kListBufferSize = 64 * 1024;

}  // namespace

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

DirHandle::DirHandle(DirHandle&& other) noexcept : fd_(other.fd_), listed_(other.listed_) { other.fd_ = -1; }

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    listed_ = other.listed_;
    other.fd_ = -1;
  }
  return *this;
}

DirHandle DirHandle::open(const std::filesystem::path& path) {
  DirHandle handle;
  if (holds_nul(path)) return handle;
  handle.fd_ = open_folder_at(AT_FDCWD, path.c_str(), true);
  return handle;
}

DirHandle DirHandle::open_child(const NativeName& name) const {
  DirHandle handle;
  if (fd_ >= 0 && !refused_by_test(name) && name.find('\0') == NativeName::npos) handle.fd_ = open_folder_at(fd_, name.c_str(), false);
  return handle;
}

bool DirHandle::valid() const { return fd_ >= 0; }

bool DirHandle::list(std::vector<ListedEntry>& out) const {
  out.clear();
  if (fd_ < 0) return false;
  // One buffer per thread: the walks list folders from many pool threads at once.
  thread_local std::unique_ptr<char[]> buffer(new char[kListBufferSize]);
  // A second listing of one handle starts again from the beginning (a fresh one is there already).
  if (listed_ && ::lseek(fd_, 0, SEEK_SET) < 0) return false;
  listed_ = true;
  for (;;) {
    long count = ::getdents64(fd_, buffer.get(), kListBufferSize);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) break;
    for (long offset = 0; offset < count;) {
      auto* record = reinterpret_cast<KernelDirent*>(buffer.get() + offset);
      offset += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      ListedEntry& entry = out.emplace_back();
      entry.name.assign(name);
      switch (record->d_type) {
        case DT_DIR: entry.kind = EntryKind::folder; break;
        case DT_LNK: entry.kind = EntryKind::link; break;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK: entry.kind = EntryKind::special; break;
        case DT_UNKNOWN: {
          // Some file systems do not report types: ask for this one entry.
          struct stat st;
          if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.pop_back();
            continue;
          }
          fill_info(entry, st);
          break;
        }
        default: entry.kind = EntryKind::file; break;
      }
    }
  }
  return true;
}

bool DirHandle::stat(ListedEntry& entry) const {
  if (entry.has_info) return true;
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstatat(fd_, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    entry.denied = errno == EACCES || errno == EPERM;
    return false;
  }
  fill_info(entry, st);
  return true;
}

bool DirHandle::child_exists(const NativeName& name) const {
  if (fd_ < 0) return false;
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
}

std::optional<FileId> DirHandle::identity() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

DirHandle DirHandle::open_parent(const std::optional<FileId>& expected) const {
  DirHandle handle;
  if (fd_ < 0) return handle;
  handle.fd_ = open_folder_at(fd_, "..", false);
  if (handle.valid() && expected && handle.identity() != expected) return DirHandle();
  return handle;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileReader FileReader::open(const std::filesystem::path& path) {
  FileReader reader;
  if (holds_nul(path)) return reader;
  // O_NONBLOCK: a file swapped for a fifo after the walk must not hang the open. Hashing reads
  // the user's files whole: their last-access times stay as they were.
  const int fd = open_keeping_access_time(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return reader;
  // Only regular files are read: a fifo or device would block or never end.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return reader;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  reader.fd_ = fd;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return reader;
}

bool FileReader::valid() const { return fd_ >= 0; }

std::optional<std::size_t> FileReader::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return std::nullopt;
  for (;;) {
    ssize_t count = ::read(fd_, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::nullopt;
  }
}

bool FileReader::seek_from_end(std::uint64_t back) {
  if (fd_ < 0) return false;
  return ::lseek(fd_, -static_cast<off_t>(back), SEEK_END) >= 0;
}

void raise_open_file_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
}

std::optional<FileId> file_identity(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string name_text(NativeView name) { return utf8::lossy(std::string_view(name.data(), name.size())); }

}  // namespace norvel::platform
