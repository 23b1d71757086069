// The space map: depth, caps and "Otros", order, links, unreadable folders, cancellation, JSON.
#include "disk/lens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "disk_tree.h"
#include "platform/walk.h"
#include "portable.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// Runs one map with `root` as both the home and the mapped folder. `cancelled` sets the flag
// before the walk begins. The check is an EXPECT because ASSERT macros need a function that
// returns void; on failure the caller gets an empty report and goes on to its own checks.
LensReport map(const fs::path& root, std::uint64_t depth, std::uint64_t top, bool cancelled = false) {
  Env env = Env::make(Platform::linux, root, {});
  std::atomic<bool> cancel{cancelled};
  EventSink sink = [](Event) {};
  auto report = lens_cancellable(env, LensOptions{root, depth, top}, cancel, sink);
  EXPECT_TRUE(report.ok());
  return report.ok() ? std::move(report.value()) : LensReport{};
}

// Returns the first child of that name, or null. The pointer leads into the node's own children,
// so the report must be kept in a variable for as long as the result is used.
const LensNode* child(const LensNode& node, const std::string& name) {
  for (const auto& c : node.children)
    if (c.name == name) return &c;
  return nullptr;
}

// Depth limits only which nodes get children; sizes and counts come from the whole tree at every
// depth. Here that is 1000 + 100 + 10 + 5 + 1 = 1116 bytes in five files, even at depth 0.
TEST(Lens, DepthDecidesWhoHasChildrenButTotalsAreComplete) {
  TempTree tree;
  tree.file("a/b/c/deep.bin", 1000);
  tree.file("a/mid.bin", 100);
  tree.file("top.bin", 10);
  tree.file(".hidden/h.bin", 5);
  tree.file("AppData/x.bin", 1);

  LensReport none = map(tree.root(), 0, 40);
  EXPECT_TRUE(none.root.children.empty());
  EXPECT_EQ(none.root.bytes, 1116u);
  EXPECT_EQ(none.root.files, 5u);
  EXPECT_EQ(none.total_files, 5u);

  LensReport one = map(tree.root(), 1, 40);
  // The four are "a", "top.bin", ".hidden" and "AppData".
  ASSERT_EQ(one.root.children.size(), 4u);
  const LensNode* a = child(one.root, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->is_dir);
  // At depth 1 a folder is shown without its children, yet the 1100 bytes below it, deep.bin
  // included, are counted.
  EXPECT_TRUE(a->children.empty());
  EXPECT_EQ(a->bytes, 1100u);
  EXPECT_EQ(a->files, 2u);
  EXPECT_EQ(a->path, path_text(tree / "a"));
  const LensNode* top = child(one.root, "top.bin");
  ASSERT_NE(top, nullptr);
  EXPECT_FALSE(top->is_dir);
  EXPECT_EQ(top->files, 1u);
  ASSERT_NE(child(one.root, ".hidden"), nullptr);  // nothing is excluded from the map
  ASSERT_NE(child(one.root, "AppData"), nullptr);

  LensReport three = map(tree.root(), 3, 40);
  const LensNode* c = child(*child(*child(three.root, "a"), "b"), "c");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->children.empty());  // depth 3 stops below the third level
  EXPECT_EQ(c->bytes, 1000u);
}

TEST(Lens, CapsAndTheMergedNode) {
  // `top` caps the root's children and is raised to at least 1. Every deeper folder keeps a
  // quarter of it, rounded down, but at least 8: 40 gives 10, 39 gives 9, and 30 gives 7, raised
  // to 8.
  struct Case {
    std::uint64_t top;
    std::size_t root_kept;
    std::size_t deeper_kept;
  } cases[] = {{40, 40, 10}, {30, 30, 8}, {0, 1, 8}, {39, 39, 9}};
  TempTree tree;
  // 45 entries at the root, file i of i + 1 bytes; the smallest ones are merged. 45 in "sub" too.
  for (int i = 0; i < 44; ++i) tree.file("f" + std::to_string(100 + i), static_cast<std::uint64_t>(i + 1));
  // Together these weigh 45 bytes, one more than the largest root file, so "sub" sorts first and
  // is kept even in the row that keeps a single child.
  for (int i = 0; i < 45; ++i) tree.file("sub/g" + std::to_string(100 + i), 1);
  for (const auto& c : cases) {
    LensReport report = map(tree.root(), 2, c.top);
    const auto& children = report.root.children;
    // One node more than the cap: the merged one is added beyond it and takes no kept child's
    // place.
    ASSERT_EQ(children.size(), c.root_kept + 1) << c.top;
    const LensNode& merged = children.back();
    EXPECT_EQ(merged.name, "Otros");
    // The merged node stands for no entry of its own, so it carries the path of the folder it
    // belongs to.
    EXPECT_EQ(merged.path, path_text(tree.root()));
    EXPECT_FALSE(merged.is_dir);
    // The root holds 44 files and "sub", 45 entries in all, so a cap of 40 merges 5.
    EXPECT_EQ(merged.other_count, 45 - c.root_kept) << c.top;
    EXPECT_TRUE(merged.children.empty());
    std::uint64_t kept_bytes = 0, kept_files = 0;
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
      kept_bytes += children[i].bytes;
      kept_files += children[i].files;
      EXPECT_EQ(children[i].other_count, std::nullopt);
    }
    // Merging must lose nothing: the kept children and the merged node together add up to the
    // folder's totals.
    EXPECT_EQ(kept_bytes + merged.bytes, report.root.bytes);
    EXPECT_EQ(kept_files + merged.files, report.root.files);
    const LensNode* sub = child(report.root, "sub");
    if (sub != nullptr) {
      ASSERT_EQ(sub->children.size(), c.deeper_kept + 1) << c.top;
      EXPECT_EQ(sub->children.back().other_count, 45 - c.deeper_kept);
    }
  }
  // "sub" (45 bytes) is the largest child, f143 (44 bytes) the next; the merged node comes last
  // even when larger than the last kept child.
  LensReport report = map(tree.root(), 1, 40);
  EXPECT_EQ(report.root.children[0].name, "sub");
  EXPECT_EQ(report.root.children[1].name, "f143");
  // The merged files have 1 to 5 bytes, 15 together, while the last kept child, f105, has 6.
  EXPECT_GT(report.root.children.back().bytes, report.root.children[39].bytes);
}

// Four entries under a cap of exactly four: the merged node appears only when something is left
// over. The files are created in another order than the expected one, so the tie at 5 bytes has to
// be settled by name.
TEST(Lens, FolderThatFitsHasNoMergedNodeAndEqualSizesSortByName) {
  TempTree tree;
  tree.file("b", 5);
  tree.file("ab", 5);
  tree.file("a", 5);
  tree.file("big", 9);
  LensReport report = map(tree.root(), 1, 4);
  std::vector<std::string> names;
  for (const auto& c : report.root.children) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"big", "a", "ab", "b"}));
}

// What the map shows of one folder, worked out from the whole listing: every entry with its size
// (a folder's all its files), sorted larger first, then by name text, entries of equal size and
// text in listing order with the folders first; the first `cap` kept.
struct ModelEntry {
  std::string name;
  std::string path;
  // The native path, kept beside the text because names that are no UTF-8 can read as the same
  // text, and the text then no longer finds the entry on disk.
  fs::path where;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool is_dir = false;
};

// Measures one entry with the standard library alone, so that the expected values do not come from
// the walk under test.
ModelEntry model_entry(const fs::directory_entry& entry) {
  ModelEntry out;
  out.name = path_text(entry.path().filename());
  out.path = path_text(entry.path());
  out.where = entry.path();
  // is_directory() follows links, so without the second check a link to a folder would count as a
  // folder.
  out.is_dir = entry.is_directory() && !entry.is_symlink();
  if (!out.is_dir) {
    out.bytes = entry.file_size();
    out.files = 1;
    return out;
  }
  // The iterator goes down into subfolders by itself, so one loop reaches every file below. The
  // folders add nothing, which leaves a folder without files at 0 bytes and 0 files.
  for (const auto& below : fs::recursive_directory_iterator(entry.path())) {
    if (below.is_directory() && !below.is_symlink()) continue;
    out.bytes += below.file_size();
    ++out.files;
  }
  return out;
}

// Compares a node with the model of its folder, then goes down into the shown folders while depth
// remains. `cap` applies to this folder alone and `deeper_cap` to every level below, which is why
// the recursive call passes the latter twice.
void expect_model(const LensNode& node, const fs::path& folder, std::uint64_t depth, std::size_t cap,
                  std::size_t deeper_cap) {
  // Folders and files are gathered apart and joined with the folders first. The stable sort keeps
  // that order for entries equal in both size and name text, which is the order the map has to
  // show.
  std::vector<ModelEntry> folders, files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ModelEntry model = model_entry(entry);
    (model.is_dir ? folders : files).push_back(std::move(model));
  }
  std::vector<ModelEntry> all = std::move(folders);
  all.insert(all.end(), files.begin(), files.end());
  std::stable_sort(all.begin(), all.end(), [](const ModelEntry& a, const ModelEntry& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.name < b.name;
  });
  const std::size_t kept = std::min(cap, all.size());
  // An ASSERT, because the loop below indexes node.children up to `kept`. Of 80 entries under a
  // cap of 12, 13 nodes are expected; under a cap of 100, 80 and no merged node.
  ASSERT_EQ(node.children.size(), kept + (all.size() > cap ? 1 : 0)) << node.path;
  std::uint64_t rest_bytes = 0, rest_files = 0;
  for (std::size_t i = kept; i < all.size(); ++i) {
    rest_bytes += all[i].bytes;
    rest_files += all[i].files;
  }
  for (std::size_t i = 0; i < kept; ++i) {
    const LensNode& shown = node.children[i];
    EXPECT_EQ(shown.name, all[i].name) << node.path << " #" << i;
    EXPECT_EQ(shown.path, all[i].path);
    EXPECT_EQ(shown.bytes, all[i].bytes) << shown.path;
    EXPECT_EQ(shown.files, all[i].files) << shown.path;
    EXPECT_EQ(shown.is_dir, all[i].is_dir) << shown.path;
    // At depth 1 the folders are still shown, but their own children are not.
    if (shown.is_dir && depth > 1) {
      expect_model(shown, all[i].where, depth - 1, deeper_cap, deeper_cap);
    } else {
      EXPECT_TRUE(shown.children.empty()) << shown.path;
    }
  }
  if (all.size() > cap) {
    const LensNode& merged = node.children.back();
    EXPECT_EQ(merged.name, "Otros");
    EXPECT_EQ(merged.path, node.path);
    EXPECT_EQ(merged.other_count, all.size() - cap);
    EXPECT_EQ(merged.bytes, rest_bytes) << node.path;
    EXPECT_EQ(merged.files, rest_files) << node.path;
  }
}

TEST(Lens, TheCutAmongEqualSizesFollowsNamesThenTheListing) {
  // Few distinct sizes, so that many entries share the size at each folder's cut, and folders whose
  // sizes equal files'. Off Windows also names that read as the same text (bytes that are no
  // UTF-8), which keep the order of the listing, folders first.
  TempTree tree;
  // The fixed seed gives the same tree on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Sizes from 0 to 3 only, so ties are certain among this many entries.
  auto size = [&] { return static_cast<std::uint64_t>(random() % 4); };
  // The running number keeps the names distinct when the random part repeats.
  for (int i = 0; i < 60; ++i) tree.file("n" + std::to_string(random() % 1000) + "_" + std::to_string(i), size());
  for (int f = 0; f < 14; ++f) {
    const std::string sub = "d" + std::to_string(f);
    const int count = static_cast<int>(random() % 20);
    for (int i = 0; i < count; ++i) tree.file(sub + "/m" + std::to_string(random() % 100) + "_" + std::to_string(i), size());
    // A folder of 0 bytes, which ties with the empty files beside it.
    tree.folder(sub + "/empty");
    // Gives "deeper" exactly the size of its one file, so it can tie with files of that size.
    tree.file(sub + "/deeper/x", size());
  }
#ifndef _WIN32
  // Each name ends in a byte that UTF-8 never uses, so the names sharing a first letter read as
  // the same text. With three bytes in every file, neither size nor text tells them apart.
  for (const char* name : {"t\xfe", "u\xfe", "u\xff", "v\xfe", "v\xff"}) {
    std::ofstream(tree.root() / fs::path(std::string(name)), std::ios::binary) << "xyz";
  }
  // The folder that pairs with the file "t\xfe". It also holds three bytes, so it has to be listed
  // before that file only because it is a folder.
  fs::create_directories(tree.root() / fs::path(std::string("t\xff")));
  std::ofstream(tree.root() / fs::path(std::string("t\xff")) / "in", std::ios::binary) << "abc";
#endif
  // The caps below the root come out as 8, 10 and 25. The root has 74 entries, or 80 off Windows,
  // so 12 and 40 cut it and 100 does not.
  for (const std::uint64_t top : {12u, 40u, 100u}) {
    SCOPED_TRACE(top);
    LensReport report = map(tree.root(), 2, top);
    expect_model(report.root, tree.root(), 2, static_cast<std::size_t>(top),
                 static_cast<std::size_t>(std::max<std::uint64_t>(top / 4, 8)));
  }
}

TEST(Lens, LinksAreFilesOfTheirOwnLength) {
  NORVEL_NEEDS_SYMLINKS();
  TempTree tree;
  tree.file("real/big.bin", 100000);
  fs::create_symlink(tree / "real", tree / "to-real");
  LensReport report = map(tree.root(), 2, 40);
  const LensNode* link = child(report.root, "to-real");
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(link->is_dir);
  EXPECT_EQ(link->files, 1u);
  // A link weighs as much as the text of its target. The 100000 bytes behind it are counted once,
  // under "real".
  EXPECT_EQ(link->bytes, fs::read_symlink(tree / "to-real").native().size());
  EXPECT_EQ(report.root.files, 2u);
}

// The map sees every level, however deep: below the parallel levels the walk goes on with few
// folders open.
TEST(Lens, EveryLevelIsMeasuredToAnyDepth) {
  TempTree tree;
  // The level count also names the chain's top folder, so each row needs a different count.
  struct Case {
    const char* name;
    std::size_t levels;
  };
  const Case cases[] = {{"at the parallel limit", platform::kMaxWalkDepth},
                        {"past the old limit", 520},
                        {"past the open-folder bound many times", 40 * platform::kDeepWalkOpenFolders}};
  // The file sits at the far end of its chain, so its 10 bytes reach the top folder only if every
  // level was walked.
  for (const Case& row : cases) tree.chain(std::string("c") + std::to_string(row.levels), row.levels, "kept.bin");
  LensReport report = map(tree.root(), 3, 40);
  EXPECT_EQ(report.total_files, std::size(cases));
  // One file of 10 bytes per chain, all of them far below the three levels the map shows.
  EXPECT_EQ(report.root.bytes, 10u * std::size(cases));
  EXPECT_EQ(report.unreadable_count, 0u);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const LensNode* top = child(report.root, std::string("c") + std::to_string(row.levels));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->bytes, 10u);
    EXPECT_FALSE(top->unreadable);
  }
}

TEST(Lens, UnreadableFoldersAreMarkedRecordedAndCapped) {
  TempTree tree;
  tree.file("fine/a.bin", 10);
  for (int i = 0; i < 250; ++i) tree.folder("locked/l" + std::to_string(i));
  tree.file("locked/l0/x.bin", 10);
  // Refuses l0 to l249 but not "locked" itself, so the parent can still be listed and only its
  // children fail.
  platform::ScopedRefusedFolders refuse(
      [](const platform::NativeName& name) { return name.size() > 1 && name[0] == 'l' && name != testing::native_name("locked"); });
  LensReport report = map(tree.root(), 2, 40);
  EXPECT_EQ(report.unreadable_count, 250u);
  // The list of paths stops at 200, while the count beside it goes on to 250.
  EXPECT_EQ(report.unreadable.size(), 200u);
  // Only fine/a.bin; x.bin lies in the refused l0 and is never seen.
  EXPECT_EQ(report.root.files, 1u);
  const LensNode* locked = child(report.root, "locked");
  ASSERT_NE(locked, nullptr);
  // Children that cannot be opened do not make their parent unreadable.
  EXPECT_FALSE(locked->unreadable);
  const LensNode& first = locked->children.front();
  EXPECT_TRUE(first.unreadable);
  EXPECT_EQ(first.bytes, 0u);
  EXPECT_TRUE(first.children.empty());
  // A rfind that may match only at position 0 is a prefix test. All the refused folders have 0
  // bytes, so the check asks for one of them, not for a certain number.
  EXPECT_EQ(first.path.rfind(path_text(tree / "locked/l"), 0), 0u);
}

// A root that is no folder is refused (special_files_linux_test); a missing one shows unreadable.
TEST(Lens, MissingRootIsUnreadable) {
  TempTree tree;
  for (const fs::path& root : {tree / "missing"}) {
    // The helper also checks that the call succeeds: a missing root is told through the report,
    // not as an error.
    LensReport report = map(root, 3, 40);
    EXPECT_TRUE(report.root.unreadable);
    EXPECT_EQ(report.total_files, 0u);
    EXPECT_EQ(report.unreadable, (std::vector<std::string>{path_text(root)}));
    EXPECT_EQ(report.root.path, path_text(root));
    EXPECT_EQ(report.root.name, path_text(root.filename()));
  }
}

// A folder left unopened because of a cancel is not one that refused to open, so it must not be
// marked or listed as unreadable.
TEST(Lens, CancelledRunShowsZeroSizesNotUnreadable) {
  TempTree tree;
  tree.file("a/b.bin", 10);
  LensReport report = map(tree.root(), 3, 40, true);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.root.unreadable);
  EXPECT_EQ(report.root.bytes, 0u);
  EXPECT_TRUE(report.unreadable.empty());
}

TEST(Lens, ProgressCountsFilesUnderTheTaskLens) {
  TempTree tree;
  tree.file("level1/x.bin", 10);
  tree.file("level1/y.bin", 10);
  Env env = Env::make(Platform::linux, tree.root(), {});
  std::atomic<bool> cancel{false};
  EventLog log;
  EventSink sink = log.sink();
  auto report = lens_cancellable(env, LensOptions{std::nullopt, 3, 40}, cancel, sink);
  ASSERT_TRUE(report.ok());
  auto* last = std::get_if<TaskProgress>(&log.events.back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->task, "lens");
  EXPECT_EQ(last->done, 2u);
  EXPECT_EQ(last->total, std::nullopt);
  // The detail is the name of the folder directly under the root that the walk is in.
  EXPECT_EQ(last->detail, "level1");
  EXPECT_EQ(report->root.path, path_text(tree.root()));  // no root given: the home folder

  // The level-1 folder names the detail even when the map shows no children.
  EventLog flat;
  EventSink flat_sink = flat.sink();
  ASSERT_TRUE(lens_cancellable(env, LensOptions{std::nullopt, 0, 40}, cancel, flat_sink).ok());
  EXPECT_EQ(std::get<TaskProgress>(flat.events.back()).detail, "level1");
}

TEST(Lens, ReportJsonIsExact) {
  TempTree tree;
  tree.file("d/f.bin", 3);
  // At depth 1 "d" is shown with an empty list of children, so the text below covers a node with
  // children and one without.
  LensReport report = map(tree.root(), 1, 40);
  // The measured time varies, so it is fixed before the exact comparison.
  report.duration_ms = 1;
  // Escaped because a path can hold characters that JSON must escape, such as the backslashes of
  // Windows.
  std::string root = testing::json_escaped(path_text(tree.root()));
  std::string name = path_text(tree.root().filename());
  json::Value json = report;
  EXPECT_EQ(json.dump(), "{\"root\":{\"name\":\"" + name + "\",\"path\":\"" + root +
                             "\",\"path_bytes\":null,\"bytes\":3,\"files\":1,\"is_dir\":true,\"children\":[{\"name\":\"d\",\"path\":\"" +
                             testing::json_escaped(path_text(tree / "d")) + "\",\"path_bytes\":null,\"bytes\":3,\"files\":1,\"is_dir\":true,\"children\":[],"
                             "\"other_count\":null,\"unreadable\":false}],\"other_count\":null,\"unreadable\":false},"
                             "\"total_files\":1,\"unreadable\":[],\"unreadable_count\":0,\"duration_ms\":1,"
                             "\"cancelled\":false}");
}

}  // namespace
}  // namespace norvel::disk

namespace norvel::disk {
namespace {

TEST(Lens, CancelledMidWalkShowsWhatWasMeasured) {
  TempTree tree;
  tree.file("top.bin", 10);
  tree.file("stop/inside.bin", 20);
  tree.file("stop/later/deep.bin", 40);
  std::atomic<bool> cancel{false};
  // Returning false lets every folder open; the hook only picks the moment of the cancel.
  platform::ScopedRefusedFolders hook([&](const platform::NativeName& name) {
    if (name == testing::native_name("stop")) cancel = true;
    return false;
  });
  Env env = Env::make(Platform::linux, tree.root(), {});
  EventSink sink = [](Event) {};
  auto report = lens_cancellable(env, LensOptions{std::nullopt, 3, 40}, cancel, sink);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->cancelled);
  // "stop" was opened when the flag was set: it shows zero sizes, is not unreadable, and nothing
  // below it was walked; what was measured before stays.
  EXPECT_EQ(report->root.bytes, 10u);
  const LensNode* stop = child(report->root, "stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->bytes, 0u);
  EXPECT_FALSE(stop->unreadable);
  EXPECT_TRUE(stop->children.empty());
  // The root was listed before the cancel, so both its entries are shown, and the 10 bytes of
  // top.bin are all that counts.
  ASSERT_NE(child(report->root, "top.bin"), nullptr);
  EXPECT_TRUE(report->unreadable.empty());
}

}  // namespace
}  // namespace norvel::disk
