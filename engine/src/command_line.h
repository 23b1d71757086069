// Splitting a registered command line (an uninstall string, a startup entry) into its program and
// its arguments. Building a command line from an argument vector is the platform layer's
// (platform/command_line.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace norvel {

// Splits a command line into the program and its arguments (an msiexec "/I" becomes "/X").
std::pair<std::string, std::string> split_command(std::string_view line);

}  // namespace norvel
