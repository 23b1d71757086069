// Small state files of the program (journals, settings, the history, autostart entries): read whole
// with a size cap, written through a temporary file in the same folder that then replaces the old
// one, never written larger than their reader takes, a damaged file kept aside instead of being
// overwritten, and every read -> change -> write cycle held under one lock that both the threads of
// this process and other running instances respect. Every face uses these; the rename goes through
// os().replace_file, so a fake sees it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace norvel::platform {

// The whole content of the file (os().read_file). Fails with kind not_found when there is no such
// file; with kind other ("the file is larger than N bytes") when it holds more than `max_bytes`,
// and when it is a folder or cannot be read. Links are followed, as opening a file does.
OsResult<std::string> read_state_file(const std::filesystem::path& file, std::uint64_t max_bytes);

// What a write does with a file that stands at the name and could not be read back.
enum class Damaged {
  replace,     // the new content takes its place
  keep_aside,  // it is first copied aside (keep_aside); when no copy can be made nothing is written
};

// Replaces the file whole:
// 1. refuses `content` larger than `max_bytes` (the cap its reader reads with), so that nothing is
//    ever written that the program would not read back: "<file> would hold N bytes, more than the
//    M bytes it may hold"; nothing is touched then;
// 2. creates the file's folder with its parents;
// 3. removes the stale temporary files of this file (remove_stale_temporaries);
// 4. writes `content` to a temporary file of its own beside it (temporary_name), flushed to the
//    disk, keeps the file standing there aside when `damaged` says so (when no copy can be made,
//    nothing is written, and the error names the file, the system's reason and what the user can
//    do: free space or move the file away), and renames the temporary file over it
//    (os().replace_file), so a reader sees the old or the new file, never a half-written one;
//    what stood at the name (a link, a pipe) is replaced, never opened.
// On any failure the temporary file is removed again and the old file stays as it was. The caller
// holds a StateFileLock of the file when the content depends on what it read.
OsResult<void> write_state_file(const std::filesystem::path& file, std::string_view content, std::uint64_t max_bytes,
                                Damaged damaged = Damaged::replace);

// The name one write of `file` uses for its temporary file, in the same folder: the file's stem,
// the process id, a part unique to this process and call, and the file's extension followed by
// ".tmp" ("history.json" gives "history.<pid>.<unique>-<n>.json.tmp"). No other write of this or
// another instance uses it at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& file);

// Removes the temporary files of `file` that no write is using any more: those named for a process
// that no longer runs (when the process list can be read), and any older than kStaleTemporaryAge.
// Also the temporary files that earlier versions of the program named "<name>.<unique>.tmp" and
// "<stem>.<unique><extension>.tmp", by age alone. Links and every other file are left alone.
void remove_stale_temporaries(const std::filesystem::path& file);
// A write takes far less; a temporary file this old belongs to a write that will never finish.
inline constexpr auto kStaleTemporaryAge = std::chrono::minutes(5);

// Copies a damaged state file aside, so that the user keeps it: as "<name>.bad" when no copy is
// there, otherwise as "<name>.<n>.bad" with n one more than the newest copy's number, never
// replacing one. Of the copies (regular files; links and folders at those names are left alone)
// the kKeptAside newest stay and the older ones are removed, so that the copies of a file cost at
// most that many times its size and a save never runs out of names. A copy that fails (a full
// disk) is removed again, and the earlier copies stay. Nothing to do when no regular file stands
// there. The file itself stays until the write that follows replaces it.
OsResult<void> keep_aside(const std::filesystem::path& file);
// How many copies aside of one state file are kept.
inline constexpr std::size_t kKeptAside = 5;

// The lock file of a state file: "<name>.lock" beside it. It stays after use (removing it could let
// a waiting process lock a file that no one else opens).
std::filesystem::path lock_path(const std::filesystem::path& file);

// The lock of one state file, held from the read to the rename of a read -> change -> write cycle
// so that concurrent cycles never drop each other's changes. Two layers:
// - a lock of this process, one per file (by the path as given, made lexically normal), that
//   orders the threads of this process. It is not recursive: code that goes on with a cycle its
//   caller holds is handed the cycle (state_store::Cycle); a thread that takes it a second time
//   stops with std::logic_error instead of waiting for ever on itself;
// - under it, the advisory lock of lock_path (platform/storage.h: flock on Linux, LockFileEx on
//   Windows), which other running instances wait for. The file's folder is created for it.
// Waits as long as another holder keeps either. When the lock file cannot be made or locked (a
// folder at its name, a folder that cannot be written, a link at its name), the hold orders only
// this process and says why in problem(): other instances are then not kept out, and the writer
// of that file would not notice (a folder at the lock's name leaves the file itself writable), so
// a cycle refuses to go on (state_store::File::hold). Released on the thread that took it, when the
// object ends. Any thread.
class StateFileLock {
 public:
  explicit StateFileLock(const std::filesystem::path& file);
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

  // Why other processes are not kept out, or nothing when they are.
  std::optional<OsError> problem() const;

  struct Slot;

 private:
  Slot* slot_;
};

}  // namespace norvel::platform
