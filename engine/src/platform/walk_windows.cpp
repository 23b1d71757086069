// Windows face of the fast folder listing: the folder's records read through its handle
// (GetFileInformationByHandleEx, FileIdBothDirectoryInfo), which carry every entry's file id, sizes,
// times and reparse tag, so no entry needs a call of its own.

#include "platform/walk.h"

#include "platform/access_time.h"
#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/walk_faults.h"
#include "platform/wide.h"
#include "utf8.h"

#include <windows.h>

#include <vector>

namespace norvel::platform {
namespace {

// A zero FILETIME is no time; any other goes through the platform's clamped conversion (times
// past 2262 or before 1678 read as the clock's ends instead of overflowing).
std::optional<TimePoint> ticks_to_time(LONGLONG ticks) {
  if (ticks == 0) return std::nullopt;
  return time_from_filetime(static_cast<std::uint64_t>(ticks));
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
  path += name;
  return path;
}

}  // namespace

DirHandle::~DirHandle() = default;
DirHandle::DirHandle(DirHandle&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

DirHandle DirHandle::open(const std::filesystem::path& path) {
  DirHandle handle;
  if (holds_nul(path)) return handle;
  std::wstring text = long_form(path);
  DWORD attributes = text.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(text.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) handle.path_ = std::move(text);
  return handle;
}

DirHandle DirHandle::open_child(const NativeName& name) const {
  // The listing already told that the child is a folder and no link; it is checked again when listed.
  DirHandle handle;
  if (!path_.empty() && !refused_by_test(name) && name.find(L'\0') == NativeName::npos) handle.path_ = join(path_, name);
  return handle;
}

bool DirHandle::valid() const { return !path_.empty(); }

std::optional<FileId> DirHandle::identity() const { return std::nullopt; }

DirHandle DirHandle::open_parent(const std::optional<FileId>&) const {
  DirHandle handle;
  const std::size_t cut = path_.find_last_of(L"\\/");
  if (path_.empty() || cut == std::wstring::npos || cut == 0) return handle;
  handle.path_ = path_.substr(0, cut);
  return handle;
}

bool DirHandle::list(std::vector<ListedEntry>& out) const {
  out.clear();
  if (path_.empty()) return false;
  // One handle on the folder: its volume's serial once, then its records in large blocks, each
  // with the entry's file id, sizes, times and attributes, so that no entry is opened for them.
  HANDLE folder = CreateFileW(path_.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION folder_info{};
  const bool has_serial = GetFileInformationByHandle(folder, &folder_info) != 0;
  std::vector<std::uint64_t> words(8192);  // 64 KiB, aligned for the records
  const DWORD size = static_cast<DWORD>(words.size() * sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
  bool listed = true;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, info_class, words.data(), size)) {
      // The end of the records; also the whole answer for the root of an empty drive, which has
      // not even "." and "..".
      listed = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
    info_class = FileIdBothDirectoryInfo;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(words.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        ListedEntry& entry = out.emplace_back();
        entry.name.assign(name);
        const DWORD attributes = record->FileAttributes;
        // A reparse point's record carries its tag where others carry their extended attributes' size.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (record->EaSize & 0x20000000u) != 0) {
          entry.kind = EntryKind::link;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          entry.kind = EntryKind::folder;
        } else {
          entry.kind = EntryKind::file;
        }
        entry.has_info = true;
        entry.bytes = static_cast<std::uint64_t>(record->EndOfFile.QuadPart);
        entry.modified = ticks_to_time(record->LastWriteTime.QuadPart);
        entry.accessed = ticks_to_time(record->LastAccessTime.QuadPart);
        if (has_serial) entry.file_id = FileId{folder_info.dwVolumeSerialNumber, static_cast<std::uint64_t>(record->FileId.QuadPart)};
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
  CloseHandle(folder);
  return listed;
}

bool DirHandle::stat(ListedEntry& entry) const { return entry.has_info; }

bool DirHandle::child_exists(const NativeName& name) const {
  if (path_.empty()) return false;
  // Links followed: opening the entry resolves them; a broken link fails.
  HANDLE handle = CreateFileW(join(path_, name).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

FileReader::~FileReader() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

FileReader FileReader::open(const std::filesystem::path& path) {
  FileReader reader;
  if (holds_nul(path)) return reader;
  // Hashing reads the user's files whole: their last-access times stay as they were.
  HANDLE handle = open_keeping_access_time(long_form(path).c_str(), GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle != INVALID_HANDLE_VALUE) reader.handle_ = handle;
  return reader;
}

bool FileReader::valid() const { return handle_ != nullptr; }

std::optional<std::size_t> FileReader::read(void* buffer, std::size_t size) {
  if (handle_ == nullptr) return std::nullopt;
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD count = 0;
  if (!ReadFile(handle_, buffer, chunk, &count, nullptr)) return std::nullopt;
  return static_cast<std::size_t>(count);
}

bool FileReader::seek_from_end(std::uint64_t back) {
  if (handle_ == nullptr) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = -static_cast<LONGLONG>(back);
  return SetFilePointerEx(handle_, distance, nullptr, FILE_END) != 0;
}

void raise_open_file_limit() {}

std::optional<FileId> file_identity(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  HANDLE handle = CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::string name_text(NativeView name) {
  return from_wide(name);
}

}  // namespace norvel::platform
