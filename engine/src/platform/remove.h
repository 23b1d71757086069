// Internal to removal: what the Linux and Windows removals share (remove_linux.cpp,
// remove_windows.cpp, remove.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/walk.h"

namespace norvel::platform::removal {

// Deeper than any real tree; a chain of folders without end fails as a path too long.
inline constexpr int kMaxDepth = 4096;

// The first failure of a removal that goes on after failures.
struct FirstFailure {
  std::optional<OsError> error;
  void note(const OsError& failure) {
    if (!error) error = failure;
  }
};

// What remove_all(path, root) works on: the entry to remove (`path` without a trailing
// separator), the trusted folder it is reached from (`root`, or the entry's parent when `root` is
// empty), and the names that lead from that folder down to the entry, the last one the entry's own.
// `names` is empty when the entry does not lie strictly inside the folder as written, or a name on
// the way is "." or "..".
struct Target {
  std::filesystem::path entry;
  std::filesystem::path top;
  std::vector<NativeName> names;
};
Target target_of(const std::filesystem::path& path, const std::filesystem::path& root);

// What the Windows removal does with an entry, told from its own record: its attribute bits, its
// reparse tag and, for a mount point, the name it leads to (its substitute name, "\??\C:\x" for
// a junction, "\??\Volume{...}\" for a volume). A reparse point is never entered: a link (a tag
// with the name-surrogate bit: symbolic link, junction) goes as itself; a volume mounted on a
// folder, a mount point whose target cannot be read and a folder of any other reparse point (a
// cloud folder, a container's layer) stay whole; a file of any other reparse point (a
// placeholder, a deduplicated file) goes as a file.
enum class WindowsEntry { file, folder, link, left_whole };
WindowsEntry windows_entry(std::uint32_t attributes, std::uint32_t reparse_tag, std::wstring_view mount_target);

}  // namespace norvel::platform::removal
