// The engine's data folder, which holds "tweaks-journal.json", "debloat-journal.json" and
// "gamemode-session.json".
#pragma once

#include <filesystem>

#include "env.h"

namespace norvel {

// The local application data folder joined with "Norvel" (Windows: %LOCALAPPDATA%\Norvel; Linux:
// $XDG_DATA_HOME/Norvel); when the system names no such folder, the home folder joined with
// ".norvel" and "Norvel". Neither creates nor checks the folder; writers create it when they first
// write. Any thread.
std::filesystem::path data_dir(const Env& env);

}  // namespace norvel
