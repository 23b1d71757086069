// The freedesktop Trash as items: entries paired with their records, orphans apart, and the
// folder sizes cache kept true.
#include "cleanup/trash_entries.h"

#include <set>

#include "platform/mounts.h"
#include "platform/platform.h"
#include "platform/walk.h"
#include "text.h"

namespace norvel::cleanup {

namespace fs = std::filesystem;

namespace {

// Locates the user's Trash folders among the mounted file systems, lists what they hold and turns
// a listed path into an item naming the paths that go together. A path from trash_candidates is
// meant to go on to trashed_entry, which tells file from record by the parent folder's name and
// then reads the record from disk. tidy_directory_sizes belongs after removals, since it keeps a
// line for as long as its entry still exists. No state is held between calls.
constexpr std::string_view kInfoSuffix = ".trashinfo";
// A record is a few lines; "directorysizes" one line per trashed folder.
constexpr std::uint64_t kRecordCap = 64 * 1024;
constexpr std::uint64_t kSizesCap = 16 * 1024 * 1024;

// A failed lookup of whatever kind reads as absent; callers get no reason.
bool exists_as_itself(const fs::path& path) { return static_cast<bool>(platform::os().file_info(path)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" that starts no escape stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a "%4" at the very end is copied as it stands.
    // "%41" gives 4 * 16 + 1 = 65, the letter "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits, and the loop's own step skips the "%". Decoded output is not
        // looked at again: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The last component of the record's "Path" key in its "[Trash Info]" group, decoded; none when
// the record cannot be read or names nothing.
std::optional<std::string> original_name(const fs::path& info) {
  platform::OsResult<std::string> text = platform::os().read_file(info, kRecordCap);
  if (!text) return std::nullopt;
  bool in_group = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed leaves nothing over, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      // Another group's header switches this off again, so a "Path" key outside "[Trash Info]" is
      // passed over.
      in_group = line == "[Trash Info]";
      continue;
    }
    if (!in_group || !line.starts_with("Path=")) continue;
    // The first "Path" line in the group decides, as both ways out below return.
    // "Path=/home/a/My%20File.txt" decodes to "/home/a/My File.txt" and yields "My File.txt".
    // Decoding comes before the split, so an escaped slash separates components too.
    std::string path = percent_decoded(line.substr(5));
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path of slashes alone has been stripped to nothing by now.
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

std::string name_of(const fs::path& path) { return path_text(path.filename()); }

// File systems that hold nothing of a user's (the kernel's own), that mount on first access
// (autofs), or whose reads may wait on a server or a program without end (network shares, FUSE
// file systems other than a local disk's: platform::is_remote_type).
bool holds_no_reachable_trash(std::string_view type) {
  static constexpr std::string_view kSkipped[] = {
      "proc",     "sysfs",   "devtmpfs", "devpts",   "cgroup",    "cgroup2",  "securityfs", "debugfs",
      "tracefs",  "pstore",  "bpf",      "mqueue",   "hugetlbfs", "configfs", "fusectl",    "binfmt_misc",
      "autofs",   "efivarfs", "rpc_pipefs", "nsfs",  "selinuxfs"};
  for (std::string_view skipped : kSkipped) {
    if (type == skipped) return true;
  }
  return platform::is_remote_type(type);
}

// The folder is a Trash of the user's own: a folder, no link, owned by `uid`.
bool is_users_trash_folder(const fs::path& folder, std::uint32_t uid) {
  platform::OsResult<platform::FileInfo> info = platform::os().file_info(folder);
  return info && info->is_walkable_dir() && info->owner == uid;
}

}  // namespace

std::vector<fs::path> mounted_trashes(const Env& env) {
  const std::optional<std::uint32_t> uid = platform::os().user_id();
  if (!uid) return {};
  const std::string id = std::to_string(*uid);
  std::vector<fs::path> trashes;
  std::set<platform::FileId> seen;
  // Adds a folder that passes the ownership test, unless the same folder was already taken under
  // another path.
  auto take = [&](const fs::path& trash) {
    if (!is_users_trash_folder(trash, *uid)) return;
    // A folder whose identity cannot be read is still taken, without the check for duplicates.
    if (const std::optional<platform::FileId> identity = platform::file_identity(trash)) {
      if (!seen.emplace(identity->first, identity->second).second) return;
    }
    trashes.push_back(trash);
  };
  for (const platform::MountedFileSystem& mount : env.mounts) {
    // The type is tested before a path on the mount is looked up, since the lookup itself could
    // already block or trigger a mount.
    if (holds_no_reachable_trash(mount.type) || !mount.mount_point.is_absolute()) continue;
    const fs::path shared = mount.mount_point / ".Trash";
    platform::OsResult<platform::FileInfo> shared_info = platform::os().file_info(shared);
    // In a sticky folder users cannot rename or delete one another's entries, which a shared
    // ".Trash" relies on. For uid 1000 on "/media/disk" this tries "/media/disk/.Trash/1000", and
    // the next line "/media/disk/.Trash-1000"; both may end up in the list.
    if (shared_info && shared_info->is_walkable_dir() && shared_info->is_sticky()) take(shared / id);
    take(mount.mount_point / (".Trash-" + id));
  }
  return trashes;
}

// Judges by the path's text alone and never touches the disk. "/t/files/a.txt" and
// "/t/info/a.txt.trashinfo" both give "/t", while "/t/info/a.txt" gives none.
std::optional<fs::path> trash_of(const fs::path& candidate) {
  const fs::path folder = candidate.parent_path();
  const std::string part = name_of(folder);
  if (part != "files" && part != "info") return std::nullopt;
  if (part == "info" && !name_of(candidate).ends_with(kInfoSuffix)) return std::nullopt;
  return folder.parent_path();
}

platform::OsResult<std::vector<fs::path>> trash_candidates(const fs::path& trash, TrashLayout layout) {
  platform::OsResult<std::vector<platform::DirEntry>> files = platform::os().list_directory(trash / "files");
  if (!files) {
    // Only a missing "files" folder leads to the layout fallback. Other errors, such as denied
    // access, are passed on so that the Trash does not look empty.
    if (files.error().kind != platform::ErrorKind::not_found) return files.error();
    if (layout == TrashLayout::freedesktop) return std::vector<fs::path>{};
    // No freedesktop layout: the folder's own entries.
    platform::OsResult<std::vector<platform::DirEntry>> own = platform::os().list_directory(trash);
    if (!own) return own.error();
    std::vector<fs::path> candidates;
    for (platform::DirEntry& entry : *own) candidates.push_back(std::move(entry.path));
    return candidates;
  }
  std::vector<fs::path> candidates;
  std::set<std::string> trashed;
  for (platform::DirEntry& entry : *files) {
    // The name must be taken before the path is moved out on the next line.
    trashed.insert(name_of(entry.path));
    candidates.push_back(std::move(entry.path));
  }
  // Records whose entry is missing; other files of "info" are no records.
  platform::OsResult<std::vector<platform::DirEntry>> infos = platform::os().list_directory(trash / "info");
  if (infos) {
    for (platform::DirEntry& entry : *infos) {
      const std::string name = name_of(entry.path);
      // A file called just ".trashinfo" would leave an empty stem, so it is skipped.
      if (!name.ends_with(kInfoSuffix) || name.size() == kInfoSuffix.size()) continue;
      const std::string stem = name.substr(0, name.size() - kInfoSuffix.size());
      // "a.txt.trashinfo" has the stem "a.txt". The set answers for listed entries without a
      // lookup; the disk is asked as well because an entry may have arrived after "files" was
      // listed, and its record must not pass for an orphan.
      if (trashed.count(stem) != 0 || exists_as_itself(trash / "files" / text_path(stem))) continue;
      candidates.push_back(std::move(entry.path));
    }
  }
  return candidates;
}

std::optional<TrashedEntry> trashed_entry(const fs::path& candidate) {
  const std::optional<fs::path> trash = trash_of(candidate);
  if (!trash) return std::nullopt;
  const std::string own = name_of(candidate);
  TrashedEntry entry;
  if (name_of(candidate.parent_path()) == "files") {
    const fs::path info = *trash / "info" / text_path(own + std::string(kInfoSuffix));
    // The file goes in before its record, because the order of paths is the order of removal.
    entry.paths.push_back(candidate);
    if (exists_as_itself(info)) {
      entry.kind = TrashKind::entry;
      entry.paths.push_back(info);
      entry.name = original_name(info).value_or(own);
    } else {
      entry.kind = TrashKind::orphan_file;
      entry.name = own;
    }
    return entry;
  }
  // trash_of lets a path in "info" through only with the record suffix, so the suffix can be cut
  // off below without running under zero.
  entry.kind = TrashKind::orphan_info;
  entry.paths.push_back(candidate);
  entry.name = original_name(candidate).value_or(own.substr(0, own.size() - kInfoSuffix.size()));
  return entry;
}

void tidy_directory_sizes(const fs::path& trash) {
  const fs::path sizes = trash / "directorysizes";
  platform::OsResult<std::string> text = platform::os().read_file(sizes, kSizesCap);
  if (!text) return;
  std::string kept;
  bool dropped = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // "<size> <mtime> <percent-encoded name>"
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // For "4096 1700000000 My%20Folder" the name is all that follows the second space, decoded to
    // "My Folder". A line with fewer than two spaces is kept untouched.
    if (second != std::string_view::npos) {
      const std::string name = percent_decoded(line.substr(second + 1));
      // The name is joined to "files" for the lookup, so it has to be one plain component. A line
      // whose name is empty, "." or "..", or holds a slash, is kept rather than judged.
      if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
          !exists_as_itself(trash / "files" / text_path(name))) {
        dropped = true;
        continue;
      }
    }
    kept.append(line);
    kept.push_back('\n');
  }
  if (!dropped) return;
  // The temporary file sits beside the real one so that the replacement stays within one file
  // system. If writing or replacing fails, the old file remains in place.
  const fs::path temporary = trash / "directorysizes.norvel-tmp";
  if (!platform::os().write_file(temporary, kept)) return;
  if (!platform::os().replace_file(temporary, sizes)) (void)platform::os().remove_file(temporary);
}

}  // namespace norvel::cleanup
