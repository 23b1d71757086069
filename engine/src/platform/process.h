// The processes and programs of the live faces: the process list, running a tool, starting a
// program without waiting and handing a target to the system shell. One file per system
// (process_linux.cpp: /proc and posix_spawn; process_windows.cpp: a process snapshot,
// CreateProcessW and ShellExecuteW). The live Os faces answer those members with these; everything
// else goes through platform::os(), whose comments on the same members say what each does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform::live_process {

std::vector<ProcessInfo> processes();
OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv);
OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting quoting);
OsResult<void> shell_execute(std::string_view verb, const std::string& target, const std::string& parameters);
OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target, const std::string& parameters);

}  // namespace norvel::platform::live_process
