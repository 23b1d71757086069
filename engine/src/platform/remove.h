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

// The names that lead from `root` down to `path`, the last one the entry to remove. Empty when
// `path` does not lie strictly inside `root` as written, or a name on the way is "." or "..".
std::vector<NativeName> names_below(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace norvel::platform::removal
