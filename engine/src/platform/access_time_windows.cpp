// Windows face of the opens that leave access times alone: a handle that may write attributes,
// whose last-access time is then set to the value that stops its updates.

#include "platform/access_time.h"

namespace norvel::platform {

HANDLE open_keeping_access_time(const wchar_t* path, DWORD access, DWORD flags) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = ::CreateFileW(path, access | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Attribute writes refused (an ACL, a read-only volume) or the open's own failure: the plain
    // open tells which, with its own error.
    return ::CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  // All ones in both halves: "do not update the last-access time through this handle". A failure
  // leaves the handle as a plain reader.
  FILETIME keep{0xFFFFFFFFu, 0xFFFFFFFFu};
  ::SetFileTime(handle, nullptr, &keep, nullptr);
  return handle;
}

}  // namespace norvel::platform
