// What closing an installed application and starting its uninstaller rely on, on the live Windows
// face: a program copied into an install folder shows in the process list with its executable
// path inside that folder, the uninstaller start through the shell waits for the program, a path
// is resolved, and the clock sleeps.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/resolve.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

class AppsPlatform : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::path(platform::utf8_to_path(wintest::unique_name() + " Program Files"));
    fs::create_directories(dir_ / "Editor");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(AppsPlatform, AProgramInsideAnInstallFolderIsListedWithItsPath) {
  // The program runs until the test makes `release` (a minute at most), however long it takes to
  // start; the test then waits for it to end, so that its folder can be removed.
  const fs::path program = dir_ / "Editor" / "editor.exe";
  const fs::path release = dir_ / "release";
  fs::copy_file(wintest::helper_program(), program);
  ASSERT_TRUE(platform::live().start_detached({platform::path_to_utf8(program), "await", platform::path_to_utf8(release)}).ok());
  auto listed = [&] {
    for (const auto& process : platform::live().processes()) {
      if (process.executable && fs::equivalent(*process.executable, program)) return std::optional(process);
    }
    return std::optional<platform::ProcessInfo>();
  };
  std::optional<platform::ProcessInfo> seen;
  for (int attempt = 0; attempt < 600 && !(seen = listed()); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ofstream(release).close();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->name, "editor.exe");
  EXPECT_TRUE(seen->alive);
  for (int attempt = 0; attempt < 600 && listed(); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(AppsPlatform, TheUninstallerStartWaitsForAProgramWhosePathHasBlanks) {
  const fs::path program = dir_ / "Editor" / "uninstall.exe";
  fs::copy_file(wintest::helper_program(), program);
  const fs::path mark = dir_ / "done.txt";
  auto code = platform::live().shell_execute_and_wait(
      "open", platform::path_to_utf8(program), "sleep 200 touch \"" + platform::path_to_utf8(mark) + "\" exit 0");
  ASSERT_TRUE(code.ok()) << code.error().message;
  EXPECT_TRUE(fs::exists(mark)) << "the call returns once the program has ended";
}

TEST_F(AppsPlatform, APathIsResolvedWithoutTheLongPathPrefix) {
  const fs::path file = dir_ / "Editor" / "entry.txt";
  { std::ofstream(file, std::ios::binary) << "Name=Editor\r\n"; }
  EXPECT_FALSE(platform::resolved_path(dir_ / "missing").ok());
  auto resolved = platform::resolved_path(file);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_TRUE(fs::equivalent(*resolved, file));
  EXPECT_NE(platform::path_to_utf8(*resolved).rfind("\\\\?\\", 0), 0u) << "no long-path prefix";
}

TEST(LiveClock, SleepsMoveItsTimeForward) {
  platform::Clock& clock = platform::clock();
  const auto before = clock.now();
  clock.sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(clock.now() - before, std::chrono::milliseconds(25));
}

}  // namespace
}  // namespace norvel
