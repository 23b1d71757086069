// The freedesktop Trash as the cleanup takes it: one item per trashed entry, its file or folder in
// "files" together with its record in "info", so that what stays can still be listed and restored.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The candidates of the Trash `trash`: the path in "files" of each trashed entry, then the path
// in "info" of each record ("<name>.trashinfo") whose entry is missing (none when "info" cannot be
// listed). A Trash without a "files" folder (the macOS one) offers its own entries. Fails as the
// listing of "files" (or of the Trash itself) fails.
platform::OsResult<std::vector<std::filesystem::path>> trash_candidates(const std::filesystem::path& trash);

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
