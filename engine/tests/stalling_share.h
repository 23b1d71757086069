// A FUSE share that never answers, for the tests of walks beside network shares: every request
// after the mount waits for ever, as a share whose server went away does. Built with Debian's
// python3-fusepy; needs root and /dev/fuse, and says why when it cannot be mounted.
#pragma once

#ifndef _WIN32

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/mounts.h"

extern char** environ;

namespace norvel::testing {

class StallingShare {
 public:
  // Mounts the share on `mount_point` (an empty folder); `marker` is created (outside the share)
  // the first time a request of this process reaches it. Empty on success, else why the share is not there.
  std::string mount(const std::filesystem::path& mount_point, const std::filesystem::path& marker) {
    if (::geteuid() != 0) return "mounting a FUSE share needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/fusepy.py")) return "python3-fusepy is not installed";
    script_ = marker.parent_path() / (marker.filename().string() + ".py");
    std::ofstream(script_) << R"(import os, sys, threading
sys.path.insert(0, '/usr/lib/python3/dist-packages')
import fusepy
marker, watched = sys.argv[2], sys.argv[3]
def process_of(thread):
    try:
        with open('/proc/%d/status' % thread) as status:
            for line in status:
                if line.startswith('Tgid:'):
                    return line.split()[1]
    except OSError:
        pass
    return None
class Stall(fusepy.Operations):
    def __call__(self, op, *args):
        if op in ('init', 'destroy'):
            return None
        # Only the test's own requests count: other programs on the machine may look at new mounts.
        if process_of(fusepy.fuse_get_context()[2]) == watched and not os.path.exists(marker):
            open(marker, 'w').close()
        threading.Event().wait()
fusepy.FUSE(Stall(), sys.argv[1], foreground=True, nothreads=False, fsname='norvel-stall')
)";
    point_ = mount_point;
    std::string python = "/usr/bin/python3", script = script_.string(), where = point_.string(), mark = marker.string();
    std::string watched = std::to_string(::getpid());
    char* argv[] = {python.data(), script.data(), where.data(), mark.data(), watched.data(), nullptr};
    if (::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
      return "python3 could not be started";
    }
    // The mount table names the share without touching it.
    for (int tries = 0; tries < 600; ++tries) {
      for (const platform::MountedFileSystem& mount : platform::live().mounted_file_systems())
        if (mount.mount_point == point_ && platform::is_remote_type(mount.type)) return {};
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the FUSE share could not be mounted (fusepy exited)";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the FUSE share did not appear in the mount table";
  }

  // Whether the share's program still runs (and so the share still stalls).
  bool stalling() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

  // Ends the share's program, which ends every request waiting on it, and unmounts.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!point_.empty()) ::umount2(point_.c_str(), MNT_DETACH);
    point_.clear();
  }

  ~StallingShare() {
    stop();
    if (!script_.empty()) std::filesystem::remove(script_);
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path point_;
  std::filesystem::path script_;
};

}  // namespace norvel::testing

#endif  // !_WIN32
