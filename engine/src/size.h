// Size measurement: the size, file count, modification time and kind of a path, never following
// links. Reads metadata only; runs on the caller's thread; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace norvel {

namespace platform {
struct FileInfo;
}

// a + b, or the largest count when the sum would not fit: sizes of sparse files reach 2^63 - 1
// bytes each, and a total must never wrap to less than one of its parts.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
// a * b, or the largest count when the product would not fit.
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Why removing a path would stop short for a given user, told from the metadata a measurement
// reads anyway (owners, modes, the sticky bit), without a call of its own.
struct RemovalObstacle {
  enum class Kind {
    folder_not_writable,  // the folder holding the entry lets this user neither write nor search it
    sticky_folder,        // the folder is sticky and neither it nor the entry belongs to this user
    unreadable_folder,    // a folder this user cannot list, so its contents cannot be removed
  };
  Kind kind = Kind::folder_not_writable;
  std::filesystem::path path;  // the first entry met that cannot go (or the folder that cannot be listed)
  bool operator==(const RemovalObstacle&) const = default;
};

// The user a measurement judges removals for: the ids the system checks permissions with.
struct Remover {
  std::uint32_t uid = 0;
  std::vector<std::uint32_t> groups;
  // The running user (Os::user_id and Os::user_groups); none where the system has no numeric user
  // ids (Windows) and for root, whom owners and modes do not hold back: nothing is judged then.
  static std::optional<Remover> current();
};

// One name of a file that has more than one (a hard link), as a measurement met it.
struct LinkedName {
  std::pair<std::uint64_t, std::uint64_t> identity;  // (device, inode)
  std::uint64_t bytes = 0;
  std::uint64_t links = 0;  // the names the file had when it was read
  bool operator==(const LinkedName&) const = default;
};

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
  // Only when the measurement was given a remover: the first thing that user could not remove.
  std::optional<RemovalObstacle> obstacle;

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
// Given a remover, it tells the first entry that user could not remove (`obstacle`): one whose
// folder it may not write and search in, one of another user in a sticky folder not its own, or a
// folder it cannot list; with `judge_below` false only the path itself is judged (a move takes a
// folder whole). Given `linked`, it appends one record for every name met of a file that has more
// than one; `bytes` still counts every name.
struct MeasureControl {
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<std::uint64_t>* entries = nullptr;
  const Remover* remover = nullptr;
  bool judge_below = true;
  std::vector<LinkedName>* linked = nullptr;
  // The folder holding the path, as the caller has just read it (its own metadata, links not
  // followed): the measurement then does not read it again. Null: it is read when needed.
  const platform::FileInfo* folder = nullptr;
  // The path's own metadata, as the caller has just read it (a folder listing's): the measurement
  // takes it instead of reading the path again. Null: the path is read.
  const platform::FileInfo* own = nullptr;
};
Measure measure_removable(const std::filesystem::path& path, const MeasureControl& control = {});
// As measure, with the judgements and records of a MeasureControl.
Measure measure(const std::filesystem::path& path, const MeasureControl& control);

}  // namespace norvel
