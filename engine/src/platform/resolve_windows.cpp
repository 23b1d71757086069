// The Windows face of resolve.h: GetFinalPathNameByHandleW on the opened entry.

#include "platform/resolve.h"

#include "platform/long_path.h"

#include <windows.h>

#include <string>

namespace norvel::platform {

// Opens the entry, which follows links, and asks the handle for its final path, minus the
// extended-length prefix.
OsResult<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  // Access 0 requests neither reading nor writing; without FILE_FLAG_BACKUP_SEMANTICS a folder
  // could not be opened.
  HANDLE file = ::CreateFileW(long_form(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(::GetLastError()));
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success the length leaves out the terminating null, so it is below the buffer size;
    // otherwise it is the size needed.
    if (length == 0 || length < buffer.size()) break;
    buffer.resize(length + 1);
  }
  // Read before CloseHandle, which may change the last error.
  const DWORD error = length == 0 ? ::GetLastError() : 0;
  ::CloseHandle(file);
  if (length == 0) return os_error(static_cast<int>(error));
  buffer.resize(length);
  // The longer prefix must be tested first: \\?\UNC\server\share becomes \\server\share.
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return std::filesystem::path(L"\\\\" + buffer.substr(8));
  if (buffer.starts_with(L"\\\\?\\")) return std::filesystem::path(buffer.substr(4));
  return std::filesystem::path(buffer);
}

}  // namespace norvel::platform
