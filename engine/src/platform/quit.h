// Asking a program to close, never forcing it: the program that does it on each system, as an
// argument vector (never through a shell), and the operation that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// What asks the processes of the program `name` (its file name without ".exe") to close on
// `system`. Windows: taskkill with "/IM" and "<name>.exe", which asks every process of that file
// name. Elsewhere: kill with "-TERM", "--" and the ids `pids` of its running processes, in the
// order given; nothing when there are none.
std::optional<std::vector<std::string>> quit_command(Platform system, const std::string& name,
                                                     const std::vector<std::uint32_t>& pids);

// Runs quit_command(kSystem, ...) through run() and waits until the request has been made, not
// until the processes end. Outside Windows the ids are those of the live processes of
// os().processes() that `is_its_process` accepts, ascending; Windows reads no process list. A
// program that cannot be started, or that fails, is no error here: whoever asked counts what
// ended. Blocks the caller; pool threads only.
void ask_to_quit(const std::string& name, const std::function<bool(const ProcessInfo&)>& is_its_process);

}  // namespace norvel::platform
