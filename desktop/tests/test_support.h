// Shared fixtures of the shell's tests: a temporary home with configuration and data folders,
// served to the code under test through the platform layer's fake, and a recorded dispatch.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "dispatcher.h"
#include "platform/fake.h"

namespace norvel::testing {

inline std::filesystem::path make_temp_dir() {
  std::random_device seed;
  auto dir = std::filesystem::temp_directory_path() /
             ("norvel-shell-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `read` with a named pipe at `path` and tells whether it came back within five seconds (a
// reader that opened the pipe would wait for a writer; one is then opened to release it).
template <class F>
bool returns_beside_a_pipe(const std::filesystem::path& path, F read) {
  std::filesystem::create_directories(path.parent_path());
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  auto pending = std::async(std::launch::async, read);
  bool returned = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!returned) std::ofstream(path, std::ios::binary).close();
  pending.get();
  return returned;
}

// A temporary home whose known folders are answered by the fake.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    home_ = root_ / "home";
    std::filesystem::create_directories(home_);
    fake_.folders[platform::KnownFolder::home] = home_;
    fake_.folders[platform::KnownFolder::config] = home_ / ".config";
    fake_.folders[platform::KnownFolder::data] = home_ / ".local" / "share";
    fake_.variables = {{"HOME", home_.string()},
                       {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                       {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
                       {"XDG_CACHE_HOME", (home_ / ".cache").string()}};
    fake_.trash_folder = root_ / "trash";
    use_ = std::make_unique<platform::ScopedOs>(fake_);
  }
  void TearDown() override {
    use_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path settings_file() const { return home_ / ".config" / "app.norvel.desktop" / "settings.json"; }
  std::filesystem::path history_file() const {
    return home_ / ".local" / "share" / "app.norvel.desktop" / "history.json";
  }

  std::filesystem::path root_, home_;
  platform::FakeOs fake_;
  std::unique_ptr<platform::ScopedOs> use_;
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
