// What the protection check asks of a program file on Linux: whether it exists behind its links
// (stat). There are no signatures to verify here. Shared by the Linux face and the fakes built
// on it.

#include "platform/platform.h"

#include <cerrno>
#include <sys/stat.h>

namespace norvel::platform {

OsResult<FileInfo> Os::target_info(const std::filesystem::path& path) {
  if (holds_nul(path)) return nul_in_path();
  struct stat data {};
  if (::stat(path.c_str(), &data) != 0) return os_error(errno);
  FileInfo info;
  info.kind = S_ISDIR(data.st_mode) ? FileKind::directory : S_ISREG(data.st_mode) ? FileKind::file : FileKind::other;
  info.size = static_cast<std::uint64_t>(data.st_size);
  info.modified = time_from_unix(data.st_mtim.tv_sec, data.st_mtim.tv_nsec);
  info.owner = static_cast<std::uint32_t>(data.st_uid);
  return info;
}

bool Os::has_valid_signature(const std::filesystem::path&) { return false; }

}  // namespace norvel::platform
