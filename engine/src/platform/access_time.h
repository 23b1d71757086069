// Internal to the platform layer: opening what Norvel only reads (files it hashes, folders it lists)
// so that its last-access time stays as the user left it. Those times are what the large-files list
// and the space map show as "last opened": a read of Norvel's own must not count as one.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace norvel::platform {

#ifdef _WIN32
// CreateFileW of an existing `path` with `access`, every sharing mode and `flags`, for reading. The
// handle also asks for the right to write attributes, under which the system is told not to update
// the last-access time for what is done through it; where that right is refused (another user's
// file, a read-only volume) the file is opened with `access` alone and its time is updated as any
// reader's would be. INVALID_HANDLE_VALUE with the last error set when neither open succeeds.
HANDLE open_keeping_access_time(const wchar_t* path, DWORD access, DWORD flags);
#else
// openat(`dirfd`, `name`, `flags`) with O_NOATIME, so that reading or listing through the descriptor
// leaves the entry's last-access time alone. The system allows that flag only on the caller's own
// entries (or with CAP_FOWNER): on anyone else's the entry is opened plainly and its time is updated
// as any reader's would be. EINTR is retried. The descriptor, or -1 with errno set.
int open_keeping_access_time(int dirfd, const char* name, int flags);
#endif

}  // namespace norvel::platform
