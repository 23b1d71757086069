// Reading and writing whole small files, creating folders and the user's numeric id: the live
// implementation, shared by every face.
#include "platform/platform.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvel::platform {

namespace {

// Reads and writes whole files, creates chains of folders and reports the user id by calling Win32
// or POSIX directly, chosen at compile time. The path functions refuse a path with an embedded NUL
// before any system call, since the system would stop at the NUL and act on a shorter name. The
// first call that fails ends the operation and its code becomes the returned OsError. Nothing is
// kept between calls: an open file lives in a small guard that closes it on every early return.
OsError too_large(std::uint64_t max_bytes) {
  OsError error;
  error.kind = ErrorKind::other;
  error.message = "the file is larger than " + std::to_string(max_bytes) + " bytes";
  return error;
}

#ifdef _WIN32
// Must be called right after the failing call, because later Win32 calls may overwrite the code.
// In "return last_error()" the code is read before the guard's destructor runs CloseHandle.
OsError last_error() { return os_error(static_cast<int>(::GetLastError())); }

struct FileHandle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~FileHandle() {
    if (value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
  }
};
#else
// Owns an open descriptor. 0 is a valid descriptor, so only negative values mean that there is
// nothing to close.
struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};
#endif

}  // namespace

std::optional<std::uint32_t> Os::user_id() {
#ifdef _WIN32
  return std::nullopt;
#else
  return static_cast<std::uint32_t>(::getuid());
#endif
}

// The limit is counted on the bytes that arrive, not on a size asked for beforehand, so a file
// that grows during the read is still capped. With max_bytes 10, a file of 10 bytes is returned;
// one of 11 gives the error and no content.
OsResult<std::string> Os::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  if (holds_nul(path)) return nul_in_path();
  std::string content;
#ifdef _WIN32
  FileHandle file;
  // Sharing read, write and delete lets other programs go on using, renaming or deleting the file
  // during the read.
  file.value = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error();
  if (::GetFileType(file.value) != FILE_TYPE_DISK) return os_error(ERROR_INVALID_FUNCTION);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.value, &info)) return last_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return os_error(ERROR_ACCESS_DENIED);
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.value, buffer, sizeof(buffer), &got, nullptr)) return last_error();
    if (got == 0) break;
    if (content.size() + got > max_bytes) return too_large(max_bytes);
    content.append(buffer, got);
  }
#else
  Descriptor file;
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the type check below
  // then refuses it.
  file.value = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.value < 0) return os_error(errno);
  struct stat status {};
  // Asks about the open descriptor, not the path, so the type checked is that of the file read
  // below even if the path is replaced meanwhile.
  if (::fstat(file.value, &status) != 0) return os_error(errno);
  if (S_ISDIR(status.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return os_error(EINVAL);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.value, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return too_large(max_bytes);
    content.append(buffer, static_cast<std::size_t>(got));
  }
#endif
  return content;
}

// An existing file is emptied when it is opened, so an error after that point leaves it with only
// part of the bytes. The parent folder must already exist.
OsResult<void> Os::write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return nul_in_path();
#ifdef _WIN32
  FileHandle file;
  file.value = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so large content goes out in pieces of at most 1 GiB: 2.5
    // GiB takes pieces of 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.value, bytes.data() + done, chunk, &written, nullptr)) return last_error();
    done += written;
  }
  if (!::CloseHandle(file.value)) {
    file.value = INVALID_HANDLE_VALUE;
    return last_error();
  }
  file.value = INVALID_HANDLE_VALUE;
#else
  Descriptor file;
  // O_NOFOLLOW makes the open fail when the last name is a symbolic link; links among the parent
  // folders are still followed. The mode is narrowed by the umask and matters only for a new file.
  file.value = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file.value < 0) return os_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(file.value, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(written);
  }
  // Closed by hand because some file systems report a failed write only here, and the destructor
  // would drop that error. The value is reset even on failure, so the destructor cannot close a
  // number that another thread has since been given.
  const int closed = ::close(file.value);
  file.value = -1;
  if (closed != 0) return os_error(errno);
#endif
  return os_success();
}

// Climbs to the nearest folder that exists, then creates the missing ones on the way back down.
// With only "a" present, "a/b/c" makes "a/b" and then "a/b/c". Folders made before a failure stay.
OsResult<void> Os::create_directories(const std::filesystem::path& folder) {
  if (folder.empty()) return os_success();
  if (holds_nul(folder)) return nul_in_path();
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return os_success();
    return os_error(ERROR_ALREADY_EXISTS);
  }
#else
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return os_success();
    return os_error(ENOTDIR);
  }
#endif
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_directories(parent); !made) return made;
  }
#ifdef _WIN32
  if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
    // Saved first, since the attribute query on the next line may replace the last error.
    const DWORD error = ::GetLastError();
    const DWORD now = ::GetFileAttributesW(folder.c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) {
      return os_success();
    }
    return os_error(static_cast<int>(error));
  }
#else
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int error = errno;
    // Another thread or program may have made it in between.
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return os_success();
    return os_error(error);
  }
#endif
  return os_success();
}

}  // namespace norvel::platform
