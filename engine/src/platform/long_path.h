// The spellings of a Windows path that name exactly one entry. A plain Win32 path is rewritten
// before the file system sees it: a name's final dots and spaces are dropped ("doble." opens
// "doble"), a device name such as CON, AUX or nul.txt opens the device, and most calls stop at
// 260 characters. The "\\?\" form reaches the file system as written. The text functions are
// plain string work, built on every system so that both suites test them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel::platform {

// The "\\?\" form of `path`: "C:\a" -> "\\?\C:\a", "\\server\share\a" -> "\\?\UNC\server\share\a";
// a path already in that form stays as it is ("/" made "\"). "/" and "\" both separate names;
// empty and "." names are dropped and ".." takes away the name before it (never the drive or the
// share), as Win32 does with a plain path; every other name is kept exactly, its final dots and
// spaces included. "\\.\" names the same things as "\\?\". A path that is not absolute is taken
// relative to `current` (an absolute folder, as GetCurrentDirectoryW gives it): "\a" is on its
// drive or share, "C:a" in it when it is on drive C (else at the root of C:). Empty for an empty
// path.
std::wstring long_form(std::wstring_view path, std::wstring_view current);

// The plain spelling of what long_form(path, current) names, for the few calls that take no
// other (the shell's Recycle Bin operation), or nothing when a plain spelling would name another
// entry or none: a name ending in a dot or a space, a device name (see is_device_name), a volume
// or device path without a drive letter, or a result of MAX_PATH (260) characters or more.
std::optional<std::wstring> plain_form(std::wstring_view path, std::wstring_view current);

// A name that a plain Win32 path turns into a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9
// and LPT0-9 (with the superscript digits 1-3 too), in any letter case, with or without an
// extension and spaces before it ("nul.txt", "COM1 .log").
bool is_device_name(std::wstring_view name);

#ifdef _WIN32
// long_form of the path against the process's current folder (read only for a relative path).
// Every per-path call of the Windows face names its entry through this.
std::wstring long_form(const std::filesystem::path& path);
// plain_form of the path against the process's current folder.
std::optional<std::wstring> plain_form(const std::filesystem::path& path);
#endif

}  // namespace norvel::platform
