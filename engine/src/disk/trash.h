// Moving a path to the Recycle Bin (Windows) or the Trash (Linux).
#pragma once

#include <filesystem>

#include "env.h"
#include "result.h"

namespace norvel {

// Moves the path, a folder with everything below it, to the Recycle Bin with the system's default
// settings. The snapshot plays no part in the move. On failure the path stays where it was and the
// error text is the Recycle Bin operation's own description. Any thread; calls are independent.
Result<void> to_trash(const Env& env, const std::filesystem::path& path);

}  // namespace norvel
