// Internal to removal: what the Linux and Windows removals share (remove_linux.cpp,
// remove_windows.cpp, remove.cpp).
#pragma once

#include <filesystem>
#include <optional>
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

}  // namespace norvel::platform::removal
