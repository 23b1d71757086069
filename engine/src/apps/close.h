// Closing running programs, never by force: closing the applications a cleanup rule names (each
// asked through platform::ask_to_quit), and closing an installed application's processes. The
// closing calls wait for the processes to end (platform::clock) and block their caller; pool
// threads only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "result.h"

namespace norvel::apps {

// Asks the running processes of an application that a cleanup rule names in `requires_closed` to
// close, waits up to 20 × 250 ms and gives how many of them ended. A name no rule lists fails with
// "Norvel no cierra «name»." and starts nothing. Pool threads only.
Result<std::uint64_t> close_app(const std::string& name, const std::vector<std::string>& requires_closed);

// Asks the running processes of the application to close (never forcing them): those whose
// executable is the application's `path` or lies inside it when it is a folder (whole components,
// exact names), by process id, so another program of the same file name is left alone; then
// checks up to 20 times, 250 ms apart, and gives how many ended. 0, without reading the process list,
// when the path has fewer than three components or is no folder of the application's own: the
// Windows folder, its System32 or SysWOW64, Program Files, Program Files (x86) or ProgramData
// themselves, the user's profile, its AppData roots or AppData\Local\Programs, any account's
// profile (Os::user_homes), or a folder above one, as the snapshot's home and variables and the
// standard places on C: name them. 0 too when the path does not exist or no process runs from it.
// Fails with "Esa app ya no está instalada." when the id is not listed. Blocks; a job thread.
Result<std::uint64_t> close_app_by_id(const Env& env, const std::string& id);

}  // namespace norvel::apps
