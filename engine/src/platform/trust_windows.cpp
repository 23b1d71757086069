// What the protection check asks of a program file on Windows: whether it exists behind its
// links (CreateFileW without FILE_FLAG_OPEN_REPARSE_POINT), and whether its Authenticode
// signature verifies (WinVerifyTrust). Shared by the Windows face and the fakes built on it.

#include "platform/platform.h"
#include "platform/long_path.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

namespace norvel::platform {

OsResult<FileInfo> Os::target_info(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  HANDLE handle = ::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION data{};
  const BOOL got = ::GetFileInformationByHandle(handle, &data);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!got) return os_error(static_cast<int>(error));
  FileInfo info;
  info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::file;
  info.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.modified = time_from_filetime((std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                     data.ftLastWriteTime.dwLowDateTime);
  info.attributes = data.dwFileAttributes;
  return info;
}

bool Os::has_valid_signature(const std::filesystem::path& path) {
  if (holds_nul(path)) return false;
  const std::wstring exact = long_form(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = exact.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwProvFlags = 0;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG verdict = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verification keeps state until it is closed, whatever the verdict was.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return verdict == 0;
}

}  // namespace norvel::platform
