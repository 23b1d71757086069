// The candidate walk, folder tests and file kinds.
#include "disk/walk.h"

#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk_tree.h"
#include "platform/fake.h"
#include "platform/walk.h"
#include "portable.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// Keeps the order of the candidates, so callers can check the order of the walk as well as its
// content. generic_string gives forward slashes on Windows too, which lets one expected list serve
// both systems.
std::vector<std::string> relative_paths(const std::vector<Candidate>& candidates, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& candidate : candidates) out.push_back(fs::relative(candidate.path, root).generic_string());
  return out;
}

// The home tree that shows every rule of the walk at once.
struct WalkTree {
  // Declared before env, whose initialiser reads tree.root().
  TempTree tree;
  Env env;
  // The sizes are chosen for a walk with a minimum of 100: exact.bin sits on the limit and
  // short.bin one byte below it. The files in places that are not entered are 500 bytes, so only
  // the folder rule can keep them out.
  WalkTree() : env(Env::make(Platform::linux, tree.root(), {})) {
    tree.file("exact.bin", 100);
    tree.file("short.bin", 99);                 // counted, not listed
    tree.file(".profile", 5000);                // hidden: counted, not listed
    tree.file(".git/objects/pack.bin", 500);    // hidden folder: not entered
    tree.file("venv/pyvenv.cfg", 10);           // python environment: not entered
    tree.file("venv/lib/big.bin", 500);
    tree.file("Report.pages/a.bin", 1000);      // document package: one candidate of 3000
    tree.file("Report.pages/b/c.bin", 2000);
    tree.file(".Secret.pages/x.bin", 700);      // packages come before the hidden-folder rule
    tree.file("Photos.photoslibrary/p.bin", 500);
    tree.file("node_modules/m.bin", 500);
    // The name test is case-sensitive (on Windows the two names are one folder).
    if (!platform::kWindowsPaths) tree.file("Node_Modules/n.bin", 500);
    tree.file("Tool.APP/t.bin", 500);           // the extension test is not
    tree.file("Library/l.bin", 500);            // home's Library
    tree.file("work/Library/w.bin", 500);       // any other Library is walked
    tree.file("work/AppData/a.bin", 500);
    tree.file("AppData/x.bin", 500);            // only excluded on windows
    if (testing::kMakesSymlinks) {  // links are never listed nor entered
      fs::create_symlink(tree / "exact.bin", tree / "link-file.bin");
      fs::create_symlink(tree / "work", tree / "link-folder");
    }
  }
};

// Listing and counting are checked apart, because a file can be counted without being listed:
// short.bin is too small and .profile is hidden, yet both are in the count.
TEST(WalkCandidates, AppliesEveryRuleOfTheWalk) {
  WalkTree home;
  std::atomic<bool> cancel{false};
  Progress progress;
  // The limit of 100 is inclusive, as exact.bin with 100 bytes is listed. The true asks for
  // document packages as candidates.
  auto found = walk_candidates(home.env, {home.tree.root()}, 100, true, cancel, progress);
  auto listed = relative_paths(found, home.tree.root());
  // Compared as a set, since entries of one folder come in whatever order the system lists them.
  std::set<std::string> listed_set(listed.begin(), listed.end());
  std::set<std::string> expected{"exact.bin",          "Report.pages",       ".Secret.pages", "work/Library/w.bin",
                                  "work/AppData/a.bin", "AppData/x.bin"};
  if (!platform::kWindowsPaths) expected.insert("Node_Modules/n.bin");
  EXPECT_EQ(listed_set, expected);
  // Counted: exact, short, .profile, Node_Modules/n, work/Library/w, work/AppData/a, AppData/x.
  EXPECT_EQ(progress.done(), platform::kWindowsPaths ? 6u : 7u);
  // Both packages end in ".pages" in lower case, so this plain comparison is enough to separate
  // them from the files.
  for (const auto& candidate : found)
    EXPECT_EQ(candidate.is_package, candidate.path.extension() == ".pages") << candidate.path;
}

// The package counts by the sum of the files at every level inside it: 1000000 + 2000000 =
// 3000000. The files within never appear as candidates of their own.
TEST(WalkCandidates, PackageIsOneCandidateWithItsMeasuredTotal) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("Report.pages/a.bin", 1000000);
  tree.file("Report.pages/b/c.bin", 2000000);
  std::atomic<bool> cancel{false};
  Progress with;
  auto found = walk_candidates(env, {tree.root()}, 1, true, cancel, with);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].is_package);
  EXPECT_EQ(found[0].bytes, 3000000u);
  // A package has a modified time but neither an access time nor an identity, so code that uses
  // candidates must cope with both being empty.
  EXPECT_FALSE(found[0].accessed.has_value());
  EXPECT_TRUE(found[0].modified.has_value());
  EXPECT_FALSE(found[0].file_id.has_value());
  EXPECT_EQ(with.done(), 0u);  // a package adds nothing to the count

  Progress without;
  // With packages turned off the folder is still not walked as an ordinary one. Otherwise a.bin,
  // far above the minimum of 1, would be listed and counted.
  EXPECT_TRUE(walk_candidates(env, {tree.root()}, 1, false, cancel, without).empty());
  EXPECT_EQ(without.done(), 0u);
}

// The roots are given as two, then one, and stay in that order. Within one, top.bin comes before
// a/deep.bin although "a" sorts before "top": a folder's own files are finished before its
// subfolders.
TEST(WalkCandidates, OwnFilesComeBeforeEverythingBelowAndRootsKeepTheirOrder) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("one/a/deep.bin", 10);
  tree.file("one/top.bin", 10);
  tree.file("two/x.bin", 10);
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree / "two", tree / "one"}, 1, false, cancel, progress);
  EXPECT_EQ(relative_paths(found, tree.root()), (std::vector<std::string>{"two/x.bin", "one/top.bin", "one/a/deep.bin"}));
  // (device, inode) on Linux, (volume serial, file id) on Windows: from the listing on both.
  EXPECT_TRUE(found[0].file_id.has_value());
  EXPECT_TRUE(found[0].modified && found[0].accessed);
}

// Two names of one file give two candidates with equal identities, so whoever adds up sizes can
// recognise that the bytes exist once.
TEST(WalkCandidates, HardLinksShareTheirIdentity) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("a.bin", 10);
  fs::create_hard_link(tree / "a.bin", tree / "b.bin");
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree.root()}, 1, false, cancel, progress);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].file_id, found[1].file_id);
  // The platform reads the same identity for both names, and another for another file.
  tree.file("c.bin", 10);
  // c.bin was made after the walk, so found still holds the two links alone and c.bin serves only
  // to show a different identity.
  const auto a = platform::file_identity(tree / "a.bin");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(platform::file_identity(tree / "b.bin"), a);
  EXPECT_EQ(found[0].file_id, a);  // the listing's identity is the one the platform reads
  EXPECT_NE(platform::file_identity(tree / "c.bin"), a);
  // A missing file gives an empty result, not an error.
  EXPECT_EQ(platform::file_identity(tree / "gone.bin"), std::nullopt);
}

// Both calls walk the same tree and differ only in the platform of the Env. work/AppData is found
// both times, so the Windows rule concerns the AppData directly below home and not the name as
// such.
TEST(WalkCandidates, HomeAppDataIsExcludedOnWindowsOnly) {
  TempTree tree;
  tree.file("AppData/Local/x.bin", 10);
  tree.file("work/AppData/y.bin", 10);
  std::atomic<bool> cancel{false};
  Progress progress;
  auto windows = walk_candidates(Env::make(Platform::windows, tree.root(), {}), {tree.root()}, 1, false, cancel, progress);
  EXPECT_EQ(relative_paths(windows, tree.root()), (std::vector<std::string>{"work/AppData/y.bin"}));
  auto linux = walk_candidates(Env::make(Platform::linux, tree.root(), {}), {tree.root()}, 1, false, cancel, progress);
  EXPECT_EQ(linux.size(), 2u);
}

// Home is users/me while the walk starts at users. The Library rule must follow the home path, not
// the root: me/Library is left out and other/Library is walked.
TEST(WalkCandidates, HomeFolderRulesApplyWhenTheRootLiesAboveHome) {
  TempTree tree;
  tree.file("users/me/Library/l.bin", 10);
  tree.file("users/me/docs/d.bin", 10);
  tree.file("users/other/Library/o.bin", 10);
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(Env::make(Platform::linux, tree / "users/me", {}), {tree / "users"}, 1, false, cancel,
                               progress);
  auto listed = relative_paths(found, tree.root());
  // me and other are siblings and come in the system's order, so the list is sorted before the
  // comparison.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"users/me/docs/d.bin", "users/other/Library/o.bin"}));
}

// The name rules apply to folders met below a root, not to the root itself. This one is named
// node_modules and lies under a hidden folder, and still both its file and the one in sub are
// found.
TEST(WalkCandidates, RootsAreWalkedWhateverTheirName) {
  TempTree tree;
  tree.file(".hidden/node_modules/x.bin", 10);
  tree.file(".hidden/node_modules/sub/y.bin", 10);
  Env env = Env::make(Platform::linux, tree.root(), {});
  std::atomic<bool> cancel{false};
  Progress progress;
  EXPECT_EQ(walk_dir(env, tree / ".hidden/node_modules", 1, false, cancel, progress).size(), 2u);
  // Shared by the next two calls. Neither a missing root nor a root that is a file may give a
  // candidate or raise the count.
  Progress missing;
  EXPECT_TRUE(walk_dir(env, tree / "missing", 1, false, cancel, missing).empty());
  EXPECT_TRUE(walk_dir(env, tree / ".hidden/node_modules/x.bin", 1, false, cancel, missing).empty());
  EXPECT_EQ(missing.done(), 0u);
}

// The tree is full of files that would be listed, so the empty result comes from the flag alone,
// which is set before the walk starts.
TEST(WalkCandidates, CancelledBeforeTheCallFindsAndCountsNothing) {
  WalkTree home;
  std::atomic<bool> cancel{true};
  Progress progress;
  EXPECT_TRUE(walk_candidates(home.env, {home.tree.root()}, 1, true, cancel, progress).empty());
  EXPECT_EQ(progress.done(), 0u);
}

TEST(WalkCandidates, UnlistableSubfolderContributesNothing) {
  TempTree tree;
  tree.file("open/a.bin", 10);
  tree.file("locked/b.bin", 10);
  Env env = Env::make(Platform::linux, tree.root(), {});
  // The platform layer refuses to list the folder, decided by its own name, for as long as this
  // object lives. Permission bits would not do for a privileged user, who can list the folder
  // anyway.
  platform::ScopedRefusedFolders refuse([](const platform::NativeName& name) { return name == testing::native_name("locked"); });
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree.root()}, 1, false, cancel, progress);
  EXPECT_EQ(relative_paths(found, tree.root()), (std::vector<std::string>{"open/a.bin"}));
  // Only a.bin counts: the failure in one folder neither ends the walk of its sibling nor adds to
  // the number.
  EXPECT_EQ(progress.done(), 1u);
}

// The walk lists every level, however deep (the parallel part stops at kMaxWalkDepth, the rest
// goes on with few folders open).
TEST(WalkCandidates, FindsFilesAtAnyDepth) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  // chain gives back the path of its innermost folder relative to the tree, which is why the
  // expected paths below join it with the file name. This chain ends at the depth limit of the
  // parallel part; the next one is 520 levels deep.
  const std::string at_limit = tree.chain("a", platform::kMaxWalkDepth, "limit.bin");
  const std::string deep = tree.chain("b", 520, "deep.bin");
  // One more level below the deep chain, so the walk past the limit has to enter further folders
  // and not just list the last one.
  tree.file(deep + "/d1/side.bin", 10);
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree.root()}, 1, false, cancel, progress);
  std::vector<fs::path> paths;
  for (const Candidate& candidate : found) paths.push_back(candidate.path);
  std::sort(paths.begin(), paths.end());  // the root lists "a" and "b" in the system's order
  std::vector<fs::path> expected{tree / (at_limit + "/limit.bin"), tree / (deep + "/deep.bin"),
                                 tree / (deep + "/d1/side.bin")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  // One for each of the three files, so nothing is lost or counted twice where the two parts of
  // the walk meet.
  EXPECT_EQ(progress.done(), 3u);
}

// Only venv and broken exist on disk. The other cases are decided by the path and the Env alone,
// while the Python environment test has to look into the folder.
TEST(FolderTests, ExcludedFolders) {
  TempTree tree;
  tree.file("venv/pyvenv.cfg", 1);
  tree.folder("broken");
  // The link may be made although its target does not exist. Followed, it leads to no file, so the
  // folder is no Python environment. Where no links can be made the folder stays empty and the
  // expected answer is the same.
  if (testing::kMakesSymlinks) fs::create_symlink(tree / "nowhere", tree / "broken/pyvenv.cfg");
  Env linux = Env::make(Platform::linux, tree.root(), {});
  Env windows = Env::make(Platform::windows, tree.root(), {});
  struct Case {
    const char* what;
    fs::path dir;
    // A reference, so linux and windows are declared before the table and must outlive it.
    const Env& env;
    bool excluded;
  } cases[] = {
      {"hidden name", tree / ".git", linux, true},
      {"home Library", tree / "Library", linux, true},
      {"home Applications", tree / "Applications", linux, true},
      {"home go", tree / "go", linux, true},
      {"Library elsewhere", tree / "x/Library", linux, false},
      {"home AppData on linux", tree / "AppData", linux, false},
      {"home AppData on windows", tree / "AppData", windows, true},
      {"node_modules", tree / "x/node_modules", linux, true},
      {"Node_Modules", tree / "x/Node_Modules", linux, false},
      {"__pycache__", tree / "__pycache__", linux, true},
      {"bundle extension any case", tree / "Tool.APP", linux, true},
      {"photoslibrary", tree / "Photos.photoslibrary", linux, true},
      {"python environment", tree / "venv", linux, true},
      {"broken pyvenv.cfg link", tree / "broken", linux, false},
      {"ordinary", tree / "docs", linux, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_dir(c.env, c.dir), c.excluded) << c.what;
}

TEST(FileKinds, ByFinalExtension) {
  struct Case {
    const char* path;
    FileKind kind;
    const char* extension;
  } cases[] = {
      {"/h/PHOTO.JPG", FileKind::image, "jpg"},        {"/h/notes.md", FileKind::other, "md"},
      {"/h/README", FileKind::other, ""},              {"/h/.profile", FileKind::other, ""},
      {"/h/backup.tar.gz", FileKind::archive, "gz"},   {"/h/slides.key", FileKind::document, "key"},
      {"/h/song.band", FileKind::audio, "band"},       {"/h/Film.fcpbundle", FileKind::video, "fcpbundle"},
      {"/h/disk.qcow2", FileKind::disk_image, "qcow2"}, {"/h/setup.AppImage", FileKind::installer, "appimage"},
      {"/h/movie.mkv", FileKind::video, "mkv"},         {"/h/book.epub", FileKind::document, "epub"},
      {"/h/a.b/noext", FileKind::other, ""},           {"/h/trailing.", FileKind::other, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_of(c.path), c.kind) << c.path;
    EXPECT_EQ(extension(c.path), c.extension) << c.path;
  }
  // The extension is compared without regard to case. A photo library is no document package,
  // although the folder tests above exclude it from the walk as well.
  EXPECT_TRUE(is_doc_package("/h/Report.PAGES"));
  EXPECT_FALSE(is_doc_package("/h/Old.photoslibrary"));
  EXPECT_EQ(kind_name(FileKind::disk_image), "disk_image");
}

}  // namespace
}  // namespace norvel::disk
