// Small state files of the engine (journals): read whole with a size cap, written through a
// temporary file in the same folder that then replaces the old one, and a damaged file put aside
// under a ".bad" name instead of being overwritten. Every face uses these; the rename goes through
// os().replace_file, so a fake sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace norvel::platform {

// The whole content of the file. Fails with kind not_found when there is no such file; with kind
// other ("file larger than N bytes") when it holds more than `max_bytes`, and when it is a folder
// or cannot be read. Links are followed, as opening a file does.
OsResult<std::string> read_state_file(const std::filesystem::path& file, std::uint64_t max_bytes);

// Creates the file's folder with its parents, writes `content` to "<name>.<unique>.tmp" beside the
// file (flushed to the disk) and renames that over it (replace_through, below), so a reader sees the old or the new file, never a half-written
// one. The temporary name is unique per process and call, so two writers never share it. On
// failure the temporary file is removed and the old file stays as it was.
OsResult<void> write_state_file(const std::filesystem::path& file, std::string_view content);

// The one way a state file is replaced whole: writes `content` to `temporary` (a new file beside
// `file`; nothing may stand at that name) and flushes it to the disk, runs `before_replace` when
// given (its failure stops the write), then renames the temporary file over `file` with
// os().replace_file. On any failure the temporary file is removed again and `file` stays as it was.
OsResult<void> replace_through(const std::filesystem::path& temporary, const std::filesystem::path& file,
                               std::string_view content, const std::function<OsResult<void>()>& before_replace = {});

// Renames the file to the same name with ".bad" appended (replacing an older ".bad"), so that a
// damaged state file is kept for the user instead of being overwritten by the next save.
OsResult<void> set_aside_bad(const std::filesystem::path& file);

}  // namespace norvel::platform
