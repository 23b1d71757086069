// The Trashes of the user's mounted disks: which of the places the freedesktop Trash names for a
// mount are taken, and the Trash rule over them with the same entries, records and folder sizes
// as over the home Trash.
#ifndef _WIN32  // the disks' Trashes are a freedesktop matter, with numeric user ids

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup/trash_entries.h"
#include "cleanup_fixture.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup_testing::TempHome;
using cleanup_testing::trash_record;
using cleanup_testing::trashed_file;

// The fake's user.
constexpr std::uint32_t kTrashUser = 501;
// The owner the fake reports for disk/.Trash-502, so that folder belongs to someone other than the
// fake's user.
constexpr std::uint32_t kOtherTrashUser = 502;

// Mode 01777 is the sticky bit plus full access for everyone. ASSERT_EQ only leaves this helper,
// so after a failed chmod the calling test still runs on, already marked as failed.
void make_sticky(const fs::path& folder) { ASSERT_EQ(::chmod(folder.c_str(), 01777), 0) << folder; }

struct MountedTrashCase {
  const char* what;
  std::string type;                       // the mount's file system type
  // Runs once "disk" exists and before the search, so it may fill the mount point and also make
  // folders beside it for links to point at.
  std::function<void(const TempHome&)> build;  // below the mount point "disk"
  // The order counts: the test compares the list as it was found, without sorting.
  std::vector<std::string> trashes;       // expected, below "disk"
};

// The rows are built on the first call, so their number is there whenever googletest works out the
// parameter range, whatever the order of static initialisation.
const std::vector<MountedTrashCase>& mounted_trash_cases() {
  static const std::vector<MountedTrashCase> cases = {
      {"the user's own .Trash-UID", "ext4", [](const TempHome& h) { h.folder("disk/.Trash-501/files"); },
       {".Trash-501"}},
      {"another user's .Trash-UID is not taken", "ext4", [](const TempHome& h) { h.folder("disk/.Trash-502/files"); },
       {}},
      {"a sticky .Trash with the user's folder, then .Trash-UID", "vfat",
       [](const TempHome& h) {
         // Made before .Trash/501 but expected after it, which shows that the result follows the
         // order of preference and not that of creation.
         h.folder("disk/.Trash-501");
         h.folder("disk/.Trash/501/files");
         make_sticky(h / "disk/.Trash");
       },
       {".Trash/501", ".Trash-501"}},
      {"a .Trash without the sticky bit is not used", "ext4", [](const TempHome& h) { h.folder("disk/.Trash/501/files"); },
       {}},
      {"a .Trash that is a link to a sticky folder is not used", "ext4",
       [](const TempHome& h) {
         h.folder("elsewhere/501/files");
         // The link's target is sticky and holds 501/files, so the link itself is the only reason
         // left to refuse this .Trash.
         make_sticky(h / "elsewhere");
         h.link("disk/.Trash", h / "elsewhere");
       },
       {}},
      {"a user's folder in .Trash that is a link is not used", "ext4",
       [](const TempHome& h) {
         h.folder("elsewhere/files");
         h.folder("disk/.Trash");
         // Here .Trash is a real folder with the sticky bit, so the refusal can only come from the
         // link at 501.
         make_sticky(h / "disk/.Trash");
         h.link("disk/.Trash/501", h / "elsewhere");
       },
       {}},
      {"a .Trash-UID that is a link is not used", "ext4",
       [](const TempHome& h) {
         h.folder("elsewhere/files");
         h.link("disk/.Trash-501", h / "elsewhere");
       },
       {}},
      {"a file named .Trash-UID is no Trash", "ext4", [](const TempHome& h) { h.file("disk/.Trash-501", 3); }, {}},
      {"a local disk through FUSE (fuseblk) is looked at", "fuseblk",
       [](const TempHome& h) { h.folder("disk/.Trash-501/files"); }, {".Trash-501"}},
      {"a network share is not looked at", "nfs4", [](const TempHome& h) { h.folder("disk/.Trash-501/files"); }, {}},
      {"a FUSE share is not looked at", "fuse.sshfs", [](const TempHome& h) { h.folder("disk/.Trash-501/files"); }, {}},
      {"the kernel's own file systems are not looked at", "proc",
       [](const TempHome& h) { h.folder("disk/.Trash-501/files"); }, {}},
  };
  return cases;
}

// The parameter is an index into the rows; the trace set in the test body gives a failure the
// row's readable name.
class MountedTrashesTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MountedTrashesTest, TakesThePlacesTheTrashNamesForTheUser) {
  NORVEL_NEEDS_SYMLINKS();
  const MountedTrashCase& row = mounted_trash_cases()[GetParam()];
  SCOPED_TRACE(row.what);
  TempHome home;
  home.folder("disk");
  row.build(home);
  platform::FakeOs fake;
  fake.uid = kTrashUser;
  // Set for every row but of effect only in the one that creates .Trash-502; elsewhere the path
  // does not exist.
  fake.owners[path_text(home / "disk/.Trash-502")] = kOtherTrashUser;
  platform::ScopedOs use(fake);
  Env env = cleanup_testing::linux_env(home.root());
  env.mounts = {{home / "disk", row.type}};
  std::vector<std::string> found;
  // Paths are cut down to what lies below the mount point, so the rows need not know the temporary
  // folder.
  for (const fs::path& trash : cleanup::mounted_trashes(env)) found.push_back(fs::relative(trash, home / "disk").string());
  EXPECT_EQ(found, row.trashes);
}

// The range ends at the number of rows, so a row added to the table is run without a change here.
INSTANTIATE_TEST_SUITE_P(Places, MountedTrashesTest, ::testing::Range<std::size_t>(0, mounted_trash_cases().size()));

// The same folder is reachable as disk/.Trash-501 and, through the link, as bound/.Trash-501; the
// path below the mount listed first is the one kept. The fake's user is left at its default, which
// the expected name needs to be 501.
TEST(MountedTrashes, OneTrashReachedThroughTwoMountsIsNamedOnce) {
  NORVEL_NEEDS_SYMLINKS();
  TempHome home;
  home.folder("disk/.Trash-501/files");
  home.link("bound", home / "disk");
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  Env env = cleanup_testing::linux_env(home.root());
  // The third mount point does not exist: it adds nothing to the list and does not spoil the other
  // two.
  env.mounts = {{home / "disk", "ext4"}, {home / "bound", "ext4"}, {home / "missing", "ext4"}};
  EXPECT_EQ(cleanup::mounted_trashes(env), std::vector<fs::path>{home / "disk/.Trash-501"});
}

TEST(MountedTrashes, NoneWithoutNumericUserIds) {
  TempHome home;
  home.folder("disk/.Trash-501/files");
  platform::FakeOs fake;
  // Without a user id there is no .Trash-UID name to look for, so even a folder that would fit
  // user 501 stays out.
  fake.uid = std::nullopt;
  platform::ScopedOs use(fake);
  Env env = cleanup_testing::linux_env(home.root());
  env.mounts = {{home / "disk", "ext4"}};
  EXPECT_TRUE(cleanup::mounted_trashes(env).empty());
}

// The Trash rule over a disk's Trash: what the home Trash gets, on that disk.
class MountedTrashRuleTest : public ::testing::Test {
 protected:
  // Builds one case of each kind on the disk: a file with its record (foto.jpg), a folder with its
  // record (viaje), a file without a record (suelto.bin) and a record without a file
  // (perdido.txt). With casa.txt in the home Trash that makes five items.
  void SetUp() override {
    platform_.emplace(fake_);
    trash_ = home_ / "disk/.Trash-501";
    trashed_file(home_, "disk/.Trash-501", "foto.jpg", 300, "fotos/foto.jpg");
    home_.file("disk/.Trash-501/files/viaje/a.jpg", 1000);
    trash_record(trash_, "viaje", "viaje");
    home_.file("disk/.Trash-501/files/suelto.bin", 40);
    trash_record(trash_, "perdido.txt", "perdido.txt");
    // Only the folder viaje has a line here, its 1000 being the size of a.jpg; the emptying test
    // checks that the line goes when the folder does.
    std::ofstream(trash_ / "directorysizes") << "1000 1700000000 viaje\n";
    trashed_file(home_, ".local/share/Trash", "casa.txt", 7, "/home/u/casa.txt");
    env_.mounts = {{home_ / "disk", "ext4"}};
  }

  cleanup::RuleReport scan() {
    EventSink sink = [](Event) {};
    cleanup::ScanOptions options;
    // With a single rule asked for, the report at index 0 is that of the Trash; at() throws should
    // there be none.
    options.only = std::vector<std::string>{"trash.user"};
    return cleanup::scan(env_, rules_, options, sink).rules.at(0);
  }

  TempHome home_;
  platform::FakeOs fake_;
  // Filled in SetUp. Being declared after fake_, it is destroyed first, while the fake still
  // exists.
  std::optional<platform::ScopedOs> platform_;
  fs::path trash_;
  // Built from home_.root(), so it has to stay below home_ in the declaration order.
  Env env_ = cleanup_testing::linux_env(home_.root());
  std::vector<cleanup::Rule> rules_ = cleanup::builtin();
};

TEST_F(MountedTrashRuleTest, TheDisksEntriesAreItemsBesideThoseOfTheHomeTrash) {
  cleanup::RuleReport rule = scan();
  std::vector<std::string> rows;
  // Each row reads name|kind|path|files. An entry counts its record too: foto.jpg is 1 + 1 = 2,
  // and viaje is a.jpg plus the record, also 2, as the folder itself is not counted. Orphans have
  // one half only and count 1.
  for (const cleanup::Item& item : rule.items) {
    rows.push_back(item.name + "|" + std::string(json::text(*item.trash)) + "|" +
                   fs::relative(text_path(item.path), home_.root()).string() + "|" + std::to_string(item.files));
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "casa.txt|entry|.local/share/Trash/files/casa.txt|2",
                      "foto.jpg|entry|disk/.Trash-501/files/foto.jpg|2",
                      "perdido.txt|orphan_info|disk/.Trash-501/info/perdido.txt.trashinfo|1",
                      "suelto.bin|orphan_file|disk/.Trash-501/files/suelto.bin|1",
                      "viaje|entry|disk/.Trash-501/files/viaje|2",
                  }));
}

TEST_F(MountedTrashRuleTest, ASnapshotWithoutMountsKeepsToTheHomeTrash) {
  env_.mounts.clear();
  cleanup::RuleReport rule = scan();
  // Stops here on any other count, since the next line reads the first item.
  ASSERT_EQ(rule.items.size(), 1u);
  EXPECT_EQ(rule.items[0].name, "casa.txt");
}

TEST_F(MountedTrashRuleTest, EmptyingTakesEachEntryWithItsRecordAndKeepsTheFolderSizesTrue) {
  cleanup::CleanRequest request;
  request.rule_ids = {"trash.user"};
  // Names only the file, yet its record has to survive as well, or the kept entry would turn into
  // an orphan.
  request.exclude = {home_.text("disk/.Trash-501/files/foto.jpg")};
  std::atomic<bool> never{false};
  EventSink sink = [](Event) {};
  cleanup::CleanReport report = cleanup::clean_cancellable(env_, rules_, request, never, sink);
  EXPECT_TRUE(report.failures.empty());
  // Five items less the excluded foto.jpg: viaje, suelto.bin, perdido.txt and casa.txt. An entry
  // and its record count as one.
  EXPECT_EQ(report.removed, 4u);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(trash_)) left.push_back(fs::relative(entry.path(), trash_).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"directorysizes", "files", "files/foto.jpg", "info",
                                            "info/foto.jpg.trashinfo"}));
  // The line of viaje has gone with the folder. The file itself stays, empty, because the
  // remaining foto.jpg is no folder and never had a line.
  std::ifstream sizes(trash_ / "directorysizes");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sizes), {}), "");
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Trash/files/casa.txt"));
}

}  // namespace
}  // namespace norvel

#endif  // !_WIN32
