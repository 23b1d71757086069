// The mount table's reader: lines of /proc/self/mountinfo as the kernel writes them, and the
// live table of this process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mounts.h"
#include "platform/platform.h"

namespace norvel::platform {
namespace {

// One row: the text of a table and the mounts it should give, in order. An empty list means that
// the text holds no usable line.
struct MountinfoCase {
  const char* what;
  std::string text;
  std::vector<MountedFileSystem> mounts;
};

// The number of optional fields varies, so the type cannot be found by counting from the left: it
// is the first field after the lone "-", while the mount point is the fifth of the line. Escapes
// are three octal digits: \040 is a space, \011 a tab and \134 a backslash, but \9 is no escape
// because 9 is not an octal digit.
const MountinfoCase kMountinfoCases[] = {
    {"a plain line", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n", {{"/", "ext4"}}},
    {"no optional fields", "46 28 0:41 / /tmp/m rw,relatime - tmpfs tmpfs rw,size=4096k\n", {{"/tmp/m", "tmpfs"}}},
    {"several optional fields", "50 22 0:45 / /media/ana/USB rw shared:7 master:3 - vfat /dev/sdb1 rw\n",
     {{"/media/ana/USB", "vfat"}}},
    {"blanks, tabs and backslashes written as octal escapes",
     "51 22 0:46 / /media/ana/Mi\\040disco\\011x\\134y rw - fuseblk /dev/sdc1 rw\n",
     {{"/media/ana/Mi disco\tx\\y", "fuseblk"}}},
    {"a backslash that starts no escape stays", "52 22 0:47 / /mnt/a\\9 rw - ext4 /dev/sdd1 rw\n",
     {{"/mnt/a\\9", "ext4"}}},
    {"a line without the separator is skipped, the next is read",
     "53 22 0:48 / /mnt/broken rw ext4 /dev/sde1\n54 22 0:49 / /mnt/b rw - xfs /dev/sdf1 rw",
     {{"/mnt/b", "xfs"}}},
    {"a line cut short is skipped", "55 22 0:50 /\n", {}},
    {"a line whose type is missing is skipped", "56 22 0:51 / /mnt/c rw -\n", {}},
    {"the table's order is kept",
     "1 0 0:1 / / rw - ext4 a rw\n2 1 0:2 / /proc rw - proc proc rw\n3 1 0:3 / /srv rw - btrfs b rw\n",
     {{"/", "ext4"}, {"/proc", "proc"}, {"/srv", "btrfs"}}},
    {"an empty table", "", {}},
};

class MountinfoTest : public ::testing::TestWithParam<MountinfoCase> {};

TEST_P(MountinfoTest, ReadsMountPointAndType) {
  const MountinfoCase& row = GetParam();
  SCOPED_TRACE(row.what);
  // Compares whole lists, so an extra, missing or reordered mount fails as well as a wrong one.
  EXPECT_EQ(parse_mountinfo(row.text), row.mounts);
}

INSTANTIATE_TEST_SUITE_P(Lines, MountinfoTest, ::testing::ValuesIn(kMountinfoCases));

TEST(LiveMounts, TheRootIsMountedOnLinux) {
  const std::vector<MountedFileSystem> mounts = live().mounted_file_systems();
  // The table is a Linux matter; the live face of another system must give an empty list.
  if constexpr (kSystem != Platform::linux) {
    EXPECT_TRUE(mounts.empty());
  } else {
    bool root = false;
    // The root may be listed more than once, so one entry for it with a type is enough.
    for (const MountedFileSystem& mount : mounts) root = root || (mount.mount_point == "/" && !mount.type.empty());
    EXPECT_TRUE(root);
  }
}

}  // namespace
}  // namespace norvel::platform
