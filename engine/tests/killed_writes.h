// Writes killed in the middle: a child process writes a state file over and over and is killed
// with SIGKILL while a temporary file of its write stands in the folder, as a crash or a killed
// program leaves it. For the tests of every state-file writer.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace norvel::testing {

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

}  // namespace norvel::testing
