// Real mounts for the tests that need them (root only): a bind mount or a small tmpfs below a
// test's folder, undone when the helper ends, and the skip with its reason when mounting is refused.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace norvel {

// As root, the test program keeps its mounts to itself: before main (while it has one thread) it
// moves into a mount namespace of its own whose mounts do not propagate back. A disk a test mounts
// is then never seen by a test running beside it (trash-list, for one, lists the Trash of every
// mounted disk), nor left behind on the machine when a test program dies half-way.
inline const bool kOwnMountNamespace = [] {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// Mounts made for one test, undone (lazily, so that a test that failed half-way still leaves no
// mount behind) before the temporary home is removed.
class Mounts {
 public:
  ~Mounts() {
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  // Empty on success, else why the mount was refused.
  std::string bind(const std::filesystem::path& source, const std::filesystem::path& target) {
    return done(::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), target);
  }
  std::string tmpfs(const std::filesystem::path& target) {
    return done(::mount("norvel-test", target.c_str(), "tmpfs", 0, "size=4m"), target);
  }

 private:
  std::string done(int result, const std::filesystem::path& target) {
    if (result != 0) return "mounting on " + target.string() + " was refused: " + std::strerror(errno);
    targets_.push_back(target);
    return {};
  }
  std::vector<std::filesystem::path> targets_;
};

#define NORVEL_MOUNT(call)                                          \
  do {                                                              \
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";    \
    if (std::string refused = (call); !refused.empty()) GTEST_SKIP() << refused; \
  } while (false)

}  // namespace norvel
