// State files on Windows: a second write replaces the first (MoveFileExW over an existing file), a
// damaged file is set aside, and a Startup folder named with the mixed separators of
// "%APPDATA%\Microsoft/Windows/Start Menu/Programs/Startup" is listed with backslash-joined paths.
#include <gtest/gtest.h>

#include <fstream>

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
  ASSERT_TRUE(platform::write_state_file(file, "{\n  \"entries\": []\n}"));
  ASSERT_TRUE(platform::write_state_file(file, "second"));
  auto read = platform::read_state_file(file, 100);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "second");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  ASSERT_TRUE(platform::set_aside_bad(file));
  ASSERT_TRUE(platform::write_state_file(file, "third"));
  ASSERT_TRUE(platform::set_aside_bad(file)) << "an older .bad is replaced";
  auto bad = platform::read_state_file(fs::path(file).concat(L".bad"), 100);
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad, "third");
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
