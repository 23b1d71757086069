// Reading and writing whole small files, creating folders and the user's numeric id: the live
// Windows implementation, shared by the Windows face and the fakes built on it (CreateFileW,
// ReadFile, WriteFile).

#include "platform/platform.h"
#include "platform/long_path.h"

#include <algorithm>

#include <windows.h>

namespace norvel::platform {

namespace {

// Does the file work of the platform layer through Win32 calls, handing them the long_form of each
// path, so that a name such as "nul.txt" or one ending in a dot reaches the file system as
// written. Paths with an embedded NUL are refused first. Failures come back as an OsError made
// from the last Win32 error, and open handles sit in a guard that closes them on early returns.
OsError last_error() { return os_error(static_cast<int>(::GetLastError())); }

// INVALID_HANDLE_VALUE marks "nothing to close"; write_file sets it after closing by hand, so the
// handle is not closed twice.
struct FileHandle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~FileHandle() {
    if (value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
  }
};

}  // namespace

std::optional<std::uint32_t> Os::user_id() { return std::nullopt; }

std::vector<std::uint32_t> Os::user_groups() { return {}; }

OsResult<std::string> Os::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  if (holds_nul(path)) return nul_in_path();
  std::string content;
  FileHandle file;
  file.value = ::CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error();
  // The long form can still name a pipe or another device. It is refused here, before a read could
  // wait on it.
  if (::GetFileType(file.value) != FILE_TYPE_DISK) return os_error(ERROR_INVALID_FUNCTION);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.value, &info)) return last_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return os_error(ERROR_ACCESS_DENIED);
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.value, buffer, sizeof(buffer), &got, nullptr)) return last_error();
    if (got == 0) break;
    // Checked before the append, so the content never grows past max_bytes; a file of exactly that
    // size passes.
    if (content.size() + got > max_bytes) return file_too_large(max_bytes);
    content.append(buffer, got);
  }
  return content;
}

OsResult<void> Os::write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return nul_in_path();
  FileHandle file;
  file.value = ::CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.value, bytes.data() + done, chunk, &written, nullptr)) return last_error();
    done += written;
  }
  // Closing here rather than in the destructor lets a failure reach the caller.
  if (!::CloseHandle(file.value)) {
    file.value = INVALID_HANDLE_VALUE;
    return last_error();
  }
  file.value = INVALID_HANDLE_VALUE;
  return os_success();
}

OsResult<void> Os::create_directories(const std::filesystem::path& folder) {
  if (folder.empty()) return os_success();
  if (holds_nul(folder)) return nul_in_path();
  // The existence check, the creation and the check after a failure all use this one spelling. The
  // recursion below passes the parent as the caller spelled it, and each level makes its own long
  // form.
  const std::wstring exact = long_form(folder);
  const DWORD attributes = ::GetFileAttributesW(exact.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return os_success();
    return os_error(ERROR_ALREADY_EXISTS);
  }
  // A root is its own parent and a single relative name has an empty one; either ends the
  // recursion.
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (!::CreateDirectoryW(exact.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    const DWORD now = ::GetFileAttributesW(exact.c_str());
    // Another thread or program may have created the folder since the first check, which counts as
    // success; a file of that name does not.
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) {
      return os_success();
    }
    return os_error(static_cast<int>(error));
  }
  return os_success();
}

}  // namespace norvel::platform
