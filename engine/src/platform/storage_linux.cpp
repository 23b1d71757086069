// Linux face of the program's own small files: O_EXCL | O_NOFOLLOW creation with fsync, flock.

#include "platform/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace norvel::platform {

// Writes new files through to the disk and holds flock locks in a move-only owner of one
// descriptor. Both ways of acquiring go through take, which opens the lock file and then locks it.
// An fd_ of -1 means nothing is held, and release returns to that state.
OsResult<void> write_new_file(const std::filesystem::path& path, std::string_view content) {
  if (holds_nul(path)) return nul_in_path();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  int failure = 0;
  for (std::size_t done = 0; done < content.size();) {
    // A write may take fewer bytes than asked: of 10 bytes it may take 4, and the next turn sends
    // the remaining 6 from offset 4.
    ssize_t count = ::write(fd, content.data() + done, content.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // Linux has already let go of the descriptor when close reports EINTR, so it is neither repeated
  // nor counted as a failure.
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    ::unlink(path.c_str());
    return os_error(failure);
  }
  return os_success();
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    // Left in place, the number would be closed twice, perhaps hitting a descriptor opened since.
    other.fd_ = -1;
  }
  return *this;
}

void FileLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
}

bool FileLock::held() const { return fd_ >= 0; }

OsResult<FileLock> FileLock::acquire(const std::filesystem::path& path) { return take(path, true); }

OsResult<FileLock> FileLock::try_acquire(const std::filesystem::path& path) { return take(path, false); }

OsResult<FileLock> FileLock::take(const std::filesystem::path& path, bool wait) {
  if (holds_nul(path)) return nul_in_path();
  FileLock lock;
  do {
    lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (lock.fd_ < 0 && errno == EINTR);
  // A lock file that another user made (an elevated run) can still be locked through a read-only
  // descriptor.
  if (lock.fd_ < 0 && errno == EACCES) {
    do {
      // Without O_NONBLOCK, a read-only open of a FIFO at this name would wait for a writer.
      lock.fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (lock.fd_ < 0 && errno == EINTR);
    // Reports the first refusal, whatever made the second attempt fail.
    if (lock.fd_ < 0) errno = EACCES;
  }
  if (lock.fd_ < 0) return os_error(errno);
  int result;
  do {
    result = ::flock(lock.fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  // The errno is read before the guard's destructor closes the descriptor.
  if (result != 0) return os_error(errno);
  return lock;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace norvel::platform
