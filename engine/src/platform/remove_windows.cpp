// Removing files, links, empty folders and whole trees on Windows: relative to open handles held
// without delete sharing, never through a reparse point (CreateFileW with
// FILE_FLAG_OPEN_REPARSE_POINT, SetFileInformationByHandle). Every entry is named in the long form
// (platform/long_path.h), so that a name ending in a dot or a space, or one such as CON, is the
// entry itself.

#include "platform/long_path.h"
#include "platform/remove.h"
#include "platform/walk_faults.h"

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include <optional>
#include <string>
#include <vector>

namespace norvel::platform {

OsResult<void> Os::remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  if (!DeleteFileW(long_form(path).c_str())) return os_error(static_cast<int>(GetLastError()));
  return os_success();
}

OsResult<void> Os::remove_directory(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  if (!RemoveDirectoryW(long_form(path).c_str())) return os_error(static_cast<int>(GetLastError()));
  return os_success();
}

namespace {

constexpr int kStoppedOnLink = 681;  // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD kNoDeleteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

OsError last_error() { return os_error(static_cast<int>(GetLastError())); }

bool is_name_surrogate_tag(DWORD tag) { return (tag & 0x20000000u) != 0; }

struct RemovalHandle {
  HANDLE value = INVALID_HANDLE_VALUE;
  RemovalHandle() = default;
  explicit RemovalHandle(HANDLE h) : value(h) {}
  RemovalHandle(RemovalHandle&& other) noexcept : value(other.value) { other.value = INVALID_HANDLE_VALUE; }
  RemovalHandle& operator=(RemovalHandle&&) = delete;
  ~RemovalHandle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

// The entry itself, never what a link points at. Held without delete sharing, so nobody renames it
// or puts something else in its place while it is open.
RemovalHandle open_entry(const std::wstring& path, DWORD access) {
  return RemovalHandle(CreateFileW(path.c_str(), access, kNoDeleteSharing, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct HeldKind {
  bool link = false;
  bool folder = false;
  removal::WindowsEntry entry = removal::WindowsEntry::file;
};

// The name a mount point leads to (its substitute name), read from its reparse data; empty when
// that cannot be read.
std::wstring mount_target_of(HANDLE handle) {
  std::vector<std::uint64_t> words(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(std::uint64_t));
  DWORD got = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, words.data(),
                       static_cast<DWORD>(words.size() * sizeof(std::uint64_t)), &got, nullptr)) {
    return {};
  }
  // The mount point's record: tag (4 bytes), data length and reserved (2 + 2), then the offsets and
  // lengths in bytes of its substitute and print names (2 each) and the names' buffer.
  const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
  constexpr DWORD kNamesAt = 16;
  if (got < kNamesAt) return {};
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::memcpy(&offset, bytes + 8, sizeof offset);
  std::memcpy(&length, bytes + 10, sizeof length);
  if (std::size_t(kNamesAt) + offset + length > got) return {};
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), bytes + kNamesAt + offset, target.size() * sizeof(wchar_t));
  return target;
}

std::optional<HeldKind> kind_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return std::nullopt;
  HeldKind kind;
  kind.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_name_surrogate_tag(tag.ReparseTag);
  kind.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool mount_point = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
  kind.entry = removal::windows_entry(tag.FileAttributes, tag.ReparseTag,
                                      mount_point ? mount_target_of(handle) : std::wstring());
  return kind;
}

// The failure of an entry that the removal leaves whole: a volume mounted on a folder, or a folder
// of a reparse point that is no link, whose contents belong to whoever keeps them there.
OsError left_whole(const std::filesystem::path& shown, const HeldKind& kind) {
  OsError error = os_error(ERROR_NOT_SAME_DEVICE);
  const std::string text = path_to_utf8(shown);
  error.message = kind.link ? "a volume is mounted at \"" + text + "\": the removal does not go into it"
                            : "\"" + text + "\" is a reparse point that is no link: the removal does not go into it";
  return error;
}

std::optional<std::uint64_t> file_id_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

struct Child {
  std::wstring name;
  std::uint64_t id = 0;
  std::int64_t changed = 0;  // the status-change time, in 100 ns ticks since 1601
};

// An instant in the ticks of the file system's times (100 ns since 1601).
std::int64_t ticks_of(std::chrono::system_clock::time_point time) {
  constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
  return kTicksTo1970 + std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100;
}

// Counts an entry that is no folder as gone for the calling thread's watch, which hears of every
// `step` of them.
void count_removed_entry(RemovalWatch* watch) {
  if (watch == nullptr) return;
  ++watch->removed;
  if (watch->progress && watch->step != 0 && watch->removed % watch->step == 0) watch->progress(watch->removed);
}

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
        children.push_back(Child{std::move(name), static_cast<std::uint64_t>(entry->FileId.QuadPart),
                                 static_cast<std::int64_t>(entry->ChangeTime.QuadPart)});
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return children;
}

bool delete_through(HANDLE handle, removal::FirstFailure& failures) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    failures.note(last_error());
    return false;
  }
  return true;
}

// Removes the entry at `path` (in the long form; `shown` is the same entry as the caller spelled
// it, for the test seams and the messages), opened as itself: a link (a reparse point with a
// name-surrogate tag) is deleted as the link, a folder after everything in it; a mounted volume or
// a folder of another reparse point is left whole. `listed` is the file id the listing of the
// folder above gave; an entry put in its place since is not entered. The folder's handle is held
// while its entries go; every deletion goes through the handle of the entry it deletes. Under a
// watch that keeps what changed lately, such entries below the path stay whole, and so does every
// folder holding one: true then.
bool remove_entry(Os& os, const std::wstring& path, const std::filesystem::path& shown,
                  std::optional<std::uint64_t> listed, int depth, removal::FirstFailure& failures) {
  RemovalWatch* watch = ScopedRemovalWatch::current();
  bool held = false;
  // A file that may not be read is still deleted: without the right to list, it is opened again.
  RemovalHandle listable = open_entry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE);
  RemovalHandle handle = listable.valid() ? std::move(listable) : open_entry(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (!handle.valid()) {
    failures.note(last_error());
    return false;
  }
  std::optional<HeldKind> kind = kind_of(handle.value);
  if (!kind) {
    failures.note(last_error());
    return false;
  }
  if (kind->entry == removal::WindowsEntry::left_whole) {
    failures.note(left_whole(shown, *kind));
    return false;
  }
  if (kind->entry == removal::WindowsEntry::folder) {
    if (listed && file_id_of(handle.value) != listed) {
      // Another folder was put in its place after it was listed: not this removal's to enter.
      failures.note(os_error(ERROR_BUSY));
      return false;
    }
    if (depth > removal::kMaxDepth) {
      failures.note(path_too_long());
      return false;
    }
    OsResult<std::vector<Child>> children = list_children(handle.value);
    if (!children) {
      failures.note(children.error());
    } else {
      after_removal_listing(shown);
      const std::optional<std::int64_t> keep_since =
          watch != nullptr && watch->keep_changed_since ? std::optional(ticks_of(*watch->keep_changed_since))
                                                        : std::nullopt;
      for (const Child& child : *children) {
        if (keep_since && child.changed >= *keep_since) {
          // Created, renamed or written since the watch's instant: not this removal's.
          ++watch->kept;
          held = true;
          continue;
        }
        if (remove_entry(os, path + L"\\" + child.name, shown / child.name, child.id, depth + 1, failures)) held = true;
      }
    }
  }
  // A folder holding what the watch keeps stays, as what it holds does.
  if (held) return true;
  if (auto fault = os.removal_fault(shown)) {
    failures.note(*fault);
    return false;
  }
  if (delete_through(handle.value, failures) && kind->entry != removal::WindowsEntry::folder) count_removed_entry(watch);
  return false;
}

}  // namespace

OsResult<void> Os::remove_all(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (holds_nul(path) || holds_nul(root)) return nul_in_path();
  const auto [target, top, names] = removal::target_of(path, root);
  if (names.empty()) return os_error(ERROR_INVALID_PARAMETER);
  // The root is trusted and opened as given; every folder below it on the way is opened as itself,
  // must be no link, and stays open, so that none of them can be renamed or replaced meanwhile.
  std::vector<RemovalHandle> held;
  std::wstring at = long_form(top);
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
  removal::FirstFailure failures;
  (void)remove_entry(*this, at, target, std::nullopt, 0, failures);
  if (failures.error) return *failures.error;
  return os_success();
}

}  // namespace norvel::platform
