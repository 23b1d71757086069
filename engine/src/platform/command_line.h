// Building a Windows command line from an argument vector. Windows hands a program one text, which
// the program's C runtime splits again; quoting each argument by the runtime's rules makes the
// program receive exactly the arguments given, whatever characters they hold. Portable so that it
// is tested on every build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// The argument as the C runtime's splitter gives it back: unchanged when it holds no blank or
// double quote (and is not empty), otherwise in double quotes with every quote and the
// backslashes before a quote or the closing quote escaped.
std::string quote_windows_argument(std::string_view argument);

// argv[0] and the arguments joined by single spaces. The program is always quoted by the rules
// above; with Quoting::verbatim the arguments are taken as they stand.
std::string windows_command_line(const std::vector<std::string>& argv, Quoting quoting);

}  // namespace norvel::platform
