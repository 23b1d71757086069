// norvel_win_helper.exe: a console program that the process tests of the Windows face start.
// It carries out its arguments in order:
//   out TEXT    writes TEXT and a line break to standard output
//   err TEXT    writes TEXT and a line break to standard error
//   args        writes every remaining argument on a line of its own, as received, and stops
//   console     writes "console" when the process has a console window, else "no console"
//   sleep MS    sleeps MS milliseconds
//   touch PATH  creates the file PATH (empty)
//   await PATH  waits until the file PATH exists, a minute at most (a test lets it go on when it
//               has seen what it wanted to see while the program ran)
//   fill N      writes N bytes "x" to standard output and N bytes "y" to standard error, interleaved
//   stdin       reads standard input to its end and writes the number of bytes read
//   trylock PATH  takes the exclusive lock of the file PATH (made when missing) without waiting:
//               exits 0 when it got it, 3 when another holder has it
//   exit N      exits with status N
//   handover ARGS...  starts another run of this program with the remaining arguments (each in
//               quotes) and exits 0 at once, as uninstallers that hand over to a copy of
//               themselves do
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring verb = argv[i];
    const bool has_operand = i + 1 < argc;
    if (verb == L"out" && has_operand) {
      std::printf("%s\n", utf8(argv[++i]).c_str());
    } else if (verb == L"err" && has_operand) {
      std::fprintf(stderr, "%s\n", utf8(argv[++i]).c_str());
    } else if (verb == L"args") {
      for (++i; i < argc; ++i) std::printf("%s\n", utf8(argv[i]).c_str());
    } else if (verb == L"console") {
      std::printf("%s\n", GetConsoleWindow() != nullptr ? "console" : "no console");
    } else if (verb == L"sleep" && has_operand) {
      Sleep(static_cast<DWORD>(_wtoi(argv[++i])));
    } else if (verb == L"touch" && has_operand) {
      HANDLE file = CreateFileW(argv[++i], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 97;
      CloseHandle(file);
    } else if (verb == L"await" && has_operand) {
      const wchar_t* path = argv[++i];
      for (int tries = 0; tries < 1200 && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES; ++tries) Sleep(50);
    } else if (verb == L"fill" && has_operand) {
      const long total = _wtol(argv[++i]);
      for (long done = 0; done < total; done += 1000) {
        const long chunk = total - done < 1000 ? total - done : 1000;
        std::fwrite(std::string(chunk, 'x').data(), 1, chunk, stdout);
        std::fwrite(std::string(chunk, 'y').data(), 1, chunk, stderr);
      }
    } else if (verb == L"stdin") {
      long count = 0;
      while (std::fgetc(stdin) != EOF) ++count;
      std::printf("%ld\n", count);
    } else if (verb == L"trylock" && has_operand) {
      HANDLE file = CreateFileW(argv[++i], GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 97;
      OVERLAPPED at{};
      const bool got = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
      CloseHandle(file);
      if (!got) return 3;
    } else if (verb == L"handover") {
      wchar_t self[MAX_PATH * 4];
      const DWORD length = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
      std::wstring line = L"\"" + std::wstring(self, length) + L"\"";
      for (++i; i < argc; ++i) line += L" \"" + std::wstring(argv[i]) + L"\"";
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION started{};
      if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &started)) {
        return 96;
      }
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      return 0;
    } else if (verb == L"exit" && has_operand) {
      std::fflush(stdout);
      std::fflush(stderr);
      return _wtoi(argv[++i]);
    } else {
      std::fprintf(stderr, "helper: unknown argument\n");
      return 98;
    }
  }
  return 0;
}
