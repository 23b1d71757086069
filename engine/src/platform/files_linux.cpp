// Reading and writing whole small files, creating folders and the user's numeric id: the live
// Linux implementation, shared by the Linux face and the fakes built on it (open, read, write).

#include "platform/platform.h"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvel::platform {

namespace {

struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

std::optional<std::uint32_t> Os::user_id() { return static_cast<std::uint32_t>(::getuid()); }

std::vector<std::uint32_t> Os::user_groups() {
  std::vector<std::uint32_t> groups{static_cast<std::uint32_t>(::getegid())};
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return groups;
  std::vector<gid_t> listed(static_cast<std::size_t>(count));
  const int read = ::getgroups(count, listed.data());
  for (int i = 0; i < read; ++i) groups.push_back(static_cast<std::uint32_t>(listed[static_cast<std::size_t>(i)]));
  return groups;
}

OsResult<std::string> Os::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  if (holds_nul(path)) return nul_in_path();
  std::string content;
  Descriptor file;
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the type check below
  // then refuses it.
  file.value = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.value < 0) return os_error(errno);
  struct stat status {};
  if (::fstat(file.value, &status) != 0) return os_error(errno);
  if (S_ISDIR(status.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return os_error(EINVAL);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.value, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return file_too_large(max_bytes);
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

OsResult<void> Os::write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return nul_in_path();
  Descriptor file;
  file.value = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file.value < 0) return os_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(file.value, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<std::size_t>(written);
  }
  const int closed = ::close(file.value);
  file.value = -1;
  if (closed != 0) return os_error(errno);
  return os_success();
}

OsResult<void> Os::create_directories(const std::filesystem::path& folder) {
  if (folder.empty()) return os_success();
  if (holds_nul(folder)) return nul_in_path();
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return os_success();
    return os_error(ENOTDIR);
  }
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int error = errno;
    // Another thread or program may have made it in between.
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return os_success();
    return os_error(error);
  }
  return os_success();
}

}  // namespace norvel::platform
