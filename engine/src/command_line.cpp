// Splitting a command line: a quoted program, else everything through ".exe", else up to the first
// blank; the Windows Installer's install switch becomes its uninstall switch.
#include "command_line.h"

#include "text.h"

namespace norvel {

// Trims the line and cuts it by the first rule that fits: a leading quote, the first ".exe" in any
// letter case, then the first space. An empty line gives two empty strings, and a quote that never
// closes makes the whole rest the program.
std::pair<std::string, std::string> split_command(std::string_view line) {
  line = trim_ascii(line);
  std::string program, arguments;
  if (!line.empty() && line.front() == '"') {
    std::string_view rest = line.substr(1);
    auto close = rest.find('"');
    if (close == std::string_view::npos) {
      program = std::string(rest);
    } else {
      program = std::string(rest.substr(0, close));
      arguments = std::string(trim_ascii(rest.substr(close + 1)));
    }
  } else {
    std::string lowered = ascii_lower(line);
    auto exe = lowered.find(".exe");
    // An unquoted program may hold blanks: "C:\My App\app.exe /S" splits into "C:\My App\app.exe"
    // and "/S".
    if (exe != std::string::npos) {
      program = std::string(line.substr(0, exe + 4));
      arguments = std::string(trim_ascii(line.substr(exe + 4)));
    } else if (auto space = line.find(' '); space != std::string_view::npos) {
      program = std::string(line.substr(0, space));
      arguments = std::string(trim_ascii(line.substr(space + 1)));
    } else {
      program = std::string(line);
    }
  }
  std::string lowered_program = ascii_lower(program);
  bool msiexec = lowered_program == "msiexec" || lowered_program.ends_with("msiexec.exe");
  // Only a switch at the very start of the arguments is changed: "/I{id} /qn" becomes "/X{id}
  // /qn".
  if (!program.empty() && msiexec && arguments.size() >= 2 && arguments[0] == '/' &&
      (arguments[1] == 'I' || arguments[1] == 'i')) {
    arguments = "/X" + arguments.substr(2);
  }
  return {program, arguments};
}

}  // namespace norvel
