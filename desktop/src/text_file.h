// Reading and writing the shell's small files: settings, the history, the autostart entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace norvel {

// The whole text of a regular file (links followed); nothing when it is missing, cannot be read, or
// is no regular file: a folder, a named pipe (whose reading would wait for a writer) or a device
// (which may never end).
std::optional<std::string> read_text_file(const std::filesystem::path& file);
// Creates or truncates the file and writes the text; fails with the system's error text.
Result<void> write_text_file(const std::filesystem::path& file, const std::string& content);

}  // namespace norvel
