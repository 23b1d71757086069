// Reading and writing the shell's small files: settings, the history, the autostart entry.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace norvel {

// The whole text of a regular file (links followed); nothing when it is missing, cannot be read, is
// no regular file (a folder, a named pipe whose reading would wait for a writer, or a device which
// may never end), or holds more than `max_bytes` (read no further than that).
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes);
// Creates or truncates the file and writes the text; fails with the system's error text.
Result<void> write_text_file(const std::filesystem::path& file, const std::string& content);

// Replaces a state file whole: removes this program's stale temporary files of it (see below),
// writes the text to a new temporary file in the same folder, flushed to the disk, and renames that
// over the file, so that a crash leaves the old file or the new one, never a part of either; what
// stood at the file's name (a pipe, a device, a link) is replaced, never opened. When `keep_damaged`
// is set, a regular file standing there is first copied aside (see keep_aside); when that copy
// cannot be made the file is left alone and the write fails. Fails with the system's error text,
// leaving the file as it was and no temporary file behind.
Result<void> replace_state_file(const std::filesystem::path& file, const std::string& content,
                                bool keep_damaged = false);

// Keeps a copy of a damaged state file aside as "<name>.bad" (".1.bad", ... when that exists, never
// overwriting an earlier one); nothing to do when no regular file stands there. Fails with the
// system's error text when no copy could be made.
Result<void> keep_aside(const std::filesystem::path& file);

// The temporary name of one write of `file` ("history.json" gives
// "history.<process id>.<unique part>.json.tmp"): no other write of this or another instance uses
// it at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& file);
// Removes the temporary files of `file` that no write is using any more: those of processes that no
// longer run, and any older than a minute (a write takes far less). Other files are left alone.
void remove_stale_temporaries(const std::filesystem::path& file);

}  // namespace norvel
