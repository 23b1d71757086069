// Removing files, links, empty folders and whole trees on Linux: relative to open folders
// (openat, unlinkat with O_NOFOLLOW), never through a link.
#ifndef _WIN32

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

// Removes the folder `name` of the open folder `parent`, which was read as `listed` on the mount
// `mount` just before: opened without following a link and checked to be that very folder, its
// entries on the same mount removed relative to it, then the folder itself relative to `parent`.
// Under a watch that keeps what changed lately, such entries stay whole, and so does every folder
// holding one: true then.
bool remove_folder_at(Os& os, int parent, const std::string& name, Id listed, std::uint64_t mount,
                      const std::string& path, int depth, removal::FirstFailure& failures) {
  if (depth > removal::kMaxDepth) {
    failures.note(path_too_long());
    return false;
  }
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
  bool held = false;
  Descriptor folder(open_folder_at(parent, name.c_str()));
  if (folder.value < 0) {
    // A link (or a file) put in its place is never entered: it goes as itself.
    if (errno == ELOOP || errno == ENOTDIR) {
      if (unlink_at(os, parent, name, path, 0, failures)) count_removed(watch);
    } else {
      failures.note(os_error(errno));
    }
    return false;
  }
  struct stat opened {};
  std::uint64_t opened_mount = 0;
  if (!linux_stat::stat_at(folder.value, "", AT_EMPTY_PATH, opened, opened_mount)) {
    failures.note(os_error(errno));
    return false;
  }
  if (Id{opened.st_dev, opened.st_ino} != listed) {
    // Another folder was put in its place after it was read: not this removal's to enter.
    failures.note(os_error(EBUSY));
    return false;
  }
  if (opened_mount != mount) {
    // Something was mounted on it after it was read.
    refuse_other_mount(failures);
    return false;
  }
  // The folder is read in windows of up to kWindow entries (one window for nearly every folder),
  // and each window is removed in the order of its entries' inode numbers before the next is read.
  // On ext4 that order touches the inode table block after block, where the listing's hash order
  // jumps all over it: a folder of a million files goes about a fifth faster. A window holds only
  // the names, packed, and the numbers: a million entries take about 25 MB. Removing entries
  // already read does not make the stream skip others.
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  struct Child {
    ino_t inode = 0;         // the listing's inode number, the order of removal
    std::uint32_t name = 0;  // offset of the name in `names`, which ends with a NUL
    std::uint32_t folder = kNoFolder;  // index in `folders` of a folder read while listed
  };
  std::vector<Child> children;
  std::vector<Id> folders;
  std::string names;
  bool announced = false;
  // A share mounted below is another mount, and its root is never read (it may never answer).
  const std::shared_ptr<const RemoteMounts> remote = remote_mounts();
  const bool holds_remote = remote->holds_remote(std::filesystem::path(path));
  const int listing_fd = ::dup(folder.value);
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    failures.note(os_error(errno));
    if (listing_fd >= 0) ::close(listing_fd);
  } else {
    bool more = true;
    while (more) {
      children.clear();
      folders.clear();
      names.clear();
      while (children.size() < kWindow && names.size() < (std::size_t{1} << 31)) {
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
          if (errno != 0) failures.note(os_error(errno));
          more = false;
          break;
        }
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
        Child listed{entry->d_ino, static_cast<std::uint32_t>(names.size())};
        if (holds_remote && remote->is_remote(std::filesystem::path(joined(path, child)))) {
          refuse_other_mount(failures);
          continue;
        }
        if (keep_since || entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
          // What may be a folder is read now, as listed: its identity is what the removal may
          // enter later, and another mount is refused here.
          struct stat st {};
          std::uint64_t child_mount = 0;
          if (!linux_stat::stat_at(folder.value, child, AT_SYMLINK_NOFOLLOW, st, child_mount)) {
            if (errno != ENOENT) failures.note(os_error(errno));
            continue;
          }
          if (keep_since && changed_since(st, *keep_since)) {
            // Created, renamed or written since the watch's instant: not this removal's.
            ++watch->kept;
            held = true;
            continue;
          }
          if (child_mount != mount) {
            refuse_other_mount(failures);
            continue;
          }
          listed.folder = S_ISDIR(st.st_mode) ? static_cast<std::uint32_t>(folders.size()) : kKnownFile;
          if (S_ISDIR(st.st_mode)) folders.push_back(Id{st.st_dev, st.st_ino});
        }
        children.push_back(listed);
        names.append(child).push_back('\0');
        if ((children.size() & 4095) == 0 && ScopedRemovalCancel::cancelled()) break;
      }
      if (!announced) {
        after_removal_listing(std::filesystem::path(path));
        announced = true;
      }
      std::sort(children.begin(), children.end(),
                [](const Child& a, const Child& b) { return a.inode < b.inode; });
      for (const Child& child : children) {
        if (ScopedRemovalCancel::cancelled()) break;
        const char* child_name = names.data() + child.name;
        const std::string child_path = joined(path, child_name);
        if (child.folder == kNoFolder) {
          if (unlink_listed_at(os, folder.value, child_name, child_path, mount, failures)) count_removed(watch);
        } else if (child.folder == kKnownFile) {
          if (unlink_at(os, folder.value, child_name, child_path, 0, failures)) count_removed(watch);
        } else if (remove_folder_at(os, folder.value, child_name, folders[child.folder], mount, child_path,
                                    depth + 1, failures)) {
          held = true;
        }
      }
      if (ScopedRemovalCancel::cancelled()) {
        ::closedir(listing);
        failures.note(os_error(ECANCELED));
        return held;
      }
    }
    ::closedir(listing);
  }
  if (!announced) after_removal_listing(std::filesystem::path(path));
  // A folder holding what the watch keeps stays, as what it holds does.
  if (held) return true;
  unlink_at(os, parent, name, path, AT_REMOVEDIR, failures);
  return false;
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
    remove_folder_at(*this, parent.value, name, Id{st.st_dev, st.st_ino}, mount, target.native(), 0, failures);
  } else if (unlink_at(*this, parent.value, name, target.native(), 0, failures)) {
    count_removed(ScopedRemovalWatch::current());
  }
  if (failures.error) return *failures.error;
  return os_success();
}

}  // namespace norvel::platform

#endif  // !_WIN32
