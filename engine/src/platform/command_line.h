// Command lines: building a Windows command line from an argument vector, and a console program's
// own arguments and output as UTF-8. Windows hands a program one text, which the program's C
// runtime splits again; quoting each argument by the runtime's rules makes the program receive
// exactly the arguments given, whatever characters they hold. The builders are portable so that
// they are tested on every build.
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

// The running program's arguments as UTF-8 text, argv[0] first. On Windows they are read again
// from the program's wide command line (GetCommandLineW, split by CommandLineToArgvW, which splits
// as the C runtime does): the narrow argv that the runtime hands main went through the ANSI code
// page, which holds few of the names a user's files carry ("Imágenes" survives only on some
// systems, "写真" on none). Elsewhere `argv` as it stands. Main thread, once at start.
std::vector<std::string> program_arguments(int argc, char** argv);

// For a console program that writes UTF-8 bytes: on Windows puts standard output and standard
// error in binary mode, so that a "\n" is written as it stands rather than as "\r\n" and no byte is
// translated; elsewhere there is nothing to do. Main thread, before anything is written.
void write_standard_streams_as_bytes();

}  // namespace norvel::platform
