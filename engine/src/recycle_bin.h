// Moving one path to the Recycle Bin (Windows) or the Trash (Linux), as the cleanup's rules, the
// uninstaller, the startup list and the file tools ask.
#pragma once

#include <filesystem>

#include "result.h"

namespace norvel {

// Moves the path, a folder with everything below it, to the Recycle Bin with the system's default
// settings. On failure the path stays where it was and the error text is the Recycle Bin
// operation's own description. Any thread; calls are independent.
Result<void> to_trash(const std::filesystem::path& path);

}  // namespace norvel
