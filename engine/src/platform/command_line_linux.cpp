// Linux face of a console program's arguments and output: both are bytes as they stand.

#include "platform/command_line.h"

namespace norvel::platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void write_standard_streams_as_bytes() {}

}  // namespace norvel::platform
