// What the protection check and the cloud scan read through the live Windows face, under Wine: the
// attribute bits of files and listings, metadata behind a path, and the signature check of a file
// that carries none.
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

// Gives each test an empty folder named after the process id and a counter, and fills it through
// file(). Tests may change attributes of the entries directly inside it, because TearDown resets
// those before deleting.
class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<unsigned> counter{0};
    root_ = fs::temp_directory_path() /
            ("norvel-trust-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(root_)) {
      // A read-only attribute can block deletion, and remove_all would hide that because its error
      // is ignored. The loop does not go into subfolders.
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The unnamed stream is closed at the end of its statement, so the content is on disk under its
  // final size before the caller gets the path.
  fs::path file(const std::string& name, const std::string& content = "data") {
    fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path root_;
};

TEST_F(TrustTest, AttributesReachFileInfoAndListings) {
  const fs::path hidden = file("hidden.exe");
  const fs::path plain = file("plain.exe");
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  auto info = platform::os().file_info(hidden);
  ASSERT_TRUE(info.ok());
  EXPECT_NE(info->attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  // The plain file is the control: a reader that set the hidden bit on everything would pass the
  // check above and fail here.
  EXPECT_EQ(platform::os().file_info(plain)->attributes & FILE_ATTRIBUTE_HIDDEN, 0u);

  auto listing = platform::os().list_directory(root_);
  ASSERT_TRUE(listing.ok());
  int seen = 0;
  for (const auto& entry : *listing) {
    ASSERT_TRUE(entry.info.has_value());
    const bool is_hidden = (entry.info->attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    // Comparing the two booleans checks both directions at once: the hidden file must carry the
    // bit and the other file must not.
    EXPECT_EQ(is_hidden, entry.path.filename() == L"hidden.exe") << entry.path.string();
    ++seen;
  }
  // With an empty listing the loop would check nothing and pass, so the entries are counted. The
  // folder below is created only after this, which keeps the number at two.
  EXPECT_EQ(seen, 2);
  fs::create_directories(root_ / "folder");
  EXPECT_NE(platform::os().file_info(root_ / "folder")->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(TrustTest, TargetInfoReadsWhatThePathNames) {
  const fs::path program = file("tool.exe", std::string(1234, 'x'));
  auto info = platform::os().target_info(program);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->kind, platform::FileKind::file);
  EXPECT_EQ(info->size, 1234u);
  auto folder = platform::os().target_info(root_);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->kind, platform::FileKind::directory);
  auto missing = platform::os().target_info(root_ / "gone.exe");
  ASSERT_FALSE(missing.ok());
  // A missing path must be told apart from other failures, so the kind of the error is checked as
  // well as the failure.
  EXPECT_EQ(missing.error().kind, platform::ErrorKind::not_found);
}

TEST_F(TrustTest, AFileWithoutASignatureIsNotSigned) {
  // The content starts with the letters of a program header but has no structure behind them, so
  // there is no place for a signature. The answer is a plain bool, and the missing file below also
  // gives false.
  EXPECT_FALSE(platform::os().has_valid_signature(file("unsigned.exe", "MZ not really a program")));
  EXPECT_FALSE(platform::os().has_valid_signature(root_ / "gone.exe"));
}

}  // namespace
}  // namespace norvel
