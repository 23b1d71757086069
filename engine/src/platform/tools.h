// Running console tools and PowerShell scripts: a program with an argument vector through
// os().run_tool, the one builder of powershell.exe's encoded-command arguments, and the quoting of
// values placed into PowerShell scripts. Free functions without state; any thread. The runs block
// until the tool ends (no time-out).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// Starts `program` (a path, or a name found on the search path) with `arguments`, each passed as
// one argument in order, never through a shell and with no console window; captures both streams
// and waits for the end. Fails with the system's error when the program cannot be started.
OsResult<ToolOutput> run(const std::string& program, const std::vector<std::string>& arguments);

// run, judged by its exit code alone: the standard output as text (invalid UTF-8 replaced by
// U+FFFD, nothing trimmed) when the program started and exited with code 0; nothing otherwise.
// Standard error is dropped.
std::optional<std::string> tool_text(const std::string& program, const std::vector<std::string>& arguments);

// The program that runs the scripts of powershell().
inline constexpr std::string_view kPowerShell = "powershell.exe";

// Under which execution policy a script runs. `bypass` sets the policy aside for this one run, as
// the scripts that list or change something need. `machine` leaves the machine's own policy in
// force: the protection check's probe only reads the state of the machine's defences.
enum class ExecutionPolicy { bypass, machine };

// The arguments of PowerShell for a script: "-NoProfile", "-NonInteractive", with `bypass`
// "-ExecutionPolicy" and "Bypass", then "-EncodedCommand" and the Base64 text of the script's
// UTF-16LE bytes.
std::vector<std::string> powershell_arguments(std::string_view script,
                                              ExecutionPolicy policy = ExecutionPolicy::bypass);
// Runs kPowerShell with powershell_arguments(script); the exit status is not judged here.
OsResult<ToolOutput> powershell(std::string_view script);

// The text as a PowerShell single-quoted literal: an apostrophe before and after, and every
// character that PowerShell takes as a single quote written twice inside: the apostrophe U+0027
// and the typographic quotes U+2018, U+2019, U+201A and U+201B (any of them would otherwise end
// the literal and let the rest run as script). Invalid UTF-8 is carried as U+FFFD.
// ps_quote("") is "''".
std::string ps_quote(std::string_view text);

}  // namespace norvel::platform
