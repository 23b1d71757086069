/*
 * Exercises trash_files on real temporary folders while a fake platform stands in for the system's
 * bin. Each test builds a TrashHome, fills its tree, puts the fake in force with
 * platform::ScopedOs and then passes paths and an event sink to trash_files. The outcome can be
 * checked from several sides: the report returned, the events logged, the fake's record of trashed
 * paths and the files left on disk. One test starts a step earlier, with the lens map, and sends
 * an entry's text and bytes from there on to the move.
 */
#include "disk/trash.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <fstream>

#include "base64.h"
#include "disk/lens.h"
#include "disk_tree.h"
#include "platform/fake.h"
#include "portable.h"
#include "progress.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// Home, a place outside it and the bin are three separate temporary trees, so a path in elsewhere
// is outside home by its location and not by a name rule. The Env is a Linux one whatever system
// runs the test; a test that needs Windows rules makes its own Env on the same tree.
struct TrashHome {
  TempTree tree;
  TempTree elsewhere;
  TempTree bin;
  // Must stay below tree: members are initialised in the order they are declared, and env is built
  // from tree.root().
  Env env;
  platform::FakeOs fake;
  TrashHome() : env(Env::make(Platform::linux, tree.root(), {})) {
    fake.folders[platform::KnownFolder::home] = tree.root();
    fake.trash_folder = bin.root();
  }
};

// Each path breaks one rule, and the report must answer them one for one: as many failures as
// requests, in the order of the requests, with one ItemFailed event for each.
TEST(TrashFiles, RefusesEverythingOutsideTheRulesAndMovesNothing) {
  TrashHome home;
  auto& tree = home.tree;
  tree.file("docs/ok.bin", 10);
  tree.file(".cache/x.tmp", 10);
  tree.file(".bashrc", 10);
  tree.file("proj/node_modules/m.js", 10);
  tree.file("Report.pages/inner.bin", 10);
  tree.file("plain/inside.bin", 10);
  tree.file(".Hidden.pages/x.bin", 10);
  tree.file("Old.photoslibrary/p.bin", 10);
  // This file is what marks venv as a Python environment. Without it lib.bin would be an ordinary
  // file in an ordinary folder.
  tree.file("venv/pyvenv.cfg", 1);
  tree.file("venv/lib.bin", 10);
  home.elsewhere.file("outside/secret.bin", 10);
  if (testing::kMakesSymlinks) {
    fs::create_symlink(tree / "docs/ok.bin", tree / "docs/link.bin");
    // The next two links lead out of home in different ways: "through" points at the folder that
    // holds the file, "deeplink" at the folder above it, so the link lies one or two steps before
    // the file.
    fs::create_symlink(home.elsewhere / "outside", tree / "through");
    fs::create_symlink(home.elsewhere.root(), tree / "deeplink");
  }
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
      h + "/docs/../docs/ok.bin",
      h + "/docs/missing.bin",
  };
  // Uses the same condition as the creation of the links. Without it these paths would be refused
  // merely for being missing and would prove nothing about links.
  if (testing::kMakesSymlinks) {
    refused.insert(refused.end(), {
                                      h + "/docs/link.bin",               // a link, even to a file inside home
                                      h + "/through/secret.bin",          // a link on the way leads outside home
                                      h + "/deeplink/outside/secret.bin",
                                  });
  }
  EventLog log;
  EventSink sink = log.sink();
  TrashReport report = trash_files(home.env, refused, sink);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_EQ(report.moved_bytes, 0u);
  // The loop below indexes failures by position in refused, so a different size has to end the
  // test here.
  ASSERT_EQ(report.failures.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(report.failures[i].path, refused[i]);
    EXPECT_EQ(report.failures[i].error, "not_allowed") << refused[i];
    auto* failed = std::get_if<ItemFailed>(&log.events[i]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->rule_id, "files");
    EXPECT_EQ(failed->path, refused[i]);
  }
  // Nothing reached the platform, so the refusals come from the rules and not from a move that was
  // tried and failed.
  EXPECT_TRUE(home.fake.calls().trashed.empty());
  EXPECT_TRUE(fs::exists(home.elsewhere / "outside/secret.bin"));
}

// The system reads a path only up to a NUL: "<home>/Documents\0.band" would pass as a document
// package and move the documents folder. Every path holding a NUL is refused and nothing moves.
TEST(TrashFiles, APathWithANulIsRefusedAndNothingMoves) {
  TrashHome home;
  auto& tree = home.tree;
  tree.file("Documents/thesis.docx", 10);
  tree.file("project/src/deep/main.cpp", 10);
  tree.file("docs/ok.bin", 10);
  platform::ScopedOs use(home.fake);
  const std::string h = path_text(tree.root());
  // Adds the NUL with push_back because a literal such as "\0.band" joined to a string would end
  // at the NUL and add nothing. with_nul("/h/docs", "/ok.bin") gives 7 + 1 + 7 = 15 characters
  // with the NUL at index 7.
  auto with_nul = [](std::string head, std::string_view tail) {
    head.push_back('\0');
    head.append(tail);
    return head;
  };
  // The parts before the NUL cover an existing folder, a missing one and a file that could be
  // moved by itself. An empty tail leaves the NUL as the last character, which must be refused as
  // well.
  const std::vector<std::string> refused = {
      with_nul(h + "/Documents", ".band"),  // reads as a document package
      with_nul(h + "/Pictures", ".pages"),
      with_nul(h + "/project", ".pvm"),  // a folder with subfolders
      with_nul(h + "/docs/ok.bin", ""),
      with_nul(h + "/docs/ok.bin", "/x"),
      with_nul(h + "/docs", "/ok.bin"),
  };
  EventLog log;
  EventSink sink = log.sink();
  TrashReport report = trash_files(home.env, refused, sink);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_EQ(report.moved_bytes, 0u);
  ASSERT_EQ(report.failures.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    // std::string compares its whole length, so the report has to give the path back with its NUL
    // and tail, not cut short.
    EXPECT_EQ(report.failures[i].path, refused[i]);
    EXPECT_EQ(report.failures[i].error, "not_allowed") << i;
  }
  EXPECT_EQ(log.events.size(), refused.size());
  EXPECT_TRUE(home.fake.calls().trashed.empty());
  // These are the files that would be gone if the part before the NUL had been taken as the path.
  EXPECT_TRUE(fs::exists(tree / "Documents/thesis.docx"));
  EXPECT_TRUE(fs::exists(tree / "project/src/deep/main.cpp"));
  EXPECT_TRUE(fs::exists(tree / "docs/ok.bin"));
}

// Four requests give two moves and two failures. Moved bytes count successes only and once each:
// 1000 for a.bin and 2000 + 3000 for the package make 6000, while the repeated a.bin and the 10
// bytes of stuck.bin add nothing.
TEST(TrashFiles, MovesFilesAndPackagesAndReportsFailures) {
  TrashHome home;
  auto& tree = home.tree;
  tree.file("docs/a.bin", 1000);
  tree.file("Film.fcpbundle/m1.bin", 2000);
  tree.file("Film.fcpbundle/sub/m2.bin", 3000);
  tree.file("docs/stuck.bin", 10);
  std::string h = path_text(tree.root());
  // The fake fails for this one path, so the entry must name it just as the request below does.
  home.fake.trash_errors[h + "/docs/stuck.bin"] = platform::fake_error(platform::ErrorKind::other, "bin refused");
  platform::ScopedOs use(home.fake);

  EventLog log;
  EventSink sink = log.sink();
  TrashReport report =
      trash_files(home.env, {h + "/docs/a.bin", h + "/Film.fcpbundle", h + "/docs/a.bin", h + "/docs/stuck.bin"}, sink);
  EXPECT_EQ(report.removed, (std::vector<std::string>{h + "/docs/a.bin", h + "/Film.fcpbundle"}));
  EXPECT_EQ(report.moved_bytes, 6000u);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].error, "not_allowed");  // named twice: gone the second time
  EXPECT_EQ(report.failures[1].path, h + "/docs/stuck.bin");
  // A failure of the move itself carries the system's message, unlike the fixed "not_allowed" of a
  // path refused by the rules.
  EXPECT_THAT(report.failures[1].error, ::testing::HasSubstr("bin refused"));
  EXPECT_TRUE(fs::exists(tree / "docs/stuck.bin"));
  EXPECT_FALSE(fs::exists(tree / "Film.fcpbundle"));

  // One event for each request, in request order, so index 1 is the package. Its single event
  // holds the sum of the files at every level, 2000 + 3000 = 5000.
  ASSERT_EQ(log.events.size(), 4u);
  auto* removed = std::get_if<ItemRemoved>(&log.events[1]);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->rule_id, "files");
  EXPECT_EQ(removed->bytes, 5000u);

  // The braces fill removed, failures and moved_bytes in that order, and the JSON keys come out in
  // the same order without blanks.
  json::Value json = TrashReport{{"/h/a"}, {{"/h/b", "not_allowed"}}, 5};
  EXPECT_EQ(json.dump(),
            R"({"removed":["/h/a"],"failures":[{"path":"/h/b","error":"not_allowed"}],"moved_bytes":5})");
}

// The rule follows the platform of the Env passed in, not the system that runs the test. The
// Windows call has to come first: it leaves x.tmp in place, and the Linux call then moves that
// same file.
TEST(TrashFiles, HomeAppDataIsRefusedOnWindowsOnly) {
  TrashHome home;
  home.tree.file("AppData/Local/x.tmp", 10);
  home.tree.file("AppData/y.tmp", 10);
  platform::ScopedOs use(home.fake);
  std::string h = path_text(home.tree.root());
  Env windows = Env::make(Platform::windows, home.tree.root(), {});
  EventSink sink = [](Event) {};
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
  // The element type is spelled out because trash_files is called in these tests with vectors of
  // std::string and of SentPath, and empty braces would name neither.
  TrashReport report = trash_files(home.env, std::vector<std::string>{}, sink);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.moved_bytes, 0u);
}

#ifndef _WIN32  // names that are not UTF-8 exist on Linux only
// "x\xff.jpg" and a file literally named "x\xEF\xBF\xBD.jpg" read alike as text. The map shows both
// under one path text, the first with its bytes; a move sent back as the map gave it takes the
// entry chosen and leaves its look-alike.
TEST(TrashFiles, TwoNamesThatReadAlikeAreTwoEntriesFromTheMapToTheMove) {
  TrashHome home;
  auto& tree = home.tree;
  const fs::path raw = tree.root() / fs::path(std::string("x\xff.jpg"));
  const fs::path literal = tree.root() / fs::path(std::string("x\xef\xbf\xbd.jpg"));
  // The different sizes, 5000 and 10, are what tells the two entries apart later, since their
  // texts are equal.
  std::ofstream(raw) << std::string(5000, 'r');
  std::ofstream(literal) << std::string(10, 'l');
  platform::ScopedOs use(home.fake);

  std::atomic<bool> never{false};
  EventSink ignore = [](Event) {};
  Result<LensReport> map = lens_cancellable(home.env, LensOptions{tree.root(), 1, 40}, never, ignore);
  ASSERT_TRUE(map);
  std::vector<std::pair<std::uint64_t, SentPath>> shown;
  for (const LensNode& node : map->root.children) shown.push_back({node.bytes, SentPath{node.path, node.path_bytes}});
  const std::string text = path_text(raw);
  // The premise of the test: if the two texts differed, choosing by text would do and the bytes
  // would prove nothing.
  ASSERT_EQ(text, path_text(literal));
  ASSERT_EQ(shown.size(), 2u);
  // The larger file comes first. Its path carries the base64 of its native bytes, because its text
  // does not lead back to the name; the literal one needs no bytes and has none.
  EXPECT_EQ(shown[0], (std::pair<std::uint64_t, SentPath>{5000, {text, base64(raw.native())}}));
  EXPECT_EQ(shown[1], (std::pair<std::uint64_t, SentPath>{10, {text, std::nullopt}}));

  TrashReport report = trash_files(home.env, std::vector<SentPath>{shown[0].second}, ignore);
  EXPECT_EQ(report.removed, std::vector<std::string>{text});
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.moved_bytes, 5000u);
  EXPECT_FALSE(fs::exists(raw));
  // file_size throws if the file is gone, so this shows that the look-alike is still there and
  // unchanged. The report could not show it, as its text fits both files.
  EXPECT_EQ(fs::file_size(literal), 10u);

  // A file in a folder whose name is no text goes by its bytes too.
  const fs::path folder = tree.root() / fs::path(std::string("caf\xe9"));
  fs::create_directories(folder);
  std::ofstream(folder / "foto.jpg") << std::string(30, 'f');
  const fs::path inside = folder / "foto.jpg";
  // The invalid byte is in the folder's name, so the path as a whole needs its bytes although
  // foto.jpg is plain text.
  TrashReport deeper = trash_files(home.env, std::vector<SentPath>{{path_text(inside), path_bytes(inside)}}, ignore);
  EXPECT_TRUE(deeper.failures.empty());
  EXPECT_EQ(deeper.moved_bytes, 30u);
  EXPECT_FALSE(fs::exists(inside));

  // Bytes that name no path are refused, and nothing moves.
  TrashReport refused = trash_files(home.env, std::vector<SentPath>{{text, "not base64"}, {text, base64("a\0b")}}, ignore);
  EXPECT_EQ(refused.failures.size(), 2u);
  // Both requests came with the text of this existing file. Falling back to the text when the
  // bytes are unusable would have moved it.
  EXPECT_EQ(fs::file_size(literal), 10u);
}
#endif

}  // namespace
}  // namespace norvel::disk
