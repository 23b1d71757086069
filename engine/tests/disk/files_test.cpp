// The candidate walk, folder tests, file kinds, the large-files finder and moving to the Recycle Bin.
#include "disk/files.h"

#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk_tree.h"
#include "platform/fake.h"
#include "platform/walk.h"
#include "text.h"

namespace norvel::files {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// Keeps the order of the candidates, so a caller can check the walk's order directly or sort first
// when the order is not the point. fs::relative resolves links on both sides, so a temporary root
// reached through a link still gives short paths, and generic_string joins them with forward
// slashes on every platform.
std::vector<std::string> relative_paths(const std::vector<Candidate>& candidates, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& candidate : candidates) out.push_back(fs::relative(candidate.path, root).generic_string());
  return out;
}

// The home tree that shows every rule of the walk at once.
struct WalkTree {
  // Must stay declared before env: members are initialised in declaration order, and env is built
  // from tree.root().
  TempTree tree;
  Env env;
  WalkTree() : env(Env::make(Platform::linux, tree.root(), {})) {
    // Sits exactly on the 100-byte minimum that the first test passes, so its being listed shows
    // that the limit is inclusive; short.bin is one byte below it.
    tree.file("exact.bin", 100);
    tree.file("short.bin", 99);                 // counted, not listed
    tree.file(".profile", 5000);                // hidden: counted, not listed
    tree.file(".git/objects/pack.bin", 500);    // hidden folder: not entered
    tree.file("venv/pyvenv.cfg", 10);           // python environment: not entered
    // Large enough to be listed, so its absence from the result shows that the folder was skipped
    // and not that the file was too small.
    tree.file("venv/lib/big.bin", 500);
    tree.file("Report.pages/a.bin", 1000);      // document package: one candidate of 3000
    tree.file("Report.pages/b/c.bin", 2000);
    tree.file(".Secret.pages/x.bin", 700);      // packages come before the hidden-folder rule
    // A bundle that is not a document package: it is neither entered nor reported as one
    // candidate.
    tree.file("Photos.photoslibrary/p.bin", 500);
    tree.file("node_modules/m.bin", 500);
    tree.file("Node_Modules/n.bin", 500);       // the name test is case-sensitive
    tree.file("Tool.APP/t.bin", 500);           // the extension test is not
    tree.file("Library/l.bin", 500);            // home's Library
    tree.file("work/Library/w.bin", 500);       // any other Library is walked
    tree.file("work/AppData/a.bin", 500);
    tree.file("AppData/x.bin", 500);            // only excluded on windows
    // Neither link may be listed or counted. Following link-folder would reach w.bin and a.bin a
    // second time and push the count above 7.
    fs::create_symlink(tree / "exact.bin", tree / "link-file.bin");
    fs::create_symlink(tree / "work", tree / "link-folder");
  }
};

TEST(WalkCandidates, AppliesEveryRuleOfTheWalk) {
  WalkTree home;
  std::atomic<bool> cancel{false};
  Progress progress;
  // The minimum is 100 bytes, and the flag after it asks for document packages to be reported as
  // candidates.
  auto found = walk_candidates(home.env, {home.tree.root()}, 100, true, cancel, progress);
  auto listed = relative_paths(found, home.tree.root());
  // Compared as a set because the order in which sibling folders are visited is not part of this
  // test.
  std::set<std::string> listed_set(listed.begin(), listed.end());
  EXPECT_EQ(listed_set, (std::set<std::string>{"exact.bin", "Report.pages", ".Secret.pages", "Node_Modules/n.bin",
                                                "work/Library/w.bin", "work/AppData/a.bin", "AppData/x.bin"}));
  // Counted: exact, short, .profile, Node_Modules/n, work/Library/w, work/AppData/a, AppData/x.
  EXPECT_EQ(progress.done(), 7u);
  // The two .pages folders are the packages in this tree, so the flag has to be true for them and
  // false for each plain file.
  for (const auto& candidate : found)
    EXPECT_EQ(candidate.is_package, candidate.path.extension() == ".pages") << candidate.path;
}

// The total covers nested folders too: 1000000 in a.bin plus 2000000 in b/c.bin gives 3000000. The
// package is a folder, so it has no access time and no file identity, but it does keep a
// modification time.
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
  EXPECT_FALSE(found[0].accessed.has_value());
  EXPECT_TRUE(found[0].modified.has_value());
  EXPECT_FALSE(found[0].file_id.has_value());
  EXPECT_EQ(with.done(), 0u);  // a package adds nothing to the count

  // With packages switched off, the folder is not treated as an ordinary one either. Both inner
  // files exceed the 1-byte minimum, yet nothing is listed or counted.
  Progress without;
  EXPECT_TRUE(walk_candidates(env, {tree.root()}, 1, false, cancel, without).empty());
  EXPECT_EQ(without.done(), 0u);
}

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
  ASSERT_TRUE(found[0].file_id.has_value());  // (device, inode) on Linux
  EXPECT_TRUE(found[0].modified && found[0].accessed);
}

// The walk does not merge hard links: both names are returned as separate candidates, and the
// equal file_id is how a caller can tell that they are the same data.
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
}

// The platform stored in Env selects the rule, not the system the test runs on, so both cases can
// run on one machine. The rule is tied to the folder directly under home: work/AppData is walked
// even with the windows Env.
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

// Home is users/me while the walk starts one level higher at users. The home rules compare against
// the home path and not against the walk's root, so me/Library is skipped and other/Library is
// walked.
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
  // Sorted because the order of the sibling folders "me" and "other" is not fixed by this test.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"users/me/docs/d.bin", "users/other/Library/o.bin"}));
}

// The folder exclusions apply to what lies below a root, not to the root itself. This root is
// named node_modules and lies in a hidden folder, yet both x.bin and sub/y.bin are found.
TEST(WalkCandidates, RootsAreWalkedWhateverTheirName) {
  TempTree tree;
  tree.file(".hidden/node_modules/x.bin", 10);
  tree.file(".hidden/node_modules/sub/y.bin", 10);
  Env env = Env::make(Platform::linux, tree.root(), {});
  std::atomic<bool> cancel{false};
  Progress progress;
  EXPECT_EQ(walk_dir(env, tree / ".hidden/node_modules", 1, false, cancel, progress).size(), 2u);
  // Shared by the next two calls, so one check at the end covers both: a root that does not exist
  // and a root that is a file each give an empty result and count nothing, without an error.
  Progress missing;
  EXPECT_TRUE(walk_dir(env, tree / "missing", 1, false, cancel, missing).empty());
  EXPECT_TRUE(walk_dir(env, tree / ".hidden/node_modules/x.bin", 1, false, cancel, missing).empty());
  EXPECT_EQ(missing.done(), 0u);
}

TEST(WalkCandidates, CancelledBeforeTheCallFindsAndCountsNothing) {
  WalkTree home;
  // Set before the walk starts, so even the root's own files and the packages are left out.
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
  // The hook is asked with a folder's name, and returning true makes that folder impossible to
  // list. It works while this object is in scope, so it has to be created before the walk.
  platform::ScopedRefusedFolders refuse([](const platform::NativeName& name) { return name == "locked"; });
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree.root()}, 1, false, cancel, progress);
  EXPECT_EQ(relative_paths(found, tree.root()), (std::vector<std::string>{"open/a.bin"}));
  // locked/b.bin does not reach the count either; the refused folder does not stop the walk of its
  // sibling "open".
  EXPECT_EQ(progress.done(), 1u);
}

// A chain of folders nested without end must not exhaust the walk's stack: the walk stops at its
// depth limit, the deepest folder it enters still counted.
TEST(WalkCandidates, StopsAtTheDepthLimit) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  // The two chains differ by one level, which puts the limit between them: kept.bin lies in the
  // deepest folder the walk enters, and beyond.bin lies one folder further, so it is neither
  // listed nor counted.
  tree.chain("deep", platform::kMaxWalkDepth - 1, "kept.bin");  // "deep" is level 1
  tree.chain("deeper", platform::kMaxWalkDepth, "beyond.bin");
  std::atomic<bool> cancel{false};
  Progress progress;
  auto found = walk_candidates(env, {tree.root()}, 1, false, cancel, progress);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path.filename(), "kept.bin");
  EXPECT_EQ(progress.done(), 1u);
}

// Most of these folders are not created on disk, so their result must come from the path and the
// Env alone. The python environment test is the one that looks inside the folder, which is why
// venv and broken are real.
TEST(FolderTests, ExcludedFolders) {
  TempTree tree;
  tree.file("venv/pyvenv.cfg", 1);
  tree.folder("broken");
  // A link whose target does not exist. The name pyvenv.cfg is present in the folder, but a
  // dangling link does not make it a python environment.
  fs::create_symlink(tree / "nowhere", tree / "broken/pyvenv.cfg");
  Env linux = Env::make(Platform::linux, tree.root(), {});
  Env windows = Env::make(Platform::windows, tree.root(), {});
  struct Case {
    const char* what;
    fs::path dir;
    // A reference, so the linux and windows objects above have to outlive the table.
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

// The last dot of the file name decides, and the result is in lower case: PHOTO.JPG gives "jpg"
// and backup.tar.gz gives "gz". A leading dot (.profile), a trailing dot and a dot in a parent
// folder (a.b/noext) all give an empty extension and the kind "other".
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
  // The extension is matched without regard to case. A photoslibrary is a bundle that the walk
  // skips, but it does not count as a document package.
  EXPECT_TRUE(is_doc_package("/h/Report.PAGES"));
  EXPECT_FALSE(is_doc_package("/h/Old.photoslibrary"));
  EXPECT_EQ(kind_name(FileKind::disk_image), "disk_image");
}

TEST(FileKinds, SecondsSinceTheEpoch) {
  using namespace std::chrono;
  // Fractions are cut off, not rounded: 999 milliseconds past the second still gives that second.
  EXPECT_EQ(secs(system_clock::time_point(seconds(1700000000) + milliseconds(999))), 1700000000u);
  EXPECT_EQ(secs(system_clock::time_point(seconds(0))), 0u);
  // The result is unsigned, so a time before the epoch becomes "no value" instead of wrapping to a
  // huge number. The epoch itself is valid and gives 0.
  EXPECT_EQ(secs(system_clock::time_point(seconds(-1))), std::nullopt);
  EXPECT_EQ(secs(std::nullopt), std::nullopt);
}

// --- Large files -------------------------------------------------------------------------------

TEST(LargeFiles, MinimumIsDecimalMegabytesAndSaturates) {
  EXPECT_EQ(megabytes_to_bytes(50), 50000000u);
  EXPECT_EQ(megabytes_to_bytes(0), 0u);
  // The smallest argument whose product no longer fits: 18446744073709 + 1 megabytes would be
  // 18446744073710000000 bytes, just above the 64-bit maximum of 18446744073709551615, so the
  // result stays at that maximum.
  EXPECT_EQ(megabytes_to_bytes(std::numeric_limits<std::uint64_t>::max() / 1000000 + 1),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(LargeFiles, LargestFirstTiesByPathCutToLimit) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("b.bin", 300);
  tree.file("a/x.bin", 300);
  tree.file("c.bin", 500);
  tree.file("d.mp4", 400);
  tree.file("small.bin", 10);
  std::atomic<bool> cancel{false};
  EventLog log;
  EventSink sink = log.sink();
  // The options are the minimum size in bytes, the number of files to keep and the minimum age in
  // days, where 0 turns the age filter off. Four files reach 100 bytes: 500, 400, 300 and 300. The
  // tie goes to a/x.bin because its path sorts before b.bin, and the limit of 3 then drops b.bin.
  auto report = large_files_cancellable(env, LargeFilesOptions{100, 3, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> names;
  for (const auto& file : report->files) names.push_back(fs::relative(file.path, tree.root()).generic_string());
  EXPECT_EQ(names, (std::vector<std::string>{"c.bin", "d.mp4", "a/x.bin"}));
  // The totals are taken before the cut to the limit, so they include b.bin: 500 + 400 + 300 + 300
  // = 1500. The scanned count also includes small.bin, which is below the minimum.
  EXPECT_EQ(report->total_count, 4u);
  EXPECT_EQ(report->total_bytes, 1500u);
  EXPECT_EQ(report->scanned_files, 5u);
  EXPECT_FALSE(report->cancelled);
  EXPECT_EQ(report->files[1].kind, FileKind::video);
  EXPECT_EQ(report->files[1].name, "d.mp4");

  ASSERT_FALSE(log.events.empty());
  // The last event has to be the final progress, with a count that matches scanned_files. get_if
  // gives null for any other event type, so the check below must come before last is used.
  auto* last = std::get_if<TaskProgress>(&log.events.back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->task, "large_files");
  EXPECT_EQ(last->done, 5u);
  EXPECT_EQ(last->total, std::nullopt);
  EXPECT_EQ(last->detail, std::nullopt);
}

TEST(LargeFiles, ReportJsonIsExact) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("Film.fcpbundle/media.bin", 2000);
  tree.file("clip.mkv", 1500);
  // The arguments are the modification time and then the access time, as the expected JSON shows.
  tree.times("clip.mkv", 1700000000, 1700000500);
  // Set after the file inside was created, since adding an entry changes a folder's modification
  // time. The report uses the folder's own time, not that of media.bin, and its access time stays
  // null although one is set here.
  tree.times("Film.fcpbundle", 1600000000, 1600000000);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1000, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  // The measured duration differs from run to run, so it is replaced by a fixed value before the
  // exact comparison.
  report->duration_ms = 7;
  std::string home = path_text(tree.root());
  // ordered_json keeps the keys in the order they were added, so the comparison also fixes the
  // order of the fields. scanned_files is 1 because the package is listed without being counted.
  nlohmann::ordered_json json = *report;
  EXPECT_EQ(json.dump(),
            "{\"files\":[{\"path\":\"" + home + "/Film.fcpbundle\",\"name\":\"Film.fcpbundle\",\"bytes\":2000,"
            "\"modified\":1600000000,\"accessed\":null,\"kind\":\"video\",\"is_package\":true},"
            "{\"path\":\"" + home + "/clip.mkv\",\"name\":\"clip.mkv\",\"bytes\":1500,\"modified\":1700000000,"
            "\"accessed\":1700000500,\"kind\":\"video\",\"is_package\":false}],"
            "\"total_count\":2,\"total_bytes\":3500,\"scanned_files\":1,\"duration_ms\":7,\"cancelled\":false}");
}

TEST(LargeFiles, AgeFilterNeedsBothTimesOld) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  // Read once, so the times below share one base. A day is 86400 seconds, and with a 30-day filter
  // 40 days is old while one day is not.
  std::int64_t now = testing::now_seconds();
  tree.file("read-yesterday.bin", 100);
  // Old by modification but read yesterday, so it has to be left out: one recent time is enough to
  // keep a file off the list.
  tree.times("read-yesterday.bin", now - 40 * 86400, now - 86400);
  tree.file("old.bin", 100);
  tree.times("old.bin", now - 40 * 86400, now - 40 * 86400);
  tree.file("new.bin", 100);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 30}, cancel, sink);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->files.size(), 1u);
  EXPECT_EQ(report->files[0].name, "old.bin");
  // A cutoff before anything the clock can hold keeps nothing and does not overflow.
  auto ancient = large_files_cancellable(env, LargeFilesOptions{1, 300, 0xFFFFFFFFu}, cancel, sink);
  ASSERT_TRUE(ancient.ok());
  EXPECT_TRUE(ancient->files.empty());
}

// File systems keep times past what the clock's nanoseconds reach (2262): such a time reads as the
// clock's last second, never as a time wrapped into the past.
TEST(LargeFiles, TimesPastTheClocksRangeReadAsItsEnd) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  tree.file("future.bin", 100);
  // The start of the year 2400 in seconds. A signed 64-bit count of nanoseconds ends near
  // 9223372036 seconds, so this value cannot be converted without clamping.
  constexpr std::int64_t kYear2400 = 13569465600;
  tree.times("future.bin", kYear2400, kYear2400);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->files.size(), 1u);
  // Derived from the clock's own maximum, cut down to whole seconds, so the check also holds where
  // the clock has another resolution.
  const std::uint64_t last_second = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count());
  EXPECT_EQ(report->files[0].modified, last_second);
  EXPECT_EQ(report->files[0].accessed, last_second);
}

TEST(LargeFiles, UnlistableHomeAndCancellation) {
  TempTree tree;
  tree.file("a.bin", 100);
  std::atomic<bool> cancel{false};
  EventSink sink = [](Event) {};
  // A home that cannot be listed gives a successful, empty report and not an error. This call has
  // to come before the flag is set below, as both share it.
  auto missing = large_files_cancellable(Env::make(Platform::linux, tree / "missing", {}), LargeFilesOptions{1, 300, 0},
                                         cancel, sink);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->total_count, 0u);
  EXPECT_EQ(missing->scanned_files, 0u);

  // Cancelling is not a failure: the report is still ok, and its cancelled field is what tells an
  // empty result apart from a home without large files.
  cancel = true;
  auto cancelled = large_files_cancellable(Env::make(Platform::linux, tree.root(), {}), LargeFilesOptions{1, 300, 0},
                                           cancel, sink);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_TRUE(cancelled->files.empty());
}

// --- Moving to the Recycle Bin ---------------------------------------------------------------

struct TrashHome {
  // Declared before env, which is built from its root. The other two trees stand for a place
  // outside home and for the bin, so a test can tell the three apart on disk.
  TempTree tree;
  TempTree elsewhere;
  TempTree bin;
  Env env;
  platform::FakeOs fake;
  TrashHome() : env(Env::make(Platform::linux, tree.root(), {})) {
    // The faked system has to name the same home folder as env.
    fake.folders[platform::KnownFolder::home] = tree.root();
    fake.trash_folder = bin.root();
  }
};

TEST(TrashFiles, RefusesEverythingOutsideTheRulesAndMovesNothing) {
  TrashHome home;
  auto& tree = home.tree;
  tree.file("docs/ok.bin", 10);
  tree.file(".cache/x.tmp", 10);
  tree.file(".bashrc", 10);
  tree.file("proj/node_modules/m.js", 10);
  tree.file("Report.pages/inner.bin", 10);
  tree.file("plain/inside.bin", 10);
  // The walk does list a hidden package, as .Secret.pages shows, but moving one is refused.
  tree.file(".Hidden.pages/x.bin", 10);
  tree.file("Old.photoslibrary/p.bin", 10);
  tree.file("venv/pyvenv.cfg", 1);
  tree.file("venv/lib.bin", 10);
  home.elsewhere.file("outside/secret.bin", 10);
  // Its target docs/ok.bin is a plain file inside home, so the refusal can come from nothing but
  // the link itself.
  fs::create_symlink(tree / "docs/ok.bin", tree / "docs/link.bin");
  fs::create_symlink(home.elsewhere / "outside", tree / "through");
  fs::create_symlink(home.elsewhere.root(), tree / "deeplink");
  // Created after home, so it is destroyed first and the fake outlives its use.
  platform::ScopedOs use(home.fake);

  std::string h = path_text(tree.root());
  std::vector<std::string> refused = {
      "docs/ok.bin",                                  // relative
      h,                                              // the home folder itself
      path_text(home.elsewhere / "outside/secret.bin"),  // outside home
      h + "/Desktop",                                 // protected
      h + "/.cache/x.tmp",
      h + "/.bashrc",
      h + "/proj/node_modules/m.js",
      h + "/Report.pages/inner.bin",                  // inside a package
      h + "/plain",                                   // an ordinary folder
      h + "/.Hidden.pages",                           // a hidden package
      h + "/Old.photoslibrary",                       // no document package
      h + "/venv/lib.bin",                            // inside a python environment
      h + "/docs/link.bin",                           // a link, even to a file inside home
      h + "/through/secret.bin",                      // a link on the way leads outside home
      h + "/deeplink/outside/secret.bin",
      h + "/docs/../docs/ok.bin",
      h + "/docs/missing.bin",
  };
  EventLog log;
  EventSink sink = log.sink();
  TrashReport report = trash_files(home.env, refused, sink);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_EQ(report.freed_bytes, 0u);
  // Each refused path gives one failure and one event, in the order of the input. The loop depends
  // on this when it uses the same index for the three lists.
  ASSERT_EQ(report.failures.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(report.failures[i].path, refused[i]);
    EXPECT_EQ(report.failures[i].error, "not_allowed") << refused[i];
    auto* failed = std::get_if<ItemFailed>(&log.events[i]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->rule_id, "files");
    EXPECT_EQ(failed->path, refused[i]);
  }
  // The fake records each move it is asked for, so an empty list shows that the refusals happen
  // before the system is called.
  EXPECT_TRUE(home.fake.calls().trashed.empty());
  EXPECT_TRUE(fs::exists(home.elsewhere / "outside/secret.bin"));
}

TEST(TrashFiles, MovesFilesAndPackagesAndReportsFailures) {
  TrashHome home;
  auto& tree = home.tree;
  tree.file("docs/a.bin", 1000);
  tree.file("Film.fcpbundle/m1.bin", 2000);
  tree.file("Film.fcpbundle/sub/m2.bin", 3000);
  tree.file("docs/stuck.bin", 10);
  std::string h = path_text(tree.root());
  // Keyed by the full path text, which has to equal the path handed to trash_files. The file
  // passes the rules and fails in the bin, so its error carries the system's message instead of
  // "not_allowed".
  home.fake.trash_errors[h + "/docs/stuck.bin"] = platform::fake_error(platform::ErrorKind::other, "bin refused");
  platform::ScopedOs use(home.fake);

  EventLog log;
  EventSink sink = log.sink();
  TrashReport report =
      trash_files(home.env, {h + "/docs/a.bin", h + "/Film.fcpbundle", h + "/docs/a.bin", h + "/docs/stuck.bin"}, sink);
  EXPECT_EQ(report.removed, (std::vector<std::string>{h + "/docs/a.bin", h + "/Film.fcpbundle"}));
  // 1000 for a.bin plus 2000 + 3000 for the package. The second naming of a.bin adds nothing
  // because the file is gone by then.
  EXPECT_EQ(report.freed_bytes, 6000u);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].error, "not_allowed");  // named twice: gone the second time
  EXPECT_EQ(report.failures[1].path, h + "/docs/stuck.bin");
  EXPECT_THAT(report.failures[1].error, ::testing::HasSubstr("bin refused"));
  EXPECT_TRUE(fs::exists(tree / "docs/stuck.bin"));
  EXPECT_FALSE(fs::exists(tree / "Film.fcpbundle"));

  // One event per path given, the repeated one included, in input order: removed, removed, failed,
  // failed. Index 1 is therefore the package, reported with its whole size of 5000 bytes.
  ASSERT_EQ(log.events.size(), 4u);
  auto* removed = std::get_if<ItemRemoved>(&log.events[1]);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->rule_id, "files");
  EXPECT_EQ(removed->bytes, 5000u);

  nlohmann::ordered_json json = TrashReport{{"/h/a"}, {{"/h/b", "not_allowed"}}, 5};
  EXPECT_EQ(json.dump(),
            R"({"removed":["/h/a"],"failures":[{"path":"/h/b","error":"not_allowed"}],"freed_bytes":5})");
}

TEST(TrashFiles, HomeAppDataIsRefusedOnWindowsOnly) {
  TrashHome home;
  home.tree.file("AppData/Local/x.tmp", 10);
  home.tree.file("AppData/y.tmp", 10);
  platform::ScopedOs use(home.fake);
  std::string h = path_text(home.tree.root());
  Env windows = Env::make(Platform::windows, home.tree.root(), {});
  EventSink sink = [](Event) {};
  // Runs before the linux call below, which needs x.tmp to be still in place after the refusal.
  // The two paths cover a file directly in AppData and one a level deeper.
  TrashReport refused = trash_files(windows, {h + "/AppData/Local/x.tmp", h + "/AppData/y.tmp"}, sink);
  EXPECT_TRUE(refused.removed.empty());
  EXPECT_EQ(refused.failures.size(), 2u);
  TrashReport moved = trash_files(home.env, {h + "/AppData/Local/x.tmp"}, sink);
  EXPECT_EQ(moved.removed.size(), 1u);
}

TEST(TrashFiles, EmptyListReportsNothing) {
  TrashHome home;
  platform::ScopedOs use(home.fake);
  EventSink sink = [](Event) {};
  TrashReport report = trash_files(home.env, {}, sink);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.freed_bytes, 0u);
}

}  // namespace
}  // namespace norvel::files

namespace norvel::files {
namespace {

// The cancel flag is set while the walk opens the folder "stop": that folder is still listed, the
// folders not yet started return nothing, and the report says it was cancelled.
TEST(LargeFiles, CancelledMidWalkKeepsWhatWasFound) {
  TempTree tree;
  Env env = Env::make(Platform::linux, tree.root(), {});
  // A folder's own files come before its subfolders, so this file is already found when "stop" is
  // opened and the flag is set.
  tree.file("top.bin", 100);
  tree.file("stop/inside.bin", 100);
  tree.file("stop/later/deep.bin", 100);
  std::atomic<bool> cancel{false};
  // Used for its timing and not to refuse anything: it returns false for each folder, so all of
  // them stay listable. It captures cancel by reference, so the flag has to be declared before it.
  platform::ScopedRefusedFolders hook([&](const platform::NativeName& name) {
    if (name == "stop") cancel = true;
    return false;
  });
  EventSink sink = [](Event) {};
  auto report = large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, cancel, sink);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->cancelled);
  std::vector<std::string> names;
  for (const auto& file : report->files) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  // inside.bin is kept because "stop" had already been started, while deep.bin is lost because
  // "later" would start after the flag was set. The scanned count of 2 follows the same line.
  EXPECT_EQ(names, (std::vector<std::string>{"inside.bin", "top.bin"}));
  EXPECT_EQ(report->scanned_files, 2u);
}

}  // namespace
}  // namespace norvel::files
