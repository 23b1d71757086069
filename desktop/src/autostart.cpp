// Start at login: what both systems share (the program to start, the desktop entry's text). Each
// system's place for it is autostart_<system>.cpp.
#include "autostart.h"

#include <string>

#include "folders.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel::autostart {
namespace {

// A desktop-entry Exec argument: quoted when it holds a reserved character, with `"`, "`", "$"
// and "\" escaped; "%" doubled.
std::string exec_argument(const std::string& text) {
  bool plain = text.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%%";
    else if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += std::string("\\") + c;
    else out += c;
  }
  if (plain) return out;
  // The desktop-entry format escapes "\" once more in string values.
  std::string escaped;
  for (char c : "\"" + out + "\"") {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

}  // namespace

Result<std::string> program() {
  auto exe = platform::os().executable_path();
  if (!exe) return platform::to_result(exe.error());
  return path_text(*exe);
}

std::optional<std::filesystem::path> entry_path() { return folders::autostart_entry(); }

std::string entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Norvel\n"
         "Comment=Abre Norvel al iniciar sesión\n"
         "Exec=" + exec_argument(program) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

}  // namespace norvel::autostart
