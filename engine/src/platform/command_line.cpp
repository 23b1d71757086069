// Building a Windows command line from an argument vector.
#include "platform/command_line.h"

namespace norvel::platform {

// An empty argument fails the first test and comes out as a pair of quotes, so it still counts as
// an argument instead of vanishing between two blanks.
std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      // Before the closing quote every backslash is doubled.
      quoted.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      // Doubling keeps the backslashes literal and the extra one escapes the quote: one backslash
      // before a quote becomes three.
      quoted.append(backslashes * 2 + 1, '\\');
      quoted += '"';
    } else {
      // Backslashes before any other character are literal to the splitter, so C:\My Dir keeps its
      // single one.
      quoted.append(backslashes, '\\');
      quoted += argument[i];
    }
  }
  quoted += '"';
  return quoted;
}

std::string windows_command_line(const std::vector<std::string>& argv, Quoting quoting) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    line += (i == 0 || quoting == Quoting::standard) ? quote_windows_argument(argv[i]) : argv[i];
  }
  return line;
}

}  // namespace norvel::platform
