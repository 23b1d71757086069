// The leftover search: which names are searched, which candidates are taken, and the shortened
// display name.
#include "apps/leftovers.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "portable.h"
#include "text.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> paths_of(const std::vector<Leftover>& found) {
  std::vector<std::string> paths;
  for (const auto& leftover : found) paths.push_back(leftover.path);
  return paths;
}

class LeftoverSearch : public ::testing::Test {
 protected:
  Env windows_env() const {
    return Env::make(Platform::windows, temp_.root(),
                     {{"APPDATA", path_text(temp_ / "Roaming")}, {"LOCALAPPDATA", path_text(temp_ / "Local")}});
  }
  testing::TempFolder temp_;
  platform::FakeOs os_;
  // Declared after os_, because members are built in order and destroyed in reverse: the guard
  // takes a live fake and is gone before the fake is.
  platform::ScopedOs use_{os_};
};

TEST_F(LeftoverSearch, NamesThatCouldOfferAWholeOrSharedFolderAreNeverSearched) {
  // Go, .hidden and Microsoft exist under Roaming, so an empty result for them is a refusal of the
  // name and not a failed look-up.
  temp_.folder("Roaming/Microsoft");
  temp_.folder("Roaming/Go");
  temp_.folder("Roaming/.hidden");
  temp_.folder("Local/Packages");
  struct Case {
    const char* why;
    std::string name;
  } cases[] = {
      {"two characters", "Go"},
      {"a separator", "Roaming/.."},
      {"a backslash", "a\\b"},
      {"a leading dot", ".hidden"},
      {"blanks only, which Windows strips to the folder itself", "   "},
      {"dots and blanks only", " . . "},
      {"a generic name", "Microsoft"},
      {"a generic name in another case", "pACKAGES"},
      {"a generic name once Windows drops its trailing dots", "Microsoft.."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(windows_leftovers(windows_env(), {c.name}).empty()) << c.why;
  }
}

TEST_F(LeftoverSearch, FilesAndFoldersUnderBothRootsApplicationDataFirst) {
  temp_.file("Roaming/Editor/a", 10);
  // Under the second root the match is a plain file, counted with its own 4 bytes; the folder
  // under Roaming counts what it holds, the 10 bytes of a.
  temp_.file("Local/Editor", 4);
  auto found = windows_leftovers(windows_env(), {"Editor"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, path_text(temp_ / "Roaming/Editor"));
  EXPECT_EQ(found[0].kind, "application_data");
  EXPECT_EQ(found[0].bytes, 10u);
  EXPECT_EQ(found[1].kind, "local_data");
  EXPECT_EQ(found[1].bytes, 4u);
  EXPECT_EQ(found[1].matched_by, "name");
}

TEST_F(LeftoverSearch, LinksAreNotLeftovers) {
  NORVEL_NEEDS_SYMLINKS();
  temp_.folder("target");
  fs::create_directories(temp_ / "Roaming");
  fs::create_directory_symlink(temp_ / "target", temp_ / "Roaming/Linked");
  temp_.folder("Roaming/Junction");
  // Junction is an ordinary folder on disk that the fake reports as a link. The entry is text, so
  // it has to be spelled as the search spells the path.
  os_.links.insert(path_text(temp_ / "Roaming/Junction"));
  EXPECT_TRUE(windows_leftovers(windows_env(), {"Linked", "Junction"}).empty());
}

TEST_F(LeftoverSearch, OnWindowsTwoNamesOfOneFolderGiveItOnceInTheFirstNamesCase) {
  temp_.folder("Roaming/Editor");
  auto found = windows_leftovers(windows_env(), {"Editor", "EDITOR"});
  // On Linux the second spelling names no folder; the point is the first one is kept.
  EXPECT_EQ(paths_of(found), std::vector<std::string>{path_text(temp_ / "Roaming/Editor")});
  const Env env = windows_env();
  // Both names lead to one path, so the candidate is kept once although it matched by name and by
  // app_id. With equal spelling this also holds on a case-sensitive file system.
  auto twice = named_leftovers(env, {{path_text(temp_ / "Roaming"), "application_data"}},
                               {{"Editor", "name"}, {"Editor", "app_id"}});
  EXPECT_EQ(twice.size(), 1u);
}

TEST_F(LeftoverSearch, WithoutTheVariablesThereAreNoRoots) {
  temp_.folder("Roaming/Editor");
  EXPECT_TRUE(windows_leftovers(Env::make(Platform::windows, temp_.root(), {}), {"Editor"}).empty());
}

TEST_F(LeftoverSearch, AVariableNamingOtherUsersProfilesIsNoRoot) {
  // APPDATA set to the folder of every profile: an app named like an account would otherwise offer
  // that user's whole profile.
  temp_.file("Users/bob/Documents/thesis.docx", 500);
  temp_.file("Local/bob/cache", 7);
  // Users is the parent of a home, which rules it out as a root even though it also lies inside
  // the home temp_.root(). Local lies inside that home too but is no home's parent, so bob is
  // still found there.
  os_.homes = {temp_ / "Users/bob", temp_.root()};
  const Env env = Env::make(Platform::windows, temp_.root(),
                            {{"APPDATA", path_text(temp_ / "Users")}, {"LOCALAPPDATA", path_text(temp_ / "Local")}});
  EXPECT_EQ(paths_of(windows_leftovers(env, {"bob"})), std::vector<std::string>{path_text(temp_ / "Local/bob")});
}

TEST_F(LeftoverSearch, AProtectedCandidateIsRefused) {
  temp_.folder("Desktop");
  const Env env = Env::make(Platform::linux, temp_.root(), {});
  // The root is the home folder itself and Desktop exists in it, so the empty list is a refusal
  // rather than a miss.
  EXPECT_TRUE(named_leftovers(env, {{path_text(temp_.root()), "data"}}, {{"Desktop", "name"}}).empty());
}

TEST(BaseDisplayName, CutsBeforeVersionWords) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {
      {"Photo Studio 12.0.3 (64-bit)", "Photo Studio"},
      {"7-Pack 23.01 (x64)", "7-Pack"},
      {"Tool 2024 Edition", "Tool 2024 Edition"},
      {"(Beta) Viewer", "(Beta)"},
      {"  Many    blanks   here ", "Many blanks here"},
      {"Single", "Single"},
      {"   ", ""},
      {"App 1.0", "App"},
  };
  // A later word of digits and dots ends the name, so 12.0.3 and what follows it go, while 2024
  // without a dot stays. A first word that starts with a digit is kept, as in 7-Pack. Runs of
  // blanks become one, and blanks alone give an empty name.
  for (const auto& c : cases) EXPECT_EQ(base_display_name(c.name), c.base) << c.name;
}

}  // namespace
}  // namespace norvel::apps
