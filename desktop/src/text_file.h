// Writing the shell's small files in place: settings, the history's temporary file, the autostart
// entry.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace norvel {

// Creates or truncates the file and writes the text; fails with the system's error text.
Result<void> write_text_file(const std::filesystem::path& file, const std::string& content);

}  // namespace norvel
