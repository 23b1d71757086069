// The program's own small files through the live Windows face, under Wine: a new file written
// whole, never over an existing entry, and the advisory lock that excludes a second holder.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/storage.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own under the temp directory. The process id keeps two runs
// at the same time apart, and the counter keeps tests within one process apart.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<unsigned> counter{0};
    root_ = fs::temp_directory_path() /
            ("norvel-storage-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // Process ids are reused, so an earlier run that stopped before TearDown can have left a
    // folder of this name. Its files would make the writes of new files fail.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Binary mode hands back the bytes as stored, so a line ending changed on the way to disk shows
  // up in the comparison. A file that cannot be opened reads as an empty string.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path root_;
};

TEST_F(StorageTest, WritesANewFileWhole) {
  const fs::path file = root_ / "settings.1.2-0.json.tmp";
  ASSERT_TRUE(platform::write_new_file(file, "{\n  \"tray\": true\n}"));
  EXPECT_EQ(read(file), "{\n  \"tray\": true\n}");
}

TEST_F(StorageTest, NeverWritesOverAnExistingEntry) {
  const fs::path file = root_ / "taken";
  std::ofstream(file, std::ios::binary) << "old";
  auto written = platform::write_new_file(file, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ERROR_FILE_EXISTS);
  EXPECT_EQ(read(file), "old");
  // A folder takes the name just as a file does. Only the refusal is checked here, not its error
  // code.
  fs::create_directories(root_ / "folder");
  EXPECT_FALSE(platform::write_new_file(root_ / "folder", "new"));
}

TEST_F(StorageTest, TheLockExcludesASecondHolderUntilReleased) {
  const fs::path lock_file = root_ / "history.json.lock";
  auto first = platform::FileLock::acquire(lock_file);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->held());
  auto second = platform::FileLock::try_acquire(lock_file);
  ASSERT_FALSE(second);
  // Both holders live in this one process, so the lock has to exclude by open handle and not
  // merely by process.
  EXPECT_EQ(second.error().code, ERROR_LOCK_VIOLATION);
  *first = platform::FileLock();
  // Assigning an empty lock gave up the hold while the variable itself is still in scope, so this
  // attempt tests release by assignment and not by the end of a block.
  auto third = platform::FileLock::try_acquire(lock_file);
  EXPECT_TRUE(third) << third.error().message;
}

TEST(StorageProcess, TheProcessIdIsTheSystemOne) {
  EXPECT_EQ(platform::current_process_id(), GetCurrentProcessId());
}

}  // namespace
}  // namespace norvel
