// Real processes for the tests of state files: several running at once, as two instances of the
// program do, and writes killed in the middle, as a crash or a killed program leaves them. The
// processes are fork's, which only Linux has: on Windows only temporaries_in is here.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace norvel::testing {

#ifndef _WIN32
// Runs `body` in `count` child processes at once (given 0, 1, ...) and waits for all of them.
// True when every one returned true. Only the calling thread goes into a child, so `body` must not
// wait on anything another thread of the test holds.
inline bool in_processes(int count, const std::function<bool(int index)>& body) {
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body(index) ? 0 : 1);
    children.push_back(child);
  }
  bool all = true;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}
#endif

// The names of the temporary files in the folder.
inline std::set<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) names.insert(name);
  }
  return names;
}

#ifndef _WIN32
// Runs `body` in a child process whose HOME is `home` and whose data folder is `data`, with GIO on
// the local file system alone. GIO reads these once per process, so a move to the Trash in the
// child lands in the temporary home and never in the real Trash. The child's exit status is what
// `body` returns (0 to 255); -1 when it did not exit.
inline int in_scratch_home(const std::filesystem::path& home, const std::filesystem::path& data,
                           const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Starts `kills` writers one after the other, each running `write` in a loop in a child process,
// and kills each with SIGKILL once a temporary file it made stands in `folder` (or after a few
// thousand looks, when it never showed one). Returns how many temporary files stand in the folder
// afterwards.
inline std::size_t kill_writers(int kills, const std::filesystem::path& folder, const std::function<void()>& write) {
  for (int k = 0; k < kills; ++k) {
    const std::set<std::string> before = temporaries_in(folder);
    const pid_t child = ::fork();
    if (child == 0) {
      for (;;) write();
    }
    for (int look = 0; look < 20000; ++look) {
      bool fresh = false;
      for (const std::string& name : temporaries_in(folder)) fresh = fresh || !before.contains(name);
      if (fresh) break;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return temporaries_in(folder).size();
}
#endif

}  // namespace norvel::testing
