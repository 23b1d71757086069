/*
 * Checks that to_trash hands a path to the platform layer and passes its failure text back, with
 * ScopedOs putting a FakeOs in place whose bin lies inside the test's own temporary folder.
 */
#include "recycle_bin.h"

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "temp_folder.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

TEST(ToTrash, MovesThePathThroughThePlatformLayer) {
  testing::TempFolder temp;
  const fs::path folder = temp.folder("cache");
  temp.file("cache/a", 3);
  platform::FakeOs fake;
  fake.trash_folder = temp / "bin";
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, temp.root(), {});
  ASSERT_TRUE(to_trash(env, folder).ok());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(fake.calls().trashed, std::vector<fs::path>{folder});
}

TEST(ToTrash, AFailureCarriesTheOperationsTextAndMovesNothing) {
  testing::TempFolder temp;
  const fs::path file = temp.file("held.log", 9);
  platform::FakeOs fake;
  fake.trash_folder = temp / "bin";
  // Keyed by the path's text, so only this file is refused; the code 5 comes back as the suffix in
  // the expected message.
  fake.trash_errors[file.string()] = platform::fake_error(platform::ErrorKind::other, "The Trash refused", 5);
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, temp.root(), {});
  auto moved = to_trash(env, file);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "The Trash refused (os error 5)");
  EXPECT_TRUE(fs::exists(file));

  // No error is set up for this path, so its wording is left open.
  auto missing = to_trash(env, temp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace norvel
