// Where a move to the Trash may land: the Trash follows the data folder (XDG_DATA_HOME), and a data
// folder that is not the user's own never receives the user's files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "cleanup/clean.h"
#include "cleanup/cleanup_fixture.h"
#include "disk/trash.h"
#include "platform/fake.h"
#include "processes.h"
#include "recycle_bin.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::in_scratch_home;

// The uid of "nobody": an account other than the one running the tests.
constexpr std::uint32_t kOtherUser = 65534;

bool trash_holds_anything(const fs::path& data) {
  std::error_code error;
  const fs::path trash = data / "Trash";
  if (!fs::exists(trash, error)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(trash, error)) {
    if (entry.is_regular_file(error)) return true;
  }
  return false;
}

struct TrashPlaceCase {
  const char* what;
  // The data folder the Trash would use, below the test's folder unless absolute.
  std::string data;
  bool moves;
};

class TrashPlaceTest : public ::testing::TestWithParam<TrashPlaceCase> {};

TEST_P(TrashPlaceTest, ADataFolderNotTheUsersOwnTakesNothing) {
  const TrashPlaceCase& row = GetParam();
  SCOPED_TRACE(row.what);
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path victim = temp.file("home/models/weights.bin", 7);
  temp.folder("home/.local/share");
  temp.folder("other/ana/.local/share");
  const fs::path data = row.data.starts_with('/') ? fs::path(row.data) : temp / row.data;

  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::home] = home;
  fake.trash_folder = temp / "bin";
  fake.trash_data = {data};
  fake.homes = {home, temp / "other/ana"};
  fake.owners[path_text(temp / "other/ana")] = kOtherUser;
  fake.owners[path_text(temp / "other/ana/.local/share")] = kOtherUser;
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, home, {});

  auto moved = to_trash(env, victim);
  if (row.moves) {
    EXPECT_TRUE(moved.ok()) << moved.error();
    EXPECT_FALSE(fs::exists(victim));
    return;
  }
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "not moved: the Trash would be " + path_text(data / "Trash") +
                               ", in a folder that is not this user's own");
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fake.calls().trashed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, TrashPlaceTest,
    ::testing::Values(TrashPlaceCase{"the standard place", "home/.local/share", true},
                      TrashPlaceCase{"another account's data folder", "other/ana/.local/share", false},
                      TrashPlaceCase{"another account's home", "other/ana", false},
                      TrashPlaceCase{"a folder above an account's home", "other", false},
                      TrashPlaceCase{"a folder that is not there", "nowhere/share", false},
                      TrashPlaceCase{"a system folder", "/usr/share", false},
                      TrashPlaceCase{"the shared temporary folder", "/tmp", false}),
    [](const ::testing::TestParamInfo<TrashPlaceCase>& info) { return "Case" + std::to_string(info.index); });

// The real Trash of GIO, as root, with XDG_DATA_HOME in a folder that another user owns: the chosen
// file of the file tools and the item of a rule that moves to the Trash both fail with the
// refusal, stay where they were, and nothing lands in the other user's Trash.
TEST(TrashPlaceLive, AnotherUsersDataFolderReceivesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a folder owned by another user is made with chown";
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path chosen = temp.file("home/Informes/final.txt", 11);
  const fs::path model = temp.file("home/models/weights.bin", 13);
  const fs::path direct = temp.file("home/otro.bin", 5);
  const fs::path other_home = temp.folder("other");
  const fs::path other_data = temp.folder("other/.local/share");
  for (const fs::path& folder : {other_home, other_home / ".local", other_data}) {
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0) << path_text(folder);
  }

  // The moves run in a child process whose home is the temporary folder (in_scratch_home), so the
  // real Trash is never touched.
  const int status = in_scratch_home(home, other_data, [&] {
    const Env env = Env::from_system();
    const std::string refusal = "not moved: the Trash would be " + path_text(other_data / "Trash");
    int failed = 0;

    auto moved = to_trash(env, direct);
    if (moved.ok() || !moved.error().starts_with(refusal)) failed |= 1;

    EventSink ignore = [](Event) {};
    disk::TrashReport files = disk::trash_files(env, {path_text(chosen)}, ignore);
    if (!files.removed.empty() || files.failures.size() != 1 || !files.failures[0].error.starts_with(refusal) ||
        files.moved_bytes != 0) {
      failed |= 2;
    }

    cleanup::Rule rule = cleanup_testing::make_rule("models", {path_text(home / "models/*")}, cleanup::Mode::item);
    rule.disposal = cleanup::Disposal::trash;
    std::atomic<bool> never{false};
    cleanup::CleanReport cleaned =
        cleanup::clean_cancellable(env, {rule}, cleanup::CleanRequest{{"models"}, {}}, never, ignore);
    if (cleaned.removed != 0 || cleaned.freed_bytes != 0 || cleaned.failures.size() != 1 ||
        !cleaned.failures[0].error.starts_with(refusal)) {
      failed |= 4;
    }
    return failed;
  });
  EXPECT_EQ(status, 0) << "1: to_trash moved, 2: trash_files moved, 4: the clean moved";
  EXPECT_TRUE(fs::exists(direct));
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_TRUE(fs::exists(model));
  EXPECT_EQ(fs::file_size(model), 13u);
  EXPECT_FALSE(trash_holds_anything(other_data));
}

}  // namespace
}  // namespace norvel
