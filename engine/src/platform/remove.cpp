// Removing single files, links and empty folders: the live implementation, shared by every face.
#include "platform/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace norvel::platform {

OsResult<void> Os::remove_file(const std::filesystem::path& path) {
#ifdef _WIN32
  if (!DeleteFileW(path.c_str())) return os_error(static_cast<int>(GetLastError()));
#else
  if (::unlink(path.c_str()) != 0) return os_error(errno);
#endif
  return os_success();
}

OsResult<void> Os::remove_directory(const std::filesystem::path& path) {
#ifdef _WIN32
  if (!RemoveDirectoryW(path.c_str())) return os_error(static_cast<int>(GetLastError()));
#else
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
#endif
  return os_success();
}

}  // namespace norvel::platform
