// Removing files, links, empty folders and whole trees: the live implementation, shared by every
// face. Whole trees are removed relative to open folders and never through a link.
#include "platform/platform.h"

#include "platform/walk.h"
#include "platform/walk_faults.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdint>
#include <utility>

#include <optional>
#include <string>
#include <vector>

namespace norvel::platform {

namespace {

// Deeper than any real tree; a chain of folders without end fails as a path too long.
constexpr int kMaxRemovalDepth = 4096;

// The first failure of a removal that goes on after failures.
struct FirstFailure {
  std::optional<OsError> error;
  void note(const OsError& failure) {
    if (!error) error = failure;
  }
};

}  // namespace

std::optional<OsError> Os::removal_fault(const std::filesystem::path&) { return std::nullopt; }

OsResult<void> Os::remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
#ifdef _WIN32
  if (!DeleteFileW(path.c_str())) return os_error(static_cast<int>(GetLastError()));
#else
  if (::unlink(path.c_str()) != 0) return os_error(errno);
#endif
  return os_success();
}

OsResult<void> Os::remove_directory(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
#ifdef _WIN32
  if (!RemoveDirectoryW(path.c_str())) return os_error(static_cast<int>(GetLastError()));
#else
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
#endif
  return os_success();
}

namespace {

// The names that lead from `root` down to `path`, the last one the entry to remove. Empty when
// `path` does not lie strictly inside `root` as written, or a name on the way is "." or "..".
std::vector<NativeName> names_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::vector<NativeName> root_names;
  std::vector<NativeName> path_names;
  std::filesystem::path root_part;
  std::filesystem::path path_part;
  for (const std::filesystem::path& name : root.relative_path()) {
    if (!name.empty()) root_names.push_back(name.native());
  }
  for (const std::filesystem::path& name : path.relative_path()) {
    if (!name.empty()) path_names.push_back(name.native());
  }
  if (root.root_path() != path.root_path() || path_names.size() <= root_names.size()) return {};
  for (std::size_t i = 0; i < root_names.size(); ++i) {
    if (root_names[i] != path_names[i]) return {};
  }
  std::vector<NativeName> below(path_names.begin() + static_cast<std::ptrdiff_t>(root_names.size()), path_names.end());
  for (const NativeName& name : below) {
    const std::filesystem::path as_path(name);
    if (as_path == "." || as_path == "..") return {};
  }
  return below;
}

}  // namespace

#ifdef _WIN32

namespace {

constexpr int kStoppedOnLink = 681;  // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD kNoDeleteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

OsError last_error() { return os_error(static_cast<int>(GetLastError())); }

bool is_name_surrogate_tag(DWORD tag) { return (tag & 0x20000000u) != 0; }

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(Handle&& other) noexcept : value(other.value) { other.value = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

// The entry itself, never what a link points at. Held without delete sharing, so nobody renames it
// or puts something else in its place while it is open.
Handle open_entry(const std::wstring& path, DWORD access) {
  return Handle(CreateFileW(path.c_str(), access, kNoDeleteSharing, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct HeldKind {
  bool link = false;
  bool folder = false;
};

std::optional<HeldKind> kind_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return std::nullopt;
  HeldKind kind;
  kind.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_name_surrogate_tag(tag.ReparseTag);
  kind.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return kind;
}

std::optional<std::uint64_t> file_id_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

struct Child {
  std::wstring name;
  std::uint64_t id = 0;
};

// The entries of the open folder, read through its handle, with their file ids.
OsResult<std::vector<Child>> list_children(HANDLE folder) {
  std::vector<Child> children;
  std::vector<std::uint64_t> words(8192);  // 64 KiB, aligned for the records
  const DWORD size = static_cast<DWORD>(words.size() * sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, info_class, words.data(), size)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) break;
      return last_error();
    }
    info_class = FileIdBothDirectoryInfo;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(words.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        children.push_back(Child{std::move(name), static_cast<std::uint64_t>(entry->FileId.QuadPart)});
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return children;
}

void delete_through(HANDLE handle, FirstFailure& failures) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    failures.note(last_error());
  }
}

// Removes the entry at `path`, opened as itself: a link (a reparse point with a name-surrogate tag)
// is deleted as the link, a folder after everything in it. `listed` is the file id the listing of
// the folder above gave; an entry put in its place since is not entered. The folder's handle is
// held while its entries go; every deletion goes through the handle of the entry it deletes.
void remove_entry(Os& os, const std::wstring& path, std::optional<std::uint64_t> listed, int depth,
                  FirstFailure& failures) {
  // A file that may not be read is still deleted: without the right to list, it is opened again.
  Handle listable = open_entry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE);
  Handle handle = listable.valid() ? std::move(listable) : open_entry(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (!handle.valid()) {
    failures.note(last_error());
    return;
  }
  std::optional<HeldKind> kind = kind_of(handle.value);
  if (!kind) {
    failures.note(last_error());
    return;
  }
  if (kind->folder && !kind->link) {
    if (listed && file_id_of(handle.value) != listed) {
      // Another folder was put in its place after it was listed: not this removal's to enter.
      failures.note(os_error(ERROR_BUSY));
      return;
    }
    if (depth > kMaxRemovalDepth) {
      failures.note(path_too_long());
      return;
    }
    OsResult<std::vector<Child>> children = list_children(handle.value);
    if (!children) {
      failures.note(children.error());
    } else {
      after_removal_listing(std::filesystem::path(path));
      for (const Child& child : *children) remove_entry(os, path + L"\\" + child.name, child.id, depth + 1, failures);
    }
  }
  if (auto fault = os.removal_fault(std::filesystem::path(path))) {
    failures.note(*fault);
    return;
  }
  delete_through(handle.value, failures);
}

}  // namespace

OsResult<void> Os::remove_all(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (holds_nul(path) || holds_nul(root)) return nul_in_path();
  const std::filesystem::path target = path.has_filename() ? path : path.parent_path();
  const std::filesystem::path top = root.empty() ? target.parent_path() : root;
  const std::vector<NativeName> names = names_below(top, target);
  if (names.empty()) return os_error(ERROR_INVALID_PARAMETER);
  // The root is trusted and opened as given; every folder below it on the way is opened as itself,
  // must be no link, and stays open, so that none of them can be renamed or replaced meanwhile.
  std::vector<Handle> held;
  std::wstring at = top.native();
  held.emplace_back(CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kNoDeleteSharing, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held.back().valid()) return last_error();
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (at.empty() || (at.back() != L'\\' && at.back() != L'/')) at += L'\\';
    at += names[i];
    held.push_back(open_entry(at, FILE_READ_ATTRIBUTES | SYNCHRONIZE));
    if (!held.back().valid()) return last_error();
    auto kind = kind_of(held.back().value);
    if (!kind) return last_error();
    if (kind->link) return os_error(kStoppedOnLink);
    if (!kind->folder) return os_error(ERROR_DIRECTORY);
  }
  if (at.empty() || (at.back() != L'\\' && at.back() != L'/')) at += L'\\';
  at += names.back();
  FirstFailure failures;
  remove_entry(*this, at, std::nullopt, 0, failures);
  if (failures.error) return *failures.error;
  return os_success();
}

#else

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
void unlink_at(Os& os, int parent, const std::string& name, const std::string& path, int flags,
               FirstFailure& failures) {
  if (auto fault = os.removal_fault(std::filesystem::path(path))) {
    failures.note(*fault);
    return;
  }
  if (::unlinkat(parent, name.c_str(), flags) != 0) failures.note(os_error(errno));
}

// Removes the folder `name` of the open folder `parent`, which was read as `listed` just before:
// opened without following a link and checked to be that very folder, its entries removed
// relative to it, then the folder itself relative to `parent`.
void remove_folder_at(Os& os, int parent, const std::string& name, Id listed, const std::string& path, int depth,
                      FirstFailure& failures) {
  if (depth > kMaxRemovalDepth) {
    failures.note(path_too_long());
    return;
  }
  Descriptor folder(open_folder_at(parent, name.c_str()));
  if (folder.value < 0) {
    // A link (or a file) put in its place is never entered: it goes as itself.
    if (errno == ELOOP || errno == ENOTDIR) {
      unlink_at(os, parent, name, path, 0, failures);
    } else {
      failures.note(os_error(errno));
    }
    return;
  }
  struct stat opened {};
  if (::fstat(folder.value, &opened) != 0) {
    failures.note(os_error(errno));
    return;
  }
  if (Id{opened.st_dev, opened.st_ino} != listed) {
    // Another folder was put in its place after it was read: not this removal's to enter.
    failures.note(os_error(EBUSY));
    return;
  }
  struct Child {
    std::string name;
    bool folder = false;
    Id id{};
  };
  std::vector<Child> children;
  const int listing_fd = ::dup(folder.value);
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    failures.note(os_error(errno));
    if (listing_fd >= 0) ::close(listing_fd);
  } else {
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(listing);
      if (entry == nullptr) {
        if (errno != 0) failures.note(os_error(errno));
        break;
      }
      const char* child = entry->d_name;
      if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
      struct stat st {};
      if (::fstatat(folder.value, child, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) failures.note(os_error(errno));
        continue;
      }
      children.push_back(Child{child, S_ISDIR(st.st_mode), Id{st.st_dev, st.st_ino}});
    }
    ::closedir(listing);
  }
  after_removal_listing(std::filesystem::path(path));
  for (const Child& child : children) {
    const std::string child_path = joined(path, child.name);
    if (child.folder) {
      remove_folder_at(os, folder.value, child.name, child.id, child_path, depth + 1, failures);
    } else {
      unlink_at(os, folder.value, child.name, child_path, 0, failures);
    }
  }
  unlink_at(os, parent, name, path, AT_REMOVEDIR, failures);
}

}  // namespace

OsResult<void> Os::remove_all(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (holds_nul(path) || holds_nul(root)) return nul_in_path();
  const std::filesystem::path target = path.has_filename() ? path : path.parent_path();
  const std::filesystem::path top = root.empty() ? target.parent_path() : root;
  const std::vector<NativeName> names = names_below(top, target);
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
  FirstFailure failures;
  struct stat st {};
  if (::fstatat(parent.value, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    failures.note(os_error(errno));
  } else if (S_ISDIR(st.st_mode)) {
    remove_folder_at(*this, parent.value, name, Id{st.st_dev, st.st_ino}, target.native(), 0, failures);
  } else {
    unlink_at(*this, parent.value, name, target.native(), 0, failures);
  }
  if (failures.error) return *failures.error;
  return os_success();
}

#endif

}  // namespace norvel::platform
