// Removing files, links, empty folders and whole trees: what both faces share. Whole trees are
// removed relative to open folders and never through a link (remove_linux.cpp, remove_windows.cpp).
#include "platform/remove.h"

namespace norvel::platform {

// Holds the decisions of a removal that need no access to the disk. target_of turns a path and an
// optional root into the folder to start from and the names leading down, comparing paths only as
// written. windows_entry sorts an entry by its recorded attributes and reparse data. The fault
// hook reports no fault unless a derived Os overrides it.
std::optional<OsError> Os::removal_fault(const std::filesystem::path&) { return std::nullopt; }

namespace removal {

WindowsEntry windows_entry(std::uint32_t attributes, std::uint32_t reparse_tag, std::wstring_view mount_target) {
  constexpr std::uint32_t kFolder = 0x10;          // FILE_ATTRIBUTE_DIRECTORY
  constexpr std::uint32_t kReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr std::uint32_t kMountPoint = 0xA0000003u;  // IO_REPARSE_TAG_MOUNT_POINT
  constexpr std::uint32_t kNameSurrogate = 0x20000000u;
  const bool folder = (attributes & kFolder) != 0;
  if ((attributes & kReparsePoint) == 0) return folder ? WindowsEntry::folder : WindowsEntry::file;
  // Must come before the name-surrogate test: the mount point tag has that bit set too, so a
  // mounted volume would otherwise count as a link.
  if (reparse_tag == kMountPoint) {
    // A target that could not be read may be a volume: left whole as well.
    if (mount_target.empty()) return WindowsEntry::left_whole;
    constexpr std::wstring_view kVolume = L"\\??\\Volume{";
    // The length is checked first so that the loop cannot read past a short target. The comparison
    // ignores the case of ASCII letters.
    bool volume = mount_target.size() >= kVolume.size();
    for (std::size_t i = 0; volume && i < kVolume.size(); ++i) {
      wchar_t c = mount_target[i];
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
      wchar_t want = kVolume[i];
      if (want >= L'a' && want <= L'z') want = static_cast<wchar_t>(want - L'a' + L'A');
      volume = c == want;
    }
    return volume ? WindowsEntry::left_whole : WindowsEntry::link;
  }
  if ((reparse_tag & kNameSurrogate) != 0) return WindowsEntry::link;
  return folder ? WindowsEntry::left_whole : WindowsEntry::file;
}

namespace {

// For root "/a" and path "/a/b/c" this gives "b" and "c"; for "/a" itself, or a path elsewhere,
// nothing.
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

Target target_of(const std::filesystem::path& path, const std::filesystem::path& root) {
  Target target;
  target.entry = path.has_filename() ? path : path.parent_path();
  // Taken from the entry, not from path: for "/a/b/" the entry is "/a/b" and its parent "/a",
  // whereas the parent of the unstripped path would be "/a/b" itself.
  target.top = root.empty() ? target.entry.parent_path() : root;
  target.names = names_below(target.top, target.entry);
  return target;
}

}  // namespace removal

}  // namespace norvel::platform
