// What the engine's tests do differently on Linux and on Windows, in one place: setting a file's
// times, naming a folder in a walk hook, and the skips for what a system cannot give a test
// (symbolic links on Windows, the known gaps of Wine).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/windows/wine.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace norvel::testing {

// Whether a test can make symbolic links here. Not on Windows: MinGW's std::filesystem has no
// symbolic links, and Wine's CreateSymbolicLinkW reports success and makes none.
#ifdef _WIN32
inline constexpr bool kMakesSymlinks = false;
#else
inline constexpr bool kMakesSymlinks = true;
#endif

// A file time: whole seconds since the Unix epoch and the nanoseconds past them (0 to 999,999,999).
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

// Sets a file's or folder's last-write time and, when given, its last-access time (else it stays
// as it is), to the nanosecond (in 100 ns steps on Windows, rounded down); the link itself when
// the path is one.
inline bool set_file_times(const std::filesystem::path& path, FileTime modified, std::optional<FileTime> accessed) {
#ifdef _WIN32
  auto filetime = [](FileTime time) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.seconds + 11644473600LL) * 10000000ULL +
                                static_cast<std::uint64_t>(time.nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  };
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME write = filetime(modified);
  const FILETIME access = filetime(accessed.value_or(FileTime{}));
  const bool set = SetFileTime(file, nullptr, accessed ? &access : nullptr, &write) != 0;
  CloseHandle(file);
  return set;
#else
  const FileTime access = accessed.value_or(FileTime{0, UTIME_OMIT});
  struct timespec both[2] = {{static_cast<time_t>(access.seconds), static_cast<long>(access.nanoseconds)},
                             {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
  return ::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

// The same in whole seconds since the Unix epoch (any second a file system keeps, years past 2262
// included).
inline bool set_file_times(const std::filesystem::path& path, std::int64_t modified,
                           std::optional<std::int64_t> accessed = std::nullopt) {
  std::optional<FileTime> access;
  if (accessed) access = FileTime{*accessed};
  return set_file_times(path, FileTime{modified}, access);
}

// Sets a file's last-write time to `nanoseconds` since the Unix epoch, a time before it included.
inline bool set_modified_ns(const std::filesystem::path& path, std::int64_t nanoseconds) {
  const std::int64_t seconds = nanoseconds / 1'000'000'000 - (nanoseconds % 1'000'000'000 < 0 ? 1 : 0);
  return set_file_times(path, FileTime{seconds, nanoseconds - seconds * 1'000'000'000}, std::nullopt);
}

// The entry's last-access time in nanoseconds since the Unix epoch (100 ns steps on Windows), read
// from its metadata without opening it (an open could count as an access); nothing when it cannot
// be read. A link's own time.
inline std::optional<std::int64_t> access_time_ns(const std::filesystem::path& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastAccessTime.dwHighDateTime) << 32) | data.ftLastAccessTime.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
#else
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t(st.st_atim.tv_sec) * 1'000'000'000 + st.st_atim.tv_nsec;
#endif
}

// The text as it stands between the quotes of a JSON string, for golden replies that hold paths
// (a Windows path's backslashes are escaped there).
inline std::string json_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A count-down latch on a mutex and a condition variable, for tests that hold threads back:
// libstdc++ 12's std::latch waits through its atomic-wait fallback where the system has no futex
// (MinGW), which can miss the last count-down and leave the waiter waiting for ever.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  void count_down() {
    std::lock_guard guard(lock_);
    if (count_ > 0 && --count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    zero_.wait(guard, [this] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};

// A name as the walk hooks receive it (the system's own characters), from ASCII text.
inline std::filesystem::path::string_type native_name(std::string_view ascii) {
  return std::filesystem::path(ascii).native();
}

}  // namespace norvel::testing

// Skips the test where symbolic links cannot be made (see kMakesSymlinks).
#define NORVEL_NEEDS_SYMLINKS()                                                                     \
  do {                                                                                               \
    if (!::norvel::testing::kMakesSymlinks)                                                          \
      GTEST_SKIP() << "no symbolic links here: MinGW's std::filesystem makes none, nor does Wine";   \
  } while (0)

#ifndef _WIN32
// Only Wine's known gaps skip, and Wine runs only the Windows build.
#define NORVEL_SKIP_ON_WINE(reason) \
  do {                              \
  } while (0)
#endif
