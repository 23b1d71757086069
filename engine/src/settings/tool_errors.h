// What the system-access layer makes of a tool run (platform/tools.h runs them): the run's text,
// and the access error of a failed run, which recognises permission denial. Free functions
// without state; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/observed.h"

namespace norvel::settings {

// Standard output then standard error, each decoded as UTF-8 with U+FFFD for invalid bytes,
// with nothing put between them.
std::string text(const platform::ToolOutput& output);
// The access error of a run its caller judged failed: Denied when the trimmed text of the run
// looks denied, else Failed with that trimmed text (possibly empty).
AccessError failed(const platform::ToolOutput& output);
// True when the text, lower-cased with the full Unicode mapping, contains one of "denied",
// "denegado", "refusé", "verweigert", "negado", "0x80070005", "administrator", "administrador",
// "privilege", "operation not permitted".
bool looks_denied(std::string_view text);

}  // namespace norvel::settings
