// The Trash rule over a freedesktop Trash: one item per trashed entry with its record, orphans
// as items of their own, removed or kept together, and the folder sizes cache kept true.
#include "cleanup/trash_entries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup_testing::TempHome;
using cleanup_testing::trash_record;
using cleanup_testing::trashed_file;

// Builds a Trash on disk with four whole entries and two orphan halves, then checks what the
// trash.user rule lists and what cleaning leaves behind. SetUp fills the tree before each test,
// and both scanning and cleaning work on those real files through the same env_ and rules_. The
// expected byte counts add each record's size on disk to the sizes written in SetUp, so a change
// to the tree there also changes the numbers in the tests.
class TrashEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trash_ = home_ / ".local/share/Trash";
    // An entry is its file or folder with its record, named by the record's Path.
    trashed_file(home_, ".local/share/Trash", "boda (1).mkv", 7860, "/home/u/V%C3%ADdeos/boda%20(1).mkv");
    home_.file(".local/share/Trash/files/fotos/a.jpg", 3000);
    home_.file(".local/share/Trash/files/fotos/b.jpg", 4000);
    trash_record(trash_, "fotos", "/home/u/fotos");
    trashed_file(home_, ".local/share/Trash", "nota.txt", 500, "/home/u/nota.txt");
    // Halves without the other half.
    home_.file(".local/share/Trash/files/perdido.bin", 100);
    trash_record(trash_, "ya-no.txt", "/tmp/ya-no.txt");
    // Binary, so that a Windows build writes the Trash's own line ends.
    std::ofstream(trash_ / "directorysizes", std::ios::binary) << "7000 1700000000 fotos\n9 1700000000 otra%20carpeta\n";
    // An empty folder, so its item is worth its record alone. Its line in directorysizes spells
    // the space as %20, so the line goes with the folder only if the two spellings are matched.
    home_.folder(".local/share/Trash/files/otra carpeta");
    trash_record(trash_, "otra carpeta", "/home/u/otra%20carpeta");
  }

  // Measured on disk because a record's length varies with the path written in it.
  std::uint64_t record_size(const std::string& name) const {
    return fs::file_size(trash_ / "info" / (name + ".trashinfo"));
  }

  cleanup::RuleReport scan() {
    EventSink sink = [](Event) {};
    cleanup::ScanOptions options;
    options.only = std::vector<std::string>{"trash.user"};
    cleanup::ScanReport report = cleanup::scan(env_, rules_, options, sink);
    // The options name one rule, so its report comes first; at() throws if there is none, which
    // fails the test instead of reading past the end.
    return report.rules.at(0);
  }

  TempHome home_;
  fs::path trash_;
  // Initialised from home_, so it must stay declared after it.
  Env env_ = cleanup_testing::linux_env(home_.root());
  std::vector<cleanup::Rule> rules_ = cleanup::builtin();
};

TEST_F(TrashEntriesTest, OneItemPerTrashedEntryNamedByItsOriginalName) {
  cleanup::RuleReport rule = scan();
  struct Row {
    std::string name;
    std::optional<cleanup::TrashKind> kind;
    std::string path;
    std::uint64_t bytes;
    std::uint64_t files;
  };
  std::vector<Row> rows;
  for (const cleanup::Item& item : rule.items) rows.push_back({item.name, item.trash, item.path, item.bytes, item.files});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  using cleanup::TrashKind;
  // In name order, to match the sort above. For fotos the bytes are 3000 + 4000 plus the record,
  // and the files are two pictures and the record, 3. Folders are not counted, so otra carpeta has
  // 1.
  const std::vector<Row> expected = {
      {"boda (1).mkv", TrashKind::entry, home_.text(".local/share/Trash/files/boda (1).mkv"), 7860 + record_size("boda (1).mkv"), 2},
      {"fotos", TrashKind::entry, home_.text(".local/share/Trash/files/fotos"), 7000 + record_size("fotos"), 3},
      {"nota.txt", TrashKind::entry, home_.text(".local/share/Trash/files/nota.txt"), 500 + record_size("nota.txt"), 2},
      {"otra carpeta", TrashKind::entry, home_.text(".local/share/Trash/files/otra carpeta"), record_size("otra carpeta"), 1},
      {"perdido.bin", TrashKind::orphan_file, home_.text(".local/share/Trash/files/perdido.bin"), 100, 1},
      {"ya-no.txt", TrashKind::orphan_info, home_.text(".local/share/Trash/info/ya-no.txt.trashinfo"), record_size("ya-no.txt"), 1},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name) << i;
    EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
    EXPECT_EQ(rows[i].path, expected[i].path) << i;
    EXPECT_EQ(rows[i].bytes, expected[i].bytes) << i;
    EXPECT_EQ(rows[i].files, expected[i].files) << i;
  }
  EXPECT_EQ(rule.item_count, 6u);
}

TEST_F(TrashEntriesTest, AnUntickedEntryKeepsItsRecordAndTheRestGoesWithTheirs) {
  cleanup::RuleReport rule = scan();
  cleanup::CleanRequest request;
  request.rule_ids = {"trash.user"};
  const std::string kept = home_.text(".local/share/Trash/files/boda (1).mkv");
  request.exclude = {kept};
  // The sum the scan showed for everything but the kept entry, records included; cleaning must
  // report the same figure as freed.
  std::uint64_t shown = 0;
  for (const cleanup::Item& item : rule.items) {
    if (item.path != kept) shown += item.bytes;
  }
  std::atomic<bool> never{false};
  EventSink sink = [](Event) {};
  cleanup::CleanReport report = cleanup::clean_cancellable(env_, rules_, request, never, sink);
  // Counts items, not files: five of the six items go, though fotos with its record is already
  // three files.
  EXPECT_EQ(report.removed, 5u);
  EXPECT_EQ(report.freed_bytes, shown);
  EXPECT_TRUE(report.failures.empty());

  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(trash_)) left.push_back(fs::relative(entry.path(), trash_).generic_string());
  std::sort(left.begin(), left.end());
  // Both folders and the directorysizes file outlive their contents; the sizes file is emptied,
  // not deleted.
  EXPECT_EQ(left, (std::vector<std::string>{"directorysizes", "files", "files/boda (1).mkv", "info",
                                            "info/boda (1).mkv.trashinfo"}));
  // The folder sizes name no folder that went.
  std::stringstream sizes;
  sizes << std::ifstream(trash_ / "directorysizes").rdbuf();
  EXPECT_EQ(sizes.str(), "");
}

TEST_F(TrashEntriesTest, AnEntryThatCannotGoKeepsItsRecord) {
  cleanup_testing::RemovalFake fake;
  platform::ScopedOs use(fake);
  // Only one of the two pictures is refused, so the folder is left half removed: a.jpg goes, b.jpg
  // stays, and the single failure names the whole entry instead of the picture.
  fake.remove_errors[home_.text(".local/share/Trash/files/fotos/b.jpg")] = platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  cleanup::CleanRequest request;
  request.rule_ids = {"trash.user"};
  std::atomic<bool> never{false};
  EventSink sink = [](Event) {};
  cleanup::CleanReport report = cleanup::clean_cancellable(env_, rules_, request, never, sink);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, home_.text(".local/share/Trash/files/fotos"));
  EXPECT_TRUE(fs::exists(trash_ / "files/fotos/b.jpg"));
  EXPECT_FALSE(fs::exists(trash_ / "files/fotos/a.jpg"));
  EXPECT_TRUE(fs::exists(trash_ / "info/fotos.trashinfo"));
  EXPECT_FALSE(fs::exists(trash_ / "info/nota.txt.trashinfo"));
  std::stringstream sizes;
  sizes << std::ifstream(trash_ / "directorysizes").rdbuf();
  // The line of the folder that stays is kept as written, while the line of otra carpeta, which
  // went, is dropped.
  EXPECT_EQ(sizes.str(), "7000 1700000000 fotos\n");
}

}  // namespace
}  // namespace norvel
