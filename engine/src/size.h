// Size measurement: the size, file count, modification time and kind of a path, never following
// links. Reads metadata only; runs on the caller's thread; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace norvel {

struct Measure {
  // A file or link: its own size. A folder: the sum of the sizes of everything below it; folder
  // entries themselves add 0 on every platform, so sizes mean the same everywhere.
  std::uint64_t bytes = 0;
  // A file or link: 1. A folder: the number of entries below it that are not folders.
  std::uint64_t files = 0;
  // The path's own last-write time; absent when the path cannot be read.
  std::optional<std::chrono::system_clock::time_point> modified;
  // A folder that is not a link.
  bool is_dir = false;

  bool operator==(const Measure&) const = default;
};

// Measures the path. A folder is walked depth-first on the calling thread, never entering links
// (a link is one file of its own size); a folder below that cannot be listed adds nothing of what
// is inside it, an entry that cannot be read is left out. Hard links count once per name. Never
// fails: an unreadable path gives the empty Measure.
Measure measure(const std::filesystem::path& path);

// Seconds since the Unix epoch (rounded down), for reports.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

}  // namespace norvel
