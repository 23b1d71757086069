// State files on Windows: a second write replaces the first (MoveFileExW over an existing file), a
// damaged file is kept aside, nothing larger than the reader's cap is written, a temporary file of
// a process that is gone is removed, the lock keeps another process out (LockFileEx), and a
// Startup folder named with the mixed separators of
// "%APPDATA%\Microsoft/Windows/Start Menu/Programs/Startup" is listed with backslash-joined paths.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/state_file.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

class WindowsStateFile : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / platform::utf8_to_path(wintest::unique_name());
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_F(WindowsStateFile, ASecondWriteReplacesTheFirst) {
  const fs::path file = root_ / L"data" / L"Norvel" / L"debloat-journal.json";
  ASSERT_TRUE(platform::write_state_file(file, "{\n  \"entries\": []\n}", 100));
  ASSERT_TRUE(platform::write_state_file(file, "second", 100));
  auto read = platform::read_state_file(file, 100);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "second");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A damaged file is copied aside before the write replaces it, never over an earlier copy.
  ASSERT_TRUE(platform::write_state_file(file, "third", 100, platform::Damaged::keep_aside));
  ASSERT_TRUE(platform::write_state_file(file, "fourth", 100, platform::Damaged::keep_aside));
  EXPECT_EQ(*platform::read_state_file(fs::path(file).concat(L".bad"), 100), "second");
  EXPECT_EQ(*platform::read_state_file(fs::path(file).concat(L".1.bad"), 100), "third");
  EXPECT_EQ(*platform::read_state_file(file, 100), "fourth");
}

// Nothing is written that the reader would refuse; the old file stays.
TEST_F(WindowsStateFile, ATextLargerThanItsReaderTakesIsNotWritten) {
  const fs::path file = root_ / L"settings.json";
  ASSERT_TRUE(platform::write_state_file(file, "old", 10));
  auto refused = platform::write_state_file(file, std::string(11, 'x'), 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            platform::path_to_utf8(file) + " would hold 11 bytes, more than the 10 bytes it may hold");
  EXPECT_EQ(*platform::read_state_file(file, 10), "old");
}

// A temporary file of a process that no longer runs is removed by the next write; one of a running
// process stays.
TEST_F(WindowsStateFile, TheNextWriteRemovesATemporaryFileOfAProcessThatIsGone) {
  const fs::path file = root_ / L"tweaks-journal.json";
  const fs::path gone = root_ / L"tweaks-journal.4000001.5-1.json.tmp";  // no Windows process id is odd
  const fs::path running =
      root_ / platform::utf8_to_path("tweaks-journal." + std::to_string(GetCurrentProcessId()) + ".5-1.json.tmp");
  std::ofstream(gone) << "{";
  std::ofstream(running) << "{";
  ASSERT_TRUE(platform::write_state_file(file, "{}", 10));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(running));
}

// Whether another process could take the file's lock now (the helper tries LockFileEx).
bool another_process_can_lock(const fs::path& file) {
  auto run = platform::live().run_tool(
      {platform::path_to_utf8(wintest::helper_program()), "trylock", platform::path_to_utf8(platform::lock_path(file))});
  EXPECT_TRUE(run) << (run ? "" : run.error().message);
  return run && run->exit_code == 0;
}

// The hold keeps other processes out until it ends; taking it again on the thread that holds it
// stops at once instead of waiting on itself, and the first hold goes on.
TEST_F(WindowsStateFile, TheLockKeepsAnotherProcessOutUntilTheHoldEnds) {
  const fs::path file = root_ / L"data" / L"Norvel" / L"tweaks-journal.json";
  {
    platform::StateFileLock outer(file);
    ASSERT_FALSE(outer.problem()) << outer.problem()->message;
    EXPECT_FALSE(another_process_can_lock(file));
    EXPECT_THROW({ platform::StateFileLock inner(file); }, std::logic_error);
    EXPECT_FALSE(another_process_can_lock(file));
  }
  EXPECT_TRUE(another_process_can_lock(file));
}

TEST_F(WindowsStateFile, TheStartupFolderWithMixedSeparatorsIsListed) {
  const std::string appdata = platform::path_to_utf8(root_ / L"Roaming");
  const std::string folder = appdata + "\\Microsoft/Windows/Start Menu/Programs/Startup";
  fs::create_directories(platform::utf8_to_path(folder));
  std::ofstream(platform::utf8_to_path(folder) / L"Tool.lnk") << "lnk";
  auto entries = platform::os().list_directory(platform::utf8_to_path(folder));
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(platform::path_to_utf8((*entries)[0].path), folder + "\\Tool.lnk");
  ASSERT_TRUE((*entries)[0].info);
  EXPECT_EQ((*entries)[0].info->kind, platform::FileKind::file);
}

}  // namespace
}  // namespace norvel
