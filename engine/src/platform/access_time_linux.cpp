// Linux face of the opens that leave access times alone: O_NOATIME where the system allows it.

#include "platform/access_time.h"

#include <fcntl.h>

#include <cerrno>

namespace norvel::platform {
namespace {

int open_retrying(int dirfd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dirfd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int open_keeping_access_time(int dirfd, const char* name, int flags) {
  const int fd = open_retrying(dirfd, name, flags | O_NOATIME);
  // EPERM is the refusal of O_NOATIME on an entry the caller does not own; any other failure is
  // the open's own.
  if (fd >= 0 || errno != EPERM) return fd;
  return open_retrying(dirfd, name, flags);
}

}  // namespace norvel::platform
