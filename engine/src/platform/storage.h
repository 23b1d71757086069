// Writing the program's own small files safely: a new file written whole and flushed to the disk
// before it is put in place, and an advisory lock that orders the processes of several running
// instances around one file. Linux: open with O_EXCL | O_NOFOLLOW, fsync, flock. Windows:
// CreateFileW with CREATE_NEW, FlushFileBuffers, LockFileEx.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/platform.h"

namespace norvel::platform {

// Creates `path`, which must not exist yet (an entry of any kind standing there, a link included,
// makes it fail without being opened), writes `content` and flushes it to the disk before closing.
// A file that could not be written whole is removed again.
OsResult<void> write_new_file(const std::filesystem::path& path, std::string_view content);

// An exclusive advisory lock held on a lock file until the guard ends. Other processes that ask for
// the same lock wait until it is released; threads of one process are not ordered by it (they take
// a mutex of their own). Move-only.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file (creating it when missing, never following a link) and waits for the lock.
  static OsResult<FileLock> acquire(const std::filesystem::path& path);
  // The same without waiting: fails at once when another process holds the lock.
  static OsResult<FileLock> try_acquire(const std::filesystem::path& path);
  bool held() const;

 private:
  static OsResult<FileLock> take(const std::filesystem::path& path, bool wait);
  void release();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The identifier of the running process.
std::uint32_t current_process_id();

}  // namespace norvel::platform
