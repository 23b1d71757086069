// The live Windows face's processes and programs: the process list from a process snapshot, tools
// and detached programs started with CreateProcessW (no console window, only the handles they
// need inherited), the shell's verbs through ShellExecuteW, and the wait for an uninstaller and
// everything it starts in a job object of its own.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <array>
#include <memory>
#include <optional>
#include <thread>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/wide.h"

namespace norvel::platform::live_process {

namespace {

namespace fs = std::filesystem;

std::wstring command_line(const std::vector<std::string>& argv, Quoting quoting) {
  return to_wide(windows_command_line(argv, quoting));
}

struct OwnedHandle {
  HANDLE value = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : value(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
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

// A job object that reports to a completion port when its last process has ended. A job or
// port that cannot be made leaves only the started process to wait for.
struct UninstallerJob {
  OwnedHandle job;
  OwnedHandle port;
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
    if (!::QueryInformationJobObject(job.value, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                     nullptr)) {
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
HANDLE start_suspended_in_job(const std::string& target, const std::string& parameters, UninstallerJob& job) {
  if (job.job.value == nullptr || target.empty() || target.find('"') != std::string::npos) return nullptr;
  std::wstring line = L"\"" + to_wide(target) + L"\"";
  if (!parameters.empty()) line += L" " + to_wide(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &started)) {
    return nullptr;
  }
  OwnedHandle thread(started.hThread);
  // Left out of the job (this process's own job may forbid it), it runs, and only it is waited for.
  (void)job.add(started.hProcess);
  ::ResumeThread(thread.value);
  return started.hProcess;
}

}  // namespace

std::vector<ProcessInfo> processes() {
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

OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) {
  if (argv.empty()) return os_error(ERROR_INVALID_PARAMETER);
  if (any_holds_nul(argv)) return nul_in_path();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&out_read.value, &out_write.value, &inheritable, 0) ||
      !::CreatePipe(&err_read.value, &err_write.value, &inheritable, 0)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  // Our ends stay here.
  ::SetHandleInformation(out_read.value, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.value, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle nul(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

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
  OwnedHandle process_handle(process.hProcess);
  OwnedHandle thread_handle(process.hThread);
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

OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting) {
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

OsResult<void> shell_execute(std::string_view verb, const std::string& target, const std::string& parameters) {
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

OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target, const std::string& parameters) {
  if (target.find('\0') != std::string::npos || parameters.find('\0') != std::string::npos) return nul_in_path();
  // Many uninstallers (NSIS, Inno Setup) copy themselves to the temporary folder, start the copy
  // and end at once; the copy does the work. So the started program goes into a job object of
  // its own, whose processes' children join it as they start, and the wait lasts until the job
  // has no process left.
  UninstallerJob job;
  OwnedHandle process;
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

}  // namespace norvel::platform::live_process
