// Shared fixtures of the shell's tests: the engine tests' temporary home (configuration and data
// folders served to the code under test through the platform layer's fake) with the shell's files
// named, and a recorded dispatch.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "dispatcher.h"
#include "fake_home.h"

namespace norvel::testing {

#ifndef _WIN32  // a named pipe in a folder is Linux's own
// Runs `read` with a named pipe at `path` and tells whether it came back within half a minute (a
// reader that opened the pipe would wait for a writer; one is then opened to release it). The
// limit is generous so that a loaded machine is not taken for a reader that waits.
template <class F>
bool returns_beside_a_pipe(const std::filesystem::path& path, F read) {
  std::filesystem::create_directories(path.parent_path());
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  auto pending = std::async(std::launch::async, read);
  bool returned = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) std::ofstream(path, std::ios::binary).close();
  pending.get();
  return returned;
}
#endif

// The engine tests' temporary home, with the places of the shell's own files in it.
class TempHome : public FakeHome {
 protected:
  std::filesystem::path settings_file() const { return home_ / ".config" / "app.norvel.desktop" / "settings.json"; }
  // On Windows the history sits beside the settings in the roaming folder; elsewhere in the data folder.
  std::filesystem::path history_file() const {
    const std::filesystem::path folder =
        platform::kSystem == Platform::windows ? home_ / ".config" : home_ / ".local" / "share";
    return folder / "app.norvel.desktop" / "history.json";
  }
};

// Records a dispatch and waits for its outcome.
struct Recorded {
  std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> future = promise->get_future();

  std::function<void(Outcome)> responder() {
    auto p = promise;
    return [p](Outcome outcome) { p->set_value(std::move(outcome)); };
  }
  Outcome get() {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Outcome::error("timed out");
    return future.get();
  }
};

}  // namespace norvel::testing
