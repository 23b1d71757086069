// The live Windows face of the platform layer: known folders, file records with their reparse
// tags, the shell's Recycle Bin operation. Its processes and programs are process_windows.cpp's.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <optional>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/wide.h"
#include "utf8.h"

namespace norvel::platform {

namespace {

namespace fs = std::filesystem;


std::optional<fs::path> known_folder_path(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<fs::path> result;
  if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') result = fs::path(std::wstring(raw));
  if (raw != nullptr) ::CoTaskMemFree(raw);
  return result;
}

std::chrono::system_clock::time_point to_time(const FILETIME& time) {
  return time_from_filetime((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool is_name_surrogate(DWORD tag) { return (tag & 0x20000000u) != 0; }

// The reparse tag of an entry read through a handle opened on the entry itself (`path` in the
// long form).
std::optional<DWORD> reparse_tag_of(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO tag_info{};
    const BOOL got = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag_info, sizeof(tag_info));
    ::CloseHandle(handle);
    if (got) return tag_info.ReparseTag;
  }
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(find);
  return data.dwReserved0;
}

FileInfo info_from(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& written) {
  FileInfo info;
  info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::file;
  info.size = (std::uint64_t(size_high) << 32) | size_low;
  info.modified = to_time(written);
  info.attributes = attributes;
  return info;
}

// What tells one entry from every other: its volume's serial number and its file index.
using EntryIdentity = std::pair<DWORD, std::uint64_t>;

// The identity of the entry itself (a link not followed).
OsResult<EntryIdentity> entry_identity(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL got = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!got) return os_error(static_cast<int>(error));
  return EntryIdentity{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The refusal of a path that the shell's plain spelling cannot name.
OsError no_plain_spelling(const fs::path& path, const std::wstring& exact) {
  OsError error = os_error(ERROR_INVALID_NAME);
  const std::string shown = from_wide(path.native());
  // Everything after the "\\?\" of a drive path, the "\\?\UNC" of a share, counts.
  if (exact.size() - (exact.starts_with(L"\\\\?\\UNC\\") ? 6 : 4) >= MAX_PATH) {
    error.message = "the Recycle Bin cannot move \"" + shown + "\": the path is longer than the " +
                    std::to_string(MAX_PATH - 1) + " characters the shell takes";
  } else {
    error.message = "the Recycle Bin cannot move \"" + shown +
                    "\": the shell would take it for another name (a name that ends in a dot or a space, or a "
                    "device name such as CON, AUX or NUL)";
  }
  return error;
}

typedef HRESULT(WINAPI* SetThreadDescriptionFn)(HANDLE, PCWSTR);
typedef HRESULT(WINAPI* GetThreadDescriptionFn)(HANDLE, PWSTR*);

class WindowsOs final : public Os {
 public:
  std::optional<fs::path> known_folder(KnownFolder folder) override {
    switch (folder) {
      case KnownFolder::home:
        return known_folder_path(FOLDERID_Profile);
      case KnownFolder::config:
        return known_folder_path(FOLDERID_RoamingAppData);
      case KnownFolder::data:
      case KnownFolder::cache:
        return known_folder_path(FOLDERID_LocalAppData);
      case KnownFolder::downloads:
        return known_folder_path(FOLDERID_Downloads);
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::string>> environment() override {
    std::vector<std::pair<std::string, std::string>> variables;
    LPWCH block = ::GetEnvironmentStringsW();
    if (block == nullptr) return variables;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Names may begin with "=" (the per-drive current folders "=C:"), so search from the second
      // character.
      const auto equals = text.find(L'=', 1);
      if (equals == std::wstring_view::npos) {
        variables.emplace_back(from_wide(text), std::string());
      } else {
        variables.emplace_back(from_wide(text.substr(0, equals)), from_wide(text.substr(equals + 1)));
      }
    }
    ::FreeEnvironmentStringsW(block);
    return variables;
  }

  std::optional<unsigned> logical_processors() override {
    const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count > 0) return static_cast<unsigned>(count);
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    if (info.dwNumberOfProcessors > 0) return static_cast<unsigned>(info.dwNumberOfProcessors);
    return std::nullopt;
  }

  OsResult<fs::path> executable_path() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return os_error(static_cast<int>(::GetLastError()));
      if (n < buffer.size()) {
        buffer.resize(n);
        return fs::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  bool is_elevated() override { return ::IsUserAnAdmin() != FALSE; }

  std::vector<fs::path> user_homes() override {
    std::vector<fs::path> homes;
    HKEY list = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                        KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS) {
      return homes;
    }
    // Key names are account ids (S-1-5-21-...), far below the longest key name the registry allows.
    std::array<wchar_t, 256> name{};
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(name.size());
      const LSTATUS listed = ::RegEnumKeyExW(list, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (listed == ERROR_MORE_DATA) continue;
      if (listed != ERROR_SUCCESS) break;
      // Asked for a text, RegGetValueW also takes a REG_EXPAND_SZ and puts its variables in
      // ("%SystemDrive%\Users\ana").
      std::wstring folder(MAX_PATH, L'\0');
      for (;;) {
        DWORD bytes = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
        const LSTATUS read =
            ::RegGetValueW(list, name.data(), L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, folder.data(), &bytes);
        if (read == ERROR_MORE_DATA && bytes > folder.size() * sizeof(wchar_t)) {
          folder.resize(bytes / sizeof(wchar_t) + 1);
          continue;
        }
        if (read != ERROR_SUCCESS) folder.clear();
        break;
      }
      folder.resize(std::wcslen(folder.c_str()));
      if (!folder.empty()) homes.emplace_back(folder);
    }
    ::RegCloseKey(list);
    return homes;
  }

  std::vector<ProcessInfo> processes() override { return live_process::processes(); }

  OsResult<FileInfo> file_info(const fs::path& path) override {
    if (holds_nul(path)) return nul_in_path();
    const std::wstring exact = long_form(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(exact.c_str(), GetFileExInfoStandard, &data)) {
      return os_error(static_cast<int>(::GetLastError()));
    }
    FileInfo info = info_from(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A reparse point whose tag cannot be read may be a junction: it counts as a link, so that
      // nothing walks or removes through it.
      const std::optional<DWORD> tag = reparse_tag_of(exact);
      info.is_link = !tag || is_name_surrogate(*tag);
    }
    return info;
  }

  bool exists(const fs::path& path) override {
    if (holds_nul(path)) return false;
    // Opening the entry follows a link to its target; FILE_FLAG_BACKUP_SEMANTICS opens folders.
    HANDLE handle = ::CreateFileW(long_form(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
  }

  OsResult<std::vector<DirEntry>> list_directory(const fs::path& folder) override {
    if (holds_nul(folder)) return nul_in_path();
    // Listed and read in the long form; the entries' paths keep the folder as the caller wrote it.
    std::wstring exact = long_form(folder);
    if (!exact.empty() && exact.back() != L'\\') exact += L'\\';
    const std::wstring pattern = exact + L'*';
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirEntry> entries;
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // A drive root without entries has not even "." and ".." to list.
      const DWORD attributes = ::GetFileAttributesW(exact.c_str());
      if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return entries;
      }
      return os_error(static_cast<int>(error));
    }
    do {
      const std::wstring_view name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      DirEntry entry;
      entry.path = folder / std::wstring(name);
      FileInfo info = info_from(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The listing carries the tag; when it reads 0 (some file systems and Wine give none),
        // ask the entry itself. A tag that cannot be read counts as a link, as in file_info.
        std::optional<DWORD> tag = data.dwReserved0;
        if (*tag == 0) tag = reparse_tag_of(exact + std::wstring(name));
        info.is_link = !tag || is_name_surrogate(*tag);
      }
      entry.info = info;
      entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    const DWORD last = ::GetLastError();
    ::FindClose(find);
    if (last != ERROR_NO_MORE_FILES && entries.empty()) return os_error(static_cast<int>(last));
    return entries;
  }

  OsResult<void> move_to_trash(const fs::path& path) override {
    if (holds_nul(path)) return nul_in_path();
    // The shell's operation takes plain paths only, which Win32 rewrites: "informe final." would
    // move "informe final", "nul.txt" name the device. A path with no plain spelling of its own
    // is refused, never moved under another name.
    const std::wstring exact = long_form(path);
    const std::optional<std::wstring> plain = plain_form(path);
    if (!plain) return no_plain_spelling(path, exact);
    // The entry itself, by its identity: a missing path is reported as the system error, and a
    // plain spelling that reaches another entry (an 8.3 alias, a case twin in a case-sensitive
    // folder) is refused.
    const OsResult<EntryIdentity> chosen = entry_identity(exact);
    if (!chosen) return chosen.error();
    if (const OsResult<EntryIdentity> spelled = entry_identity(*plain); !spelled || *spelled != *chosen) {
      return no_plain_spelling(path, exact);
    }
    std::wstring full = *plain;
    full.push_back(L'\0');  // the list of paths ends with an empty one
    full.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = full.c_str();
    // FOF_WANTNUKEWARNING: a path that cannot be recycled (too large for the bin, a drive without
    // one) would otherwise be deleted for good and reported as moved; with it the shell asks the
    // user first, and a refusal comes back as an aborted operation.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    const int code = ::SHFileOperationW(&operation);
    if (code != 0) {
      OsError error = os_error(code);
      // Codes 0x71 to 0x88 and 0x402, 0x10000 are the shell's own, not system errors.
      if ((code >= 0x71 && code <= 0x88) || code == 0x402 || code == 0x10000 || code == 0xB7) {
        error.message = "the Recycle Bin operation failed (code " + std::to_string(code) + ")";
      }
      return error;
    }
    if (operation.fAnyOperationsAborted) {
      OsError error = os_error(ERROR_CANCELLED);
      error.message = "the Recycle Bin operation was aborted";
      return error;
    }
    // Success is only what the shell did: the entry still in place was not moved. The path may
    // name another entry now (its case twin, where a lookup ignores letter case), which is no
    // sign that this one stayed.
    if (const OsResult<EntryIdentity> left = entry_identity(exact); left && *left == *chosen) {
      OsError error = os_error(ERROR_GEN_FAILURE);
      error.message = "the Recycle Bin operation left the path in place";
      return error;
    }
    return os_success();
  }

  OsResult<void> replace_file(const fs::path& source, const fs::path& target) override {
    if (holds_nul(source) || holds_nul(target)) return nul_in_path();
    if (!::MoveFileExW(long_form(source).c_str(), long_form(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return os_error(static_cast<int>(::GetLastError()));
    }
    return os_success();
  }

  OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) override { return live_process::run_tool(argv); }

  OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting) override {
    return live_process::start_detached(argv, quoting);
  }

  OsResult<void> shell_execute(std::string_view verb, const std::string& target,
                               const std::string& parameters) override {
    return live_process::shell_execute(verb, target, parameters);
  }

  OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target,
                                       const std::string& parameters) override {
    return live_process::shell_execute_and_wait(verb, target, parameters);
  }

  void set_thread_name(const std::string& name) override {
    // SetThreadDescription exists from Windows 10 1607; look it up rather than import it.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto set = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(::GetCurrentThread(), to_wide(name).c_str());
  }

  std::string thread_name() override {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return {};
    auto get = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")));
    if (get == nullptr) return {};
    PWSTR description = nullptr;
    if (FAILED(get(::GetCurrentThread(), &description)) || description == nullptr) return {};
    std::string name = from_wide(description);
    ::LocalFree(description);
    return name;
  }
};

}  // namespace

Os& live() {
  // Never destroyed, by design: the walking pool's threads name themselves through it, and the
  // scheduler may still be letting them go while the process runs its static destructors at
  // exit. A static object would end before them; this one stays reachable, so it is no leak.
  static WindowsOs* const face = new WindowsOs;
  return *face;
}

std::string error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'\t')) {
      text.remove_suffix(1);
    }
    message = from_wide(text);
  } else {
    message = "Unknown error " + std::to_string(code);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return message + " (os error " + std::to_string(code) + ")";
}

OsError nul_in_path() { return os_error(ERROR_INVALID_NAME); }

OsError os_error(int code) {
  OsError error;
  error.code = code;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) error.kind = ErrorKind::not_found;
  if (code == ERROR_ACCESS_DENIED) error.kind = ErrorKind::permission_denied;
  if (code == ERROR_CANCELLED) error.kind = ErrorKind::cancelled;
  error.message = error_text(code);
  return error;
}

}  // namespace norvel::platform
