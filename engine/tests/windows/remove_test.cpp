// Removing files, links and empty folders through the live Windows face, under Wine: what goes,
// what stays, and the error code and kind of a failure (never Windows' message wording).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;

class RemoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared by all tests of the process, so with the process id each test gets its own folder:
    // the first ends in -0, the next in -1.
    static std::atomic<unsigned> counter{0};
    root_ = fs::temp_directory_path() /
            ("norvel-remove-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder of the same name may be left from an earlier run.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The overload with an error code keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path file(const std::string& name) {
    fs::path path = root_ / name;
    // The stream is a temporary and closes at the end of the statement, so no handle of the test's
    // own is in the way when the file is removed or opened without sharing.
    std::ofstream(path, std::ios::binary) << "data";
    return path;
  }

  fs::path root_;
};

TEST_F(RemoveTest, RemovesAFileAndAnEmptyFolder) {
  fs::path target = file("a.txt");
  ASSERT_TRUE(platform::live().remove_file(target).ok());
  EXPECT_FALSE(fs::exists(target));

  fs::path folder = root_ / "empty";
  fs::create_directory(folder);
  ASSERT_TRUE(platform::live().remove_directory(folder).ok());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemoveTest, FailuresKeepTheirCodeAndKind) {
  auto missing = platform::live().remove_file(root_ / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  // ERROR_FILE_NOT_FOUND has the value 2, and the message must carry that number whatever text
  // comes before it.
  EXPECT_NE(missing.error().message.find(" (os error 2)"), std::string::npos) << missing.error().message;

  fs::path folder = root_ / "full";
  fs::create_directory(folder);
  std::ofstream(folder / "inside", std::ios::binary) << "x";
  auto not_empty = platform::live().remove_directory(folder);
  ASSERT_FALSE(not_empty.ok());
  EXPECT_EQ(not_empty.error().code, ERROR_DIR_NOT_EMPTY);
  // The refusal must also leave the contents alone: removing a directory is not recursive.
  EXPECT_TRUE(fs::exists(folder / "inside"));

  // A folder is not removed as a file.
  EXPECT_FALSE(platform::live().remove_file(folder).ok());
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(RemoveTest, AFileHeldOpenWithoutSharingStays) {
  fs::path held = file("held.lock");
  // A share mode of 0 makes Windows refuse every other open of the file, including one for
  // deletion, until this handle is closed.
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  auto removed = platform::live().remove_file(held);
  // Closed before the assertions, because a failing ASSERT leaves the test at once and the open
  // handle would then keep TearDown from deleting the file.
  CloseHandle(handle);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, ERROR_SHARING_VIOLATION);
  EXPECT_NE(removed.error().message.find(" (os error 32)"), std::string::npos) << removed.error().message;
  EXPECT_TRUE(fs::exists(held));
}

}  // namespace
}  // namespace norvel
