// Removing files, links, empty folders and whole trees on Linux: relative to open folders
// (openat, unlinkat with O_NOFOLLOW), never through a link.

#include "platform/remove.h"
#include "platform/mounts.h"
#include "platform/stat_linux.h"
#include "platform/walk_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdint>
#include <utility>

#include <optional>
#include <string>
#include <vector>

namespace norvel::platform {

OsResult<void> Os::remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return os_success();
}

OsResult<void> Os::remove_directory(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
  return os_success();
}

namespace {

using Id = std::pair<dev_t, ino_t>;

struct Descriptor {
  int value = -1;
  explicit Descriptor(int fd) : value(fd) {}
  Descriptor(Descriptor&& other) noexcept : value(other.value) { other.value = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

std::string joined(const std::string& folder, const std::string& name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// A folder of the open folder `parent`, opened as itself: a link there fails (ENOTDIR or ELOOP),
// anything but a folder too (ENOTDIR).
int open_folder_at(int parent, const char* name) {
  int fd;
  do {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes the entry `name` of the open folder `parent` that is no folder to enter (or an emptied
// folder, with AT_REMOVEDIR), unless the face's test seam refuses it.
bool unlink_at(Os& os, int parent, const std::string& name, const std::string& path, int flags,
               removal::FirstFailure& failures) {
  if (auto fault = os.removal_fault(std::filesystem::path(path))) {
    failures.note(*fault);
    return false;
  }
  if (::unlinkat(parent, name.c_str(), flags) != 0) {
    failures.note(os_error(errno));
    return false;
  }
  return true;
}

// Counts an entry that is no folder as gone for the calling thread's watch, which hears of every
// `step` of them.
void count_removed(RemovalWatch* watch) {
  if (watch == nullptr) return;
  ++watch->removed;
  if (watch->progress && watch->step != 0 && watch->removed % watch->step == 0) watch->progress(watch->removed);
}

// Whether the status of an entry read as `st` changed at or after `since`.
bool changed_since(const struct stat& st, const timespec& since) {
  if (st.st_ctim.tv_sec != since.tv_sec) return st.st_ctim.tv_sec > since.tv_sec;
  return st.st_ctim.tv_nsec >= since.tv_nsec;
}

// A removal stays on the mount of the folder that holds its entry, as `rm --one-file-system`
// does: an entry on another mount (a mount point, a bind mount of the same file system too) is
// left whole and counts as a failure, "Invalid cross-device link".
void refuse_other_mount(removal::FirstFailure& failures) { failures.note(os_error(EXDEV)); }

constexpr std::uint32_t kNoFolder = 0xffffffff;   // listed as no folder, not read
constexpr std::uint32_t kKnownFile = 0xfffffffe;  // read while listed: no folder, on this mount

// Unlinks the entry `name` of the open folder `folder` that its listing showed as no folder, with
// no read of its own, as `rm` does. The answers that may mean something else are looked into
// then: a file mounted over this one is another mount's; one gone meanwhile is no failure; one
// that became a folder fails, as the listing did not show it.
bool unlink_listed_at(Os& os, int folder, const char* name, const std::string& path, std::uint64_t mount,
                      removal::FirstFailure& failures) {
  if (auto fault = os.removal_fault(std::filesystem::path(path))) {
    failures.note(*fault);
    return false;
  }
  if (::unlinkat(folder, name, 0) == 0) return true;
  const int failure = errno;
  if (failure == ENOENT) return false;
  struct stat st {};
  std::uint64_t child_mount = 0;
  if (failure == EBUSY && linux_stat::stat_at(folder, name, AT_SYMLINK_NOFOLLOW, st, child_mount) &&
      child_mount != mount) {
    refuse_other_mount(failures);
    return false;
  }
  failures.note(os_error(failure));
  return false;
}

// An entry of a folder window: the listing's inode number (the order of removal), the offset of
// its name in the window's packed names (each ends with a NUL), and what the listing read of it.
struct WindowEntry {
  ino_t inode = 0;
  std::uint32_t name = 0;
  std::uint32_t folder = kNoFolder;  // index in the window's folders of a folder read while listed
};

// A folder on the removal's stack: opened, read in windows, its entries removed one window after
// the other, then itself, relative to the folder above.
struct RemovalLevel {
  std::string name;       // in the folder above
  Id listed{};            // as the folder above read it
  int folder = -1;        // closed while the removal is far below it
  DIR* listing = nullptr; // open while windows remain to be read
  bool more = true;       // windows remain
  bool announced = false;
  bool held = false;      // something below stays: this folder stays too
  std::vector<WindowEntry> children;
  std::vector<Id> folders;
  std::string names;
  std::size_t next = 0;   // the next entry of the window to remove
  std::string path;       // made only for the test seams; empty until asked
  std::optional<timespec> keep_since;

  RemovalLevel() = default;
  RemovalLevel(const RemovalLevel&) = delete;
  RemovalLevel& operator=(const RemovalLevel&) = delete;
  ~RemovalLevel() {
    if (listing != nullptr) ::closedir(listing);
    if (folder >= 0) ::close(folder);
  }
};

// Folders the removal holds open at most, whatever the depth (a window still being read holds a
// second descriptor).
constexpr std::size_t kRemovalOpenFolders = 16;

// Removes the folder `name` of the open folder `parent`, which was read as `listed` on the mount
// `mount` just before: each folder opened without following a link and checked to be that very
// folder, its entries on the same mount removed relative to it, then the folder itself relative
// to the one above. Depth first with an explicit stack, as fts does: any depth with at most
// kRemovalOpenFolders folders open and no recursion; a folder left for a deeper one is closed and
// opened again through ".." from the one below it, checked to be the same folder. Paths are made
// only for the test seams (a face that refuses removals, a removal hook). Under a watch that
// keeps what changed lately, such entries stay whole, and so does every folder holding one: true
// then.
bool remove_folder_at(Os& os, int parent, const std::string& name, Id listed, std::uint64_t mount,
                      const std::string& path, removal::FirstFailure& failures) {
  RemovalWatch* watch = ScopedRemovalWatch::current();
  std::optional<timespec> keep_since;
  if (watch != nullptr && watch->keep_changed_since) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        watch->keep_changed_since->time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since % 1'000'000'000);
    if (at.tv_nsec < 0) {
      at.tv_nsec += 1'000'000'000;
      --at.tv_sec;
    }
    keep_since = at;
  }
  const bool seams = &os != &live() || removal_hook_set();
  const std::shared_ptr<const RemoteMounts> remote = remote_mounts();
  const std::size_t top_names = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
  std::vector<std::unique_ptr<RemovalLevel>> stack;

  // The path of the level at `index`, made from the top's on first use.
  auto path_of = [&](std::size_t index) -> const std::string& {
    std::size_t from = index;
    while (from > 0 && stack[from]->path.empty()) --from;
    if (stack[from]->path.empty()) stack[from]->path = path;
    for (std::size_t i = from + 1; i <= index; ++i) stack[i]->path = joined(stack[i - 1]->path, stack[i]->name);
    return stack[index]->path;
  };
  auto child_path = [&](const char* child) { return seams ? joined(path_of(stack.size() - 1), child) : std::string(); };

  // Opens the folder `child` of the open folder `at` as a new level; false (what happened noted)
  // when it is not the folder that was listed.
  auto enter = [&](int at, const std::string& child, Id expected, const std::string& shown) {
    const int opened = open_folder_at(at, child.c_str());
    if (opened < 0) {
      // A link (or a file) put in its place is never entered: it goes as itself.
      if (errno == ELOOP || errno == ENOTDIR) {
        if (unlink_at(os, at, child, shown, 0, failures)) count_removed(watch);
      } else {
        failures.note(os_error(errno));
      }
      return false;
    }
    auto level = std::make_unique<RemovalLevel>();
    level->folder = opened;
    struct stat st {};
    std::uint64_t opened_mount = 0;
    if (!linux_stat::stat_at(opened, "", AT_EMPTY_PATH, st, opened_mount)) {
      failures.note(os_error(errno));
      return false;
    }
    if (Id{st.st_dev, st.st_ino} != expected) {
      // Another folder was put in its place after it was read: not this removal's to enter.
      failures.note(os_error(EBUSY));
      return false;
    }
    if (opened_mount != mount) {
      // Something was mounted on it after it was read.
      refuse_other_mount(failures);
      return false;
    }
    const int listing_fd = ::dup(opened);
    level->listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (level->listing == nullptr) {
      failures.note(os_error(errno));
      if (listing_fd >= 0) ::close(listing_fd);
      level->more = false;
    }
    level->name = child;
    level->listed = expected;
    if (!shown.empty()) level->path = shown;
    stack.push_back(std::move(level));
    // The open folders stay bounded: the one kRemovalOpenFolders levels up is closed, unless it
    // is still being read.
    if (stack.size() > kRemovalOpenFolders) {
      RemovalLevel& far = *stack[stack.size() - 1 - kRemovalOpenFolders];
      if (far.listing == nullptr && far.folder >= 0) {
        ::close(far.folder);
        far.folder = -1;
      }
    }
    return true;
  };

  if (!enter(parent, name, listed, path)) return false;
  // The folder is read in windows of up to kWindow entries (one window for nearly every folder),
  // and each window is removed in the order of its entries' inode numbers before the next is read.
  // On ext4 that order touches the inode table block after block, where the listing's hash order
  // jumps all over it: a folder of a million files goes about a fifth faster. A window holds only
  // the names, packed, and the numbers: a million entries take about 25 MB. Removing entries
  // already read does not make the stream skip others.
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  for (;;) {
    RemovalLevel& level = *stack.back();
    if (ScopedRemovalCancel::cancelled()) {
      failures.note(os_error(ECANCELED));
      return true;
    }
    if (level.next < level.children.size()) {
      const WindowEntry& child = level.children[level.next++];
      const char* child_name = level.names.data() + child.name;
      if (child.folder == kNoFolder) {
        if (unlink_listed_at(os, level.folder, child_name, child_path(child_name), mount, failures)) count_removed(watch);
      } else if (child.folder == kKnownFile) {
        if (unlink_at(os, level.folder, child_name, child_path(child_name), 0, failures)) count_removed(watch);
      } else {
        const Id expected = level.folders[child.folder];
        const std::string shown = child_path(child_name);
        enter(level.folder, child_name, expected, shown);
      }
      continue;
    }
    if (level.more) {
      level.children.clear();
      level.folders.clear();
      level.names.clear();
      level.next = 0;
      // Only a folder above a share can hold one; the usual table has none.
      const bool holds_remote = !remote->empty() && top_names + stack.size() - 1 < remote->deepest() &&
                                remote->holds_remote(std::filesystem::path(path_of(stack.size() - 1)));
      while (level.children.size() < kWindow && level.names.size() < (std::size_t{1} << 31)) {
        errno = 0;
        dirent* entry = ::readdir(level.listing);
        if (entry == nullptr) {
          if (errno != 0) failures.note(os_error(errno));
          level.more = false;
          break;
        }
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
        WindowEntry listed_entry{entry->d_ino, static_cast<std::uint32_t>(level.names.size())};
        // A share mounted below is another mount, and its root is never read (it may never answer).
        if (holds_remote && remote->is_remote(std::filesystem::path(joined(path_of(stack.size() - 1), child)))) {
          refuse_other_mount(failures);
          continue;
        }
        if (keep_since || entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
          // What may be a folder is read now, as listed: its identity is what the removal may
          // enter later, and another mount is refused here.
          struct stat st {};
          std::uint64_t child_mount = 0;
          if (!linux_stat::stat_at(level.folder, child, AT_SYMLINK_NOFOLLOW, st, child_mount)) {
            if (errno != ENOENT) failures.note(os_error(errno));
            continue;
          }
          if (keep_since && changed_since(st, *keep_since)) {
            // Created, renamed or written since the watch's instant: not this removal's.
            ++watch->kept;
            level.held = true;
            continue;
          }
          if (child_mount != mount) {
            refuse_other_mount(failures);
            continue;
          }
          listed_entry.folder = S_ISDIR(st.st_mode) ? static_cast<std::uint32_t>(level.folders.size()) : kKnownFile;
          if (S_ISDIR(st.st_mode)) level.folders.push_back(Id{st.st_dev, st.st_ino});
        }
        level.children.push_back(listed_entry);
        level.names.append(child).push_back('\0');
        if ((level.children.size() & 4095) == 0 && ScopedRemovalCancel::cancelled()) break;
      }
      if (!level.more) {
        // Read to its end: the stream's descriptor is not kept while the removal goes deeper.
        ::closedir(level.listing);
        level.listing = nullptr;
      }
      if (!level.announced) {
        if (seams) after_removal_listing(std::filesystem::path(path_of(stack.size() - 1)));
        level.announced = true;
      }
      std::sort(level.children.begin(), level.children.end(),
                [](const WindowEntry& a, const WindowEntry& b) { return a.inode < b.inode; });
      continue;
    }
    // Done with this folder: it goes, relative to the folder above, opened again if it was closed.
    if (!level.announced && seams) after_removal_listing(std::filesystem::path(path_of(stack.size() - 1)));
    const bool held = level.held;
    const std::string shown = seams ? path_of(stack.size() - 1) : std::string();
    std::unique_ptr<RemovalLevel> leaving = std::move(stack.back());
    stack.pop_back();
    if (stack.empty()) {
      // A folder holding what the watch keeps stays, as what it holds does.
      if (!held) unlink_at(os, parent, name, shown, AT_REMOVEDIR, failures);
      return held;
    }
    RemovalLevel& above = *stack.back();
    if (above.folder < 0) {
      const int reopened = leaving->folder >= 0 ? open_folder_at(leaving->folder, "..") : -1;
      struct stat st {};
      if (reopened >= 0 && ::fstat(reopened, &st) == 0 && Id{st.st_dev, st.st_ino} == above.listed) {
        above.folder = reopened;
      } else {
        // Moved meanwhile: what is left of it is not this removal's to reach.
        if (reopened >= 0) ::close(reopened);
        failures.note(os_error(EBUSY));
        above.next = above.children.size();
        above.more = false;
        above.held = true;
        continue;
      }
    }
    if (held) {
      above.held = true;
    } else {
      unlink_at(os, above.folder, leaving->name, shown, AT_REMOVEDIR, failures);
    }
  }
}

}  // namespace

OsResult<void> Os::remove_all(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (holds_nul(path) || holds_nul(root)) return nul_in_path();
  const auto [target, top, names] = removal::target_of(path, root);
  if (names.empty()) return os_error(EINVAL);
  // The root is trusted and opened as given; every folder below it on the way is opened relative
  // to the one above without following a link, so a folder on the way swapped for a link stops the
  // removal before anything goes.
  int opened;
  do {
    opened = ::open(top.empty() ? "." : top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return os_error(errno);
  Descriptor parent(opened);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    Descriptor next(open_folder_at(parent.value, names[i].c_str()));
    if (next.value < 0) {
      // The system answers ENOTDIR for a link opened as a folder without following it: say ELOOP.
      const int failure = errno;
      struct stat st {};
      if (failure == ENOTDIR && ::fstatat(parent.value, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return os_error(ELOOP);
      }
      return os_error(failure);
    }
    std::swap(parent.value, next.value);
  }
  const std::string& name = names.back();
  removal::FirstFailure failures;
  struct stat st {};
  struct stat folder_st {};
  std::uint64_t mount = 0;
  std::uint64_t folder_mount = 0;
  if (!linux_stat::stat_at(parent.value, name.c_str(), AT_SYMLINK_NOFOLLOW, st, mount)) {
    failures.note(os_error(errno));
  } else if (!linux_stat::stat_at(parent.value, "", AT_EMPTY_PATH, folder_st, folder_mount)) {
    failures.note(os_error(errno));
  } else if (mount != folder_mount) {
    refuse_other_mount(failures);
  } else if (S_ISDIR(st.st_mode)) {
    remove_folder_at(*this, parent.value, name, Id{st.st_dev, st.st_ino}, mount, target.native(), failures);
  } else if (unlink_at(*this, parent.value, name, target.native(), 0, failures)) {
    count_removed(ScopedRemovalWatch::current());
  }
  if (failures.error) return *failures.error;
  return os_success();
}

}  // namespace norvel::platform
