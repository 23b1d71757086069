// The freedesktop Trash as the cleanup takes it: one item per trashed entry, its file or folder in
// "files" together with its record in "info", so that what stays can still be listed and restored.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "json.h"
#include "platform/platform.h"

namespace norvel::cleanup {

// What one item of a Trash is: a trashed entry with its record, a file or folder whose record is
// missing, or a record whose file or folder is missing.
enum class TrashKind { entry, orphan_file, orphan_info };
constexpr std::array<std::string_view, 3> json_names(TrashKind) { return {"entry", "orphan_file", "orphan_info"}; }

struct TrashedEntry {
  TrashKind kind = TrashKind::entry;
  // What is measured, removed and kept together, in the order of removal: the file or folder
  // first, then its record (which goes only when the first has gone).
  std::vector<std::filesystem::path> paths;
  // The name the user knows it by: the last component of the record's Path (percent-decoded), or
  // the entry's own name where that cannot be read.
  std::string name;
};

// How a Trash without a "files" folder is taken: as one whose own entries are the trashed ones
// (the macOS Trash), or as a freedesktop Trash that holds nothing yet.
enum class TrashLayout { own_entries_without_files, freedesktop };

// The candidates of the Trash `trash`: the path in "files" of each trashed entry, then the path
// in "info" of each record ("<name>.trashinfo") whose entry is missing (none when "info" cannot be
// listed). A Trash without a "files" folder offers its own entries, or none in the freedesktop
// layout. Fails as the listing of "files" (or of the Trash itself) fails.
platform::OsResult<std::vector<std::filesystem::path>> trash_candidates(
    const std::filesystem::path& trash, TrashLayout layout = TrashLayout::own_entries_without_files);

// The Trashes of the mounted disks that belong to the running user, as the freedesktop Trash names
// them for each mount point $topdir, in mount table order: "$topdir/.Trash/$uid" when
// "$topdir/.Trash" is a folder with the sticky bit and no link, then "$topdir/.Trash-$uid"; each
// one a folder, no link, owned by the user. A Trash reached through two mounts (a bind mount) is
// named once, where it is first met. File systems of the kernel's own (proc, sysfs and the like),
// automount points, network shares and FUSE file systems other than those of a local disk
// (fuseblk) are not looked at: nothing of the user's lies in the first, and a share that stops
// answering would hold the caller for as long. The mounts are the snapshot's (Env::mounts); reads
// the entries named above; none where the system has no numeric user ids.
std::vector<std::filesystem::path> mounted_trashes(const Env& env);

// The item a candidate of trash_candidates stands for; none for a path that lies in neither
// "files" nor "info" of a Trash (it is an item alone).
std::optional<TrashedEntry> trashed_entry(const std::filesystem::path& candidate);

// The Trash folder holding a candidate in its "files" or "info"; none for any other path.
std::optional<std::filesystem::path> trash_of(const std::filesystem::path& candidate);

// Keeps the Trash's "directorysizes" true after entries went: drops every line whose folder is no
// longer in "files" (written anew with a temporary file and a rename; left as it is when no line
// goes or it cannot be read).
void tidy_directory_sizes(const std::filesystem::path& trash);

}  // namespace norvel::cleanup
