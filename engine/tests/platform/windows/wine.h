// What the Windows tests need to know about where they run: whether Wine hosts them (only the
// known gaps of Wine skip on it), a per-process suffix for registry keys and folders (test
// processes run in parallel and share one registry), and the helper program of the process tests.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace norvel::wintest {

// True when ntdll exports wine_get_version, that is under Wine.
inline bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// "NorvelTest-<pid>-<tick>": unique among the test processes running at once.
inline std::string unique_name() {
  return "NorvelTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
}

// The folder of the running test program.
inline std::filesystem::path program_folder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

// norvel_win_helper.exe, built beside the test programs.
inline std::filesystem::path helper_program() { return program_folder() / L"norvel_win_helper.exe"; }

}  // namespace norvel::wintest

// Skips a test of a known Wine gap, printing why.
#define NORVEL_SKIP_ON_WINE(reason)                                 \
  do {                                                              \
    if (::norvel::wintest::under_wine()) GTEST_SKIP() << (reason);  \
  } while (0)
