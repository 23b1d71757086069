// State files: size-capped reads, writes through a temporary file, a damaged file set aside.
#include "platform/state_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fake.h"
#include "temp_folder.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StateFile, WritesThroughATemporaryFileAndReadsBack) {
  testing::TempFolder temp;
  FakeOs fake;
  ScopedOs use(fake);
  const fs::path file = temp / "a/b/state.json";
  ASSERT_TRUE(write_state_file(file, "one"));
  ASSERT_TRUE(write_state_file(file, "two"));
  EXPECT_EQ(content_of(file), "two");
  const auto calls = fake.calls();
  ASSERT_EQ(calls.replaced.size(), 2u);
  EXPECT_NE(calls.replaced[0].first, calls.replaced[1].first) << "a fresh temporary name per write";
  EXPECT_EQ(calls.replaced[0].first.rfind(path_to_utf8(file) + ".", 0), 0u);
  EXPECT_EQ(calls.replaced[0].second, path_to_utf8(file));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
  auto read = read_state_file(file, 3);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "two");
}

TEST(StateFile, ReadFailuresSayWhatHappened) {
  testing::TempFolder temp;
  auto missing = read_state_file(temp / "none.json", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  temp.file("big.json", 11);
  auto big = read_state_file(temp / "big.json", 10);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::other);
  EXPECT_EQ(big.error().message, "file larger than 10 bytes");
  temp.folder("folder.json");
  EXPECT_FALSE(read_state_file(temp / "folder.json", 10));
}

TEST(StateFile, ADamagedFileIsSetAsideUnderItsBadName) {
  testing::TempFolder temp;
  const fs::path file = temp.file("j.json", 3);
  ASSERT_TRUE(set_aside_bad(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(content_of(temp / "j.json.bad"), "xxx");
  EXPECT_FALSE(set_aside_bad(file)) << "nothing left to set aside";
}

TEST(StateFile, AWriteThatCannotCreateItsFolderFails) {
  testing::TempFolder temp;
  temp.file("blocker", 1);
  EXPECT_FALSE(write_state_file(temp / "blocker/state.json", "x"));
}

}  // namespace
}  // namespace norvel::platform
