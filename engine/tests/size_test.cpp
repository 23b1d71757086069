/*
 * Checks the byte total, file count, folder flag and modification time that measure() reports for
 * a path. The trees are real ones, built in a temporary folder that each test gets afresh. Where a
 * test needs a junction or an unreadable entry, it first builds the real files, then registers
 * their full paths in a fake system layer and puts that layer in force before measuring. The
 * expected totals follow one rule: folders add nothing themselves, and a link counts as one file
 * without being entered.
 */
#include "size.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fake.h"
#include "portable.h"
#include "temp_folder.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

class MeasureTest : public ::testing::Test {
 protected:
  testing::TempFolder temp;
};

// In the deep tree 5 + 7 + 0 gives 12 bytes in three files: the empty file adds to the count but
// not to the size. Subfolders, empty or not, add to neither.
TEST_F(MeasureTest, FoldersCountOnlyWhatIsNotAFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> files;
    std::vector<std::string> folders;
    std::uint64_t bytes;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"empty folder", {}, {}, 0, 0},
      {"two files and an empty subfolder", {{"a", 10}, {"b", 20}}, {"sub"}, 30, 2},
      {"deep tree", {{"x/y/z/f", 5}, {"x/g", 7}, {"h", 0}}, {"x/y/empty"}, 12, 3},
  };
  for (const auto& c : cases) {
    // Each case builds under a folder named after it, so the trees do not mix within the shared
    // temporary folder.
    const fs::path root = temp.folder(c.name);
    for (const auto& [name, size] : c.files) temp.file(std::string(c.name) + "/" + name, size);
    for (const auto& name : c.folders) temp.folder(std::string(c.name) + "/" + name);
    const Measure m = measure(root);
    EXPECT_EQ(m.bytes, c.bytes) << c.name;
    EXPECT_EQ(m.files, c.count) << c.name;
    EXPECT_TRUE(m.is_dir) << c.name;
    EXPECT_TRUE(m.modified.has_value()) << c.name;
  }
}

TEST_F(MeasureTest, AFileIsItsOwnSizeWithItsLastWriteTime) {
  const fs::path file = temp.file("f.bin", 1234);
  // The two times differ on purpose: the result must match the first, so picking up the other one
  // would show.
  ASSERT_TRUE(testing::set_file_times(file, 1600000000, 1700000000));
  const Measure m = measure(file);
  EXPECT_EQ(m.bytes, 1234u);
  EXPECT_EQ(m.files, 1u);
  EXPECT_FALSE(m.is_dir);
  ASSERT_TRUE(m.modified.has_value());
  EXPECT_EQ(platform::unix_seconds(m.modified), 1600000000u);
}

// The target holds 10000 bytes in two files, so following the link would show in both the size and
// the count.
TEST_F(MeasureTest, LinksAreNeverFollowed) {
  NORVEL_NEEDS_SYMLINKS();
  temp.file("big/a", 5000);
  temp.file("big/b", 5000);
  const fs::path link = temp / "link";
  fs::create_directory_symlink(temp / "big", link);
  const Measure m = measure(link);
  EXPECT_EQ(m.files, 1u);
  EXPECT_FALSE(m.is_dir);
  EXPECT_EQ(m.bytes, (temp / "big").string().size());  // a symbolic link's own size: its target text

  // Inside a measured folder a link to a folder is one file of its own size, not entered.
  temp.file("holder/f", 3);
  fs::create_directory_symlink(temp / "big", temp / "holder/l");
  const Measure holder = measure(temp / "holder");
  EXPECT_EQ(holder.files, 2u);
  // 3 bytes come from `f`, and the rest is the length of the link's target path.
  EXPECT_EQ(holder.bytes, 3u + (temp / "big").string().size());
}

// The fake marks an ordinary folder as a link, so the test needs no real junction. The folder has
// to be treated the same way when it is measured directly and when it is met inside `tree`.
TEST_F(MeasureTest, AJunctionIsOneFileOfItsOwnSize) {
  temp.file("tree/j/inside", 100);
  platform::FakeOs fake;
  fake.links.insert((temp / "tree/j").string());
  platform::ScopedOs use(fake);
  const Measure junction = measure(temp / "tree/j");
  EXPECT_FALSE(junction.is_dir);
  EXPECT_EQ(junction.files, 1u);
  const Measure tree = measure(temp / "tree");
  EXPECT_EQ(tree.files, 1u);
  EXPECT_EQ(tree.bytes, junction.bytes);  // the folder's own record size, 100 bytes inside not counted
}

// The 10 bytes exist once on disk, but both names are counted, which gives 20 bytes and two files.
TEST_F(MeasureTest, HardLinksCountOncePerName) {
  const fs::path a = temp.file("h/a", 10);
  fs::create_hard_link(a, temp / "h/b");
  EXPECT_EQ(measure(temp / "h").bytes, 20u);
  EXPECT_EQ(measure(temp / "h").files, 2u);
}

// A path that does not exist raises no error; the result equals a default-built Measure.
TEST_F(MeasureTest, AMissingPathIsTheEmptyMeasure) {
  EXPECT_EQ(measure(temp / "missing"), Measure{});
}

// An unreadable entry is skipped and the walk goes on. The listing of `locked` fails, so the 1000
// bytes inside are lost, and `odd` loses its 50 bytes and its place in the count because its
// information cannot be read. Just `ok` remains, with 4 bytes.
TEST_F(MeasureTest, UnreadablePartsAreLeftOut) {
  temp.file("t/ok", 4);
  temp.file("t/locked/secret", 1000);
  temp.file("t/odd", 50);
  platform::FakeOs fake;
  fake.listing_errors[(temp / "t/locked").string()] =
      platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  fake.file_info_errors[(temp / "t/odd").string()] =
      platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  platform::ScopedOs use(fake);
  const Measure m = measure(temp / "t");
  EXPECT_EQ(m.bytes, 4u);
  EXPECT_EQ(m.files, 1u);
  EXPECT_TRUE(m.is_dir);
}

}  // namespace
}  // namespace norvel
