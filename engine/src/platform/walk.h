// Fast folder listing and file reading for the disk walks: one listing per folder, relative to an
// open folder handle, with the entry types the system reports, so that a walk needs no call per entry
// beyond what it keeps. Linux lists with getdents64 and reads metadata with fstatat relative to the
// folder's descriptor; Windows reads the folder's records through its handle
// (FileIdBothDirectoryInfo), which return file ids, sizes and times with the names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel::platform {

// A name as the system stores it (bytes on Linux, UTF-16 on Windows).
using NativeName = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<std::filesystem::path::value_type>;
using TimePoint = std::chrono::system_clock::time_point;
using FileId = std::pair<std::uint64_t, std::uint64_t>;

enum class EntryKind : std::uint8_t {
  file,     // a regular file (on Windows: anything that is neither a folder nor a link)
  folder,   // a folder that is not a link
  link,     // a symbolic link, or on Windows a reparse point whose tag is a name surrogate
  special,  // Linux: a fifo, socket or device node, which holds no data of its own
};

// What the listing tells about one entry. On Linux `bytes`, the times and `file_id` are filled only
// after `DirHandle::stat`; on Windows the listing fills them all, `file_id` as file_identity
// gives it (the volume's serial number read once per folder, the entry's file id).
struct ListedEntry {
  NativeName name;
  EntryKind kind = EntryKind::file;
  bool has_info = false;
  std::uint64_t bytes = 0;
  std::optional<TimePoint> modified;
  std::optional<TimePoint> accessed;
  std::optional<FileId> file_id;  // (device, inode) on Linux, (volume serial, file id) on Windows
  // Set by a `DirHandle::stat` that failed for lack of permission: the folder lists its names but
  // cannot be entered (Linux: no search permission).
  bool denied = false;
};

// An open folder. Move-only; closed when destroyed. Safe to use from several threads at once for
// `open_child` and `stat` (neither moves a shared position); `list` belongs to one thread.
class DirHandle {
 public:
  DirHandle() = default;
  ~DirHandle();
  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  // Opens a folder by its path (a walk's root: a final link is followed); invalid when that fails.
  static DirHandle open(const std::filesystem::path& path);
  // Opens the subfolder `name` of this folder without following a link; invalid when that fails.
  DirHandle open_child(const NativeName& name) const;
  bool valid() const;

  // Lists the folder once into `out` (cleared first), "." and ".." left out. Returns false when the
  // folder cannot be listed; an entry that cannot be typed is left out.
  bool list(std::vector<ListedEntry>& out) const;
  // Fills the metadata of one listed entry, not following links; false when it cannot be read
  // (the entry vanished). A no-op returning true when the listing already filled it.
  bool stat(ListedEntry& entry) const;
  // True when an entry `name` exists directly inside this folder, links followed (a broken link
  // does not count).
  bool child_exists(const NativeName& name) const;
  // The folder's identity (as file_identity gives it); none where it cannot be read or the face
  // has no cheap way to it (Windows).
  std::optional<FileId> identity() const;
  // Opens the folder holding this one ("..", relative to this handle: no path is built), and
  // gives it only when it is still the folder `expected` names (none: not checked); invalid
  // otherwise, as when a folder on the way was renamed or replaced.
  DirHandle open_parent(const std::optional<FileId>& expected) const;

 private:
#ifdef _WIN32
  std::wstring path_;  // the folder's full path; empty when invalid
#else
  int fd_ = -1;
  mutable bool listed_ = false;  // the descriptor's position has moved
#endif
};

// A walk enters folders in parallel, one pool task per folder, at most this many levels below its
// root; below that it goes on with walk_below on the task's own thread. Every parallel level holds
// an open folder and part of a pool thread's stack: real trees stay far above the limit, and a
// chain of folders nested without end (a program that kept creating folders inside folders) then
// costs neither open files nor stack.
inline constexpr std::size_t kMaxWalkDepth = 64;

// The open folders walk_below holds at most, whatever the depth.
inline constexpr std::size_t kDeepWalkOpenFolders = 16;

// One folder of a walk, on the stack of the task walking it. Its full path is built from the root's
// path and the names on the way down only when something below it is kept, so that most folders
// never make a path text at all.
struct WalkFrame {
  const WalkFrame* parent = nullptr;
  const std::filesystem::path* root = nullptr;  // the root frame only
  const NativeName* name = nullptr;             // every other frame
  std::size_t depth = 0;                        // levels below the root

  // The frame of the subfolder `child` of this folder (`child` must outlive it).
  WalkFrame below(const NativeName& child) const { return WalkFrame{this, nullptr, &child, depth + 1}; }
  // May the walk enter a subfolder of this folder?
  bool may_enter_child() const { return depth < kMaxWalkDepth; }

  std::filesystem::path path() const {
    std::vector<const NativeName*> names;
    const WalkFrame* at = this;
    while (at->root == nullptr) {
      names.push_back(at->name);
      at = at->parent;
    }
    std::filesystem::path path = *at->root;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path /= **it;
    return path;
  }
};

// What walk_below does with one folder: `dir` is the folder, `frame` its place; `listed` tells
// whether it could be opened and listed, and then `entries` holds its listing. The visitor moves
// into `enter` the names of the subfolders to walk, in the order they are to be walked.
using DeepVisit = std::function<void(const DirHandle& dir, const WalkFrame& frame, bool listed,
                                     std::vector<ListedEntry>& entries, std::vector<NativeName>& enter)>;

// Walks the subfolders `enter` of the folder `top` (at `frame`), and everything below them, depth
// first on the calling thread, each folder visited before what lies below it, as fts does: to any
// depth with at most kDeepWalkOpenFolders open folders and no recursion. A folder left for a deeper
// one is closed, and opened again from the one below it through ".." (checked to be the same
// folder) when the walk comes back to it; if that fails (it was moved meanwhile) its remaining
// subfolders are left out. Subfolders are opened relative to their folder, never by path; paths
// are made only by `frame.path()`, when the visitor asks. Stops at the next folder once `cancel`
// is set.
void walk_below(const DirHandle& top, const WalkFrame& frame, std::vector<NativeName> enter, const DeepVisit& visit,
                const std::atomic<bool>& cancel);

// A file opened for sequential reading in large blocks. Move-only; closed when destroyed.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens a regular file for reading; invalid when that fails or the path is no regular file.
  static FileReader open(const std::filesystem::path& path);
  bool valid() const;
  // Reads up to `size` bytes at the current position: the count read (0 at the end of the file),
  // or none on a read error.
  std::optional<std::size_t> read(void* buffer, std::size_t size);
  // Moves the position to `back` bytes before the end of the file; false when that fails.
  bool seek_from_end(std::uint64_t back);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Lets this process hold as many open folders as the system allows (a deep parallel walk keeps
// one handle per folder being walked). Harmless to call more than once.
void raise_open_file_limit();

// The identity of the file the path names, a final link not followed: (device, inode) on Linux;
// on Windows (volume serial number, file index), read through a handle opened for its attributes
// only. Two names of one file (hard links) share it; nothing when it cannot be read. One system
// call on Linux, an open and a query on Windows (whose listings carry the identity already).
std::optional<FileId> file_identity(const std::filesystem::path& path);

// The native name converted to UTF-8 text, invalid sequences replaced by U+FFFD.
std::string name_text(NativeView name);

// Test seam: while a guard lives, opening a subfolder whose name `refuse` accepts fails as if
// access were denied (the walks run as root in CI, where no permission ever fails). Tests only.
class ScopedRefusedFolders {
 public:
  explicit ScopedRefusedFolders(std::function<bool(const NativeName&)> refuse);
  ~ScopedRefusedFolders();
  ScopedRefusedFolders(const ScopedRefusedFolders&) = delete;
  ScopedRefusedFolders& operator=(const ScopedRefusedFolders&) = delete;

 private:
  std::function<bool(const NativeName&)> refuse_;
};

// Test seam: while a guard lives, Os::remove_all calls `listed` with each folder it has listed,
// before it removes anything in it (where another process could swap what it listed). Tests only.
class ScopedRemovalHook {
 public:
  explicit ScopedRemovalHook(std::function<void(const std::filesystem::path& folder)> listed);
  ~ScopedRemovalHook();
  ScopedRemovalHook(const ScopedRemovalHook&) = delete;
  ScopedRemovalHook& operator=(const ScopedRemovalHook&) = delete;

 private:
  std::function<void(const std::filesystem::path&)> listed_;
};

}  // namespace norvel::platform
