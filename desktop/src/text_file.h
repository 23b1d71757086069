// Reading and writing the shell's small files: the settings, the game-mode settings, the history
// and the start-at-login entry. The writing itself is the platform layer's (platform/state_file.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace norvel {

// The whole text of a regular file (links followed); nothing when it is missing, cannot be read, is
// no regular file (a folder, a named pipe whose reading would wait for a writer, or a device which
// may never end), or holds more than `max_bytes` (read no further than that).
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes);

// platform::write_state_file with its failure as the error text: the text goes to a temporary file
// of its own beside the file, flushed, that is renamed over it; stale temporary files of the file
// go first; a text larger than `max_bytes` is refused naming the file; with `keep_damaged` a
// regular file standing there is first copied aside (platform::keep_aside), and when that copy
// cannot be made nothing is written. The file is left as it was on failure.
Result<void> replace_state_file(const std::filesystem::path& file, const std::string& content, std::size_t max_bytes,
                                bool keep_damaged = false);

// A configuration file of the shell ("settings.json", "game-mode.json"): its place (nothing when
// the system names no configuration folder), the cap its reader reads with, and the test of a
// text that the reader accepts.
struct ConfigFile {
  std::optional<std::filesystem::path> file;
  std::size_t max_bytes = 0;
  std::function<bool(std::string_view)> readable;
};

// The file's text; nothing when it has no place or is missing, unreadable or larger than its cap.
// Never creates anything.
std::optional<std::string> load_config_text(const ConfigFile& config);
// Replaces the file whole with `text` under its platform::StateFileLock, creating the folder: a
// regular file standing there that its reader would not take (damaged, too large) is first copied
// aside as "<name>.bad". Fails with "No se encontró la carpeta de configuración." when it has no
// place, names the file when the text is larger than its cap, or gives the system's error text,
// leaving the file as it was. Any thread.
Result<void> save_config_text(const ConfigFile& config, const std::string& text);

}  // namespace norvel
