// The Linux face of resolve.h: realpath.

#include "platform/resolve.h"

#include <stdlib.h>

#include <cerrno>
#include <memory>

#include <string>

namespace norvel::platform {

// Lets realpath resolve links and dot parts into an absolute path; an entry that does not exist
// fails, and the unique_ptr frees the C-allocated result.
OsResult<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return os_error(errno);
  return std::filesystem::path(real.get());
}

}  // namespace norvel::platform
