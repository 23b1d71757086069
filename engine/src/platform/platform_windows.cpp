// The live Windows face of the platform layer: known folders, the process snapshot, file records
// with their reparse tags, the shell's Recycle Bin operation, CreateProcessW for tools.
#ifdef _WIN32

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <array>
#include <memory>
#include <optional>
#include <thread>

#include "platform/command_line.h"
#include "platform/long_path.h"
#include "platform/platform.h"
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

// An argument with a NUL would be cut short where the command line is read.
bool any_holds_nul(const std::vector<std::string>& argv) {
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return true;
  }
  return false;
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

std::wstring command_line(const std::vector<std::string>& argv, Quoting quoting) {
  return to_wide(windows_command_line(argv, quoting));
}

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
    value = nullptr;
  }
};

std::string read_all(HANDLE pipe) {
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0) break;
    text.append(buffer.data(), n);
  }
  return text;
}

// COM for the calls into the shell that want it, for the length of one call on this thread.
class ComScope {
 public:
  ComScope() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (initialised_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

OsError shell_error(INT_PTR code) {
  // ShellExecuteW's small return values; most coincide with system error codes.
  switch (code) {
    case 0:
      return os_error(ERROR_NOT_ENOUGH_MEMORY);
    case SE_ERR_FNF:
      return os_error(ERROR_FILE_NOT_FOUND);
    case SE_ERR_PNF:
      return os_error(ERROR_PATH_NOT_FOUND);
    case SE_ERR_ACCESSDENIED: {
      // A declined elevation prompt reports access denied with ERROR_CANCELLED as the last error.
      const DWORD last = ::GetLastError();
      return os_error(last == ERROR_CANCELLED ? ERROR_CANCELLED : ERROR_ACCESS_DENIED);
    }
    case SE_ERR_OOM:
      return os_error(ERROR_NOT_ENOUGH_MEMORY);
    case SE_ERR_NOASSOC:
      return os_error(ERROR_NO_ASSOCIATION);
    case SE_ERR_SHARE:
      return os_error(ERROR_SHARING_VIOLATION);
    default: {
      OsError error = os_error(static_cast<int>(code));
      error.code = static_cast<int>(code);
      return error;
    }
  }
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

  std::vector<ProcessInfo> processes() override {
    std::vector<ProcessInfo> list;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
      ProcessInfo process;
      process.pid = entry.th32ProcessID;
      process.name = from_wide(entry.szExeFile);
      if (HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (::QueryFullProcessImageNameW(handle, 0, image.data(), &size)) {
          image.resize(size);
          process.executable = fs::path(image);
        }
        ::CloseHandle(handle);
      }
      list.push_back(std::move(process));
    }
    ::CloseHandle(snapshot);
    return list;
  }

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

  OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) override {
    if (argv.empty()) return os_error(ERROR_INVALID_PARAMETER);
    if (any_holds_nul(argv)) return nul_in_path();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&out_read.value, &out_write.value, &inheritable, 0) ||
        !::CreatePipe(&err_read.value, &err_write.value, &inheritable, 0)) {
      return os_error(static_cast<int>(::GetLastError()));
    }
    // Our ends stay here.
    ::SetHandleInformation(out_read.value, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read.value, HANDLE_FLAG_INHERIT, 0);
    Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             0, nullptr));

    // Only these three handles reach the child, so a tool started at the same moment on another
    // thread cannot inherit our pipe ends (which would keep them open until it ends).
    std::array<HANDLE, 3> inherited{nul.value, out_write.value, err_write.value};
    SIZE_T attribute_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::unique_ptr<char[]> attribute_storage(new char[attribute_size]);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.get());
    bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) != FALSE;
    if (have_list) {
      have_list = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                              sizeof(HANDLE) * inherited.size(), nullptr, nullptr) != FALSE;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.value;
    startup.StartupInfo.hStdOutput = out_write.value;
    startup.StartupInfo.hStdError = err_write.value;
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (have_list) {
      startup.lpAttributeList = attributes;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
      startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    }
    std::wstring line = command_line(argv, Quoting::standard);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                          &startup.StartupInfo, &process);
    const DWORD start_error = ::GetLastError();
    if (have_list) ::DeleteProcThreadAttributeList(attributes);
    if (!started) return os_error(static_cast<int>(start_error));
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    out_write.reset();
    err_write.reset();

    ToolOutput result;
    // Both streams are drained at once so that a tool filling one pipe cannot stall on it.
    std::thread err_reader([&] { result.err = read_all(err_read.value); });
    result.out = read_all(out_read.value);
    err_reader.join();
    ::WaitForSingleObject(process_handle.value, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process_handle.value, &exit_code);
    result.exit_code = static_cast<int>(exit_code);
    return result;
  }

  OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting) override {
    if (argv.empty()) return os_error(ERROR_INVALID_PARAMETER);
    if (any_holds_nul(argv)) return nul_in_path();
    std::wstring line = command_line(argv, quoting);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &startup, &process)) {
      return os_error(static_cast<int>(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return os_success();
  }

  OsResult<void> shell_execute(std::string_view verb, const std::string& target,
                               const std::string& parameters) override {
    if (target.find('\0') != std::string::npos || parameters.find('\0') != std::string::npos) return nul_in_path();
    ComScope com;
    const std::wstring wide_verb = to_wide(verb);
    const std::wstring wide_target = to_wide(target);
    const std::wstring wide_parameters = to_wide(parameters);
    ::SetLastError(0);
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, wide_verb.c_str(), wide_target.c_str(),
                        parameters.empty() ? nullptr : wide_parameters.c_str(), nullptr, SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) return os_success();
    return shell_error(code);
  }

  OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target,
                                       const std::string& parameters) override {
    if (target.find('\0') != std::string::npos || parameters.find('\0') != std::string::npos) return nul_in_path();
    // Many uninstallers (NSIS, Inno Setup) copy themselves to the temporary folder, start the copy
    // and end at once; the copy does the work. So the started program goes into a job object of
    // its own, whose processes' children join it as they start, and the wait lasts until the job
    // has no process left.
    UninstallerJob job;
    Handle process;
    if (verb == "open") process.value = start_suspended_in_job(target, parameters, job);
    if (process.value == nullptr) {
      // Not a program CreateProcess runs (a document, a program that asks for elevation, which
      // only the shell can start): started through the shell and put in the job as soon as the
      // shell hands it back.
      ComScope com;
      const std::wstring wide_verb = to_wide(verb);
      const std::wstring wide_target = to_wide(target);
      const std::wstring wide_parameters = to_wide(parameters);
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof(info);
      // SEE_MASK_FLAG_NO_UI as well (0x540 in all). Without it the shell answers a program that
      // cannot be started with an error message box of its own, owned by no window, on this job
      // thread: the call waits until someone closes a box that may lie behind the main window, and
      // where the box cannot be shown the error returned is the box's failure ("Invalid window
      // handle", 1400, under Wine) instead of the start's (file not found). The caller reports the
      // failure itself. The flag hides error messages only: an uninstaller that asks for elevation
      // still gets its prompt.
      info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
      info.lpVerb = wide_verb.c_str();
      info.lpFile = wide_target.c_str();
      info.lpParameters = parameters.empty() ? nullptr : wide_parameters.c_str();
      info.nShow = SW_SHOWNORMAL;
      if (!::ShellExecuteExW(&info)) return os_error(static_cast<int>(::GetLastError()));
      // A request handed to an already running program (DDE) has no process to wait for.
      if (info.hProcess == nullptr) return 0;
      process.value = info.hProcess;
      job.add(process.value);
    }
    ::WaitForSingleObject(process.value, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process.value, &exit_code);
    job.wait_until_empty();
    return static_cast<int>(exit_code);
  }

  // A job object that reports to a completion port when its last process has ended. A job or
  // port that cannot be made leaves only the started process to wait for.
  struct UninstallerJob {
    Handle job;
    Handle port;
    bool holds = false;  // a process was put in it
    UninstallerJob() {
      job.value = ::CreateJobObjectW(nullptr, nullptr);
      if (job.value == nullptr) return;
      // A child that asks to leave the job may: refusing would make its start fail.
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
      ::SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
      port.value = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
      if (port.value == nullptr) return;
      JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
      association.CompletionKey = job.value;
      association.CompletionPort = port.value;
      if (!::SetInformationJobObject(job.value, JobObjectAssociateCompletionPortInformation, &association,
                                     sizeof(association))) {
        port.reset();
      }
    }
    bool add(HANDLE process) {
      holds = job.value != nullptr && ::AssignProcessToJobObject(job.value, process);
      return holds;
    }
    std::optional<DWORD> active_processes() const {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
      if (!::QueryInformationJobObject(job.value, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof(accounting), nullptr)) {
        return std::nullopt;
      }
      return accounting.ActiveProcesses;
    }
    // Blocks until the job's last process has ended. The port's messages are notifications whose
    // delivery the system does not promise, so the job's count of active processes is read as
    // well, at least once a second.
    void wait_until_empty() const {
      if (!holds) return;
      for (;;) {
        std::optional<DWORD> active = active_processes();
        if (!active || *active == 0) return;
        if (port.value == nullptr) {
          ::Sleep(1000);
          continue;
        }
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        if (::GetQueuedCompletionStatus(port.value, &message, &key, &overlapped, 1000) &&
            key == reinterpret_cast<ULONG_PTR>(job.value) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
          return;
        }
      }
    }
  };

  // Starts the program the way CreateProcess finds it (with ".exe" added, in the system folders
  // and along PATH), suspended, puts it in the job and lets it run: no process it starts can
  // escape the wait. Nothing when it cannot be started so (the caller goes through the shell).
  static HANDLE start_suspended_in_job(const std::string& target, const std::string& parameters,
                                       UninstallerJob& job) {
    if (job.job.value == nullptr || target.empty() || target.find('"') != std::string::npos) return nullptr;
    std::wstring line = L"\"" + to_wide(target) + L"\"";
    if (!parameters.empty()) line += L" " + to_wide(parameters);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &startup, &started)) {
      return nullptr;
    }
    Handle thread(started.hThread);
    // Left out of the job (this process's own job may forbid it), it runs, and only it is waited for.
    (void)job.add(started.hProcess);
    ::ResumeThread(thread.value);
    return started.hProcess;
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
  static WindowsOs face;
  return face;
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

#endif  // _WIN32
