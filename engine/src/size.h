// Size measurement: the size, file count, modification time and kind of a path, never following
// links. Reads metadata only; runs on the caller's thread; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace norvel {

// a + b, or the largest count when the sum would not fit: sizes of sparse files reach 2^63 - 1
// bytes each, and a total must never wrap to less than one of its parts.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
// a * b, or the largest count when the product would not fit.
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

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

// What a removal of the path from its folder takes (the cleanup's removal stays on one mount, as
// `rm --one-file-system` does): measured as above, but nothing that lies on another mount than the
// folder holding the path counts. A path that is itself a mount point gives its kind and time with
// 0 bytes and 0 files; a mount point below it adds nothing of what it holds. Where the system
// reports no mounts (Windows) the same as measure.
// A long measurement may be given a cancel flag, read as it goes (once set, the walk stops and
// returns what it counted so far), and a counter to which it adds each entry it reads.
struct MeasureControl {
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<std::uint64_t>* entries = nullptr;
};
Measure measure_removable(const std::filesystem::path& path, const MeasureControl& control = {});

}  // namespace norvel
