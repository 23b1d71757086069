// The tool runner of the system-access layer: console tools and encoded PowerShell scripts run
// without a window through the platform layer, and the failed run turned into an access error
// that recognises permission denial. Also the quoting of values placed into PowerShell scripts.
// Free functions without state; any thread. run and powershell block until the tool ends (no
// time-out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "settings/observed.h"

namespace norvel::settings {

// A finished run: exit code, complete standard output and standard error (bytes).
using RunOutput = platform::ToolOutput;

// Starts `program` (a path, or a name found on the search path) with `arguments`, each passed as
// one argument in order, never through a shell and with no console window; captures both streams
// and waits for the end. Fails with the system's error when the program cannot be started.
platform::OsResult<RunOutput> run(const std::string& program, const std::vector<std::string>& arguments);

// The six arguments of powershell.exe for a script: "-NoProfile", "-NonInteractive",
// "-ExecutionPolicy", "Bypass", "-EncodedCommand" and the Base64 text of the script's UTF-16LE
// bytes.
std::vector<std::string> powershell_arguments(std::string_view script);
// Runs "powershell.exe" with powershell_arguments(script); the exit status is not judged here.
platform::OsResult<RunOutput> powershell(std::string_view script);

// Standard output then standard error, each decoded as UTF-8 with U+FFFD for invalid bytes,
// with nothing put between them.
std::string text(const RunOutput& output);
// The access error of a run its caller judged failed: Denied when the trimmed text of the run
// looks denied, else Failed with that trimmed text (possibly empty).
AccessError failed(const RunOutput& output);
// True when the text, lower-cased with the full Unicode mapping, contains one of "denied",
// "denegado", "refusé", "verweigert", "negado", "0x80070005", "administrator", "administrador",
// "privilege", "operation not permitted".
bool looks_denied(std::string_view text);

// The text as a PowerShell single-quoted literal: an apostrophe before and after, and every
// character that PowerShell takes as a single quote written twice inside: the apostrophe U+0027
// and the typographic quotes U+2018, U+2019, U+201A and U+201B (any of them would otherwise end
// the literal and let the rest run as script). ps_quote("") is "''".
std::string ps_quote(std::string_view text);

}  // namespace norvel::settings
