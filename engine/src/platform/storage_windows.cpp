// Windows face of the program's own small files: CREATE_NEW with FlushFileBuffers, LockFileEx.

#include "platform/storage.h"

#include "platform/long_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

namespace norvel::platform {

// Writes new files through to the disk and holds LockFileEx locks in a move-only owner of one
// handle. Both ways of acquiring go through take, which opens the lock file, hands the handle to a
// guard and then locks it. A null handle_ means nothing is held; CreateFileW's own failure value,
// INVALID_HANDLE_VALUE, is turned into an error before it could be stored there.
OsResult<void> write_new_file(const std::filesystem::path& path, std::string_view content) {
  if (holds_nul(path)) return nul_in_path();
  // CREATE_NEW fails on any entry standing there; FILE_FLAG_OPEN_REPARSE_POINT keeps a link there
  // from being followed even so.
  const std::wstring exact = long_form(path);
  // Share mode 0 keeps others from opening the file until it is written and closed.
  HANDLE file = CreateFileW(exact.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(GetLastError()));
  DWORD failure = 0;
  for (std::size_t done = 0; done < content.size();) {
    // WriteFile counts in a 32-bit DWORD, so content goes in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr)) {
      failure = GetLastError();
      break;
    }
    done += written;
  }
  if (failure == 0 && !FlushFileBuffers(file)) failure = GetLastError();
  // The handle must be closed before the DeleteFileW below, since its share mode does not allow
  // deletion. An earlier failure keeps its own code.
  if (!CloseHandle(file) && failure == 0) failure = GetLastError();
  if (failure != 0) {
    DeleteFileW(exact.c_str());
    return os_error(static_cast<int>(failure));
  }
  return os_success();
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    // The source must forget the handle, or both destructors would close it.
    other.handle_ = nullptr;
  }
  return *this;
}

void FileLock::release() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));  // closing releases the lock
  handle_ = nullptr;
}

bool FileLock::held() const { return handle_ != nullptr; }

OsResult<FileLock> FileLock::acquire(const std::filesystem::path& path) { return take(path, true); }

OsResult<FileLock> FileLock::try_acquire(const std::filesystem::path& path) { return take(path, false); }

OsResult<FileLock> FileLock::take(const std::filesystem::path& path, bool wait) {
  if (holds_nul(path)) return nul_in_path();
  const std::wstring exact = long_form(path);
  // Full sharing lets other instances open the file too and wait at the lock; otherwise their open
  // would fail with a sharing violation.
  HANDLE file = CreateFileW(exact.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A lock file that another user made (an elevated run) can still be locked through a read-only
  // handle.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileW(exact.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Puts back the first refusal, so the caller sees it instead of the second attempt's error.
    if (file == INVALID_HANDLE_VALUE) SetLastError(ERROR_ACCESS_DENIED);
  }
  if (file == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(GetLastError()));
  FileLock lock;
  // From here the guard owns the handle, so a failed lock closes it on return.
  lock.handle_ = file;
  // A zeroed offset with a length of 1 makes every holder contend for the first byte; Windows
  // allows locking it even in an empty file.
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(file, flags, 0, 1, 0, &at)) return os_error(static_cast<int>(GetLastError()));
  return lock;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace norvel::platform
