// Norvel's own reading leaves last-access times as the user left them: the duplicate finder's
// hashes, the large-files and space-map walks and the junk scan go over real files and folders
// whose access time lies 400 days back (with an older modification time, so that a relatime mount
// would move it on the first read), and not one time moves.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cleanup/rules.h"
#include "cleanup/scan.h"
#include "disk/disk_tree.h"
#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "portable.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

constexpr std::int64_t kDay = 24 * 60 * 60;

// The access time of each entry, in nanoseconds, read without listing anything (a listing of the
// test's own would move the folders' times).
std::map<std::string, std::int64_t> access_times(const std::vector<fs::path>& entries) {
  std::map<std::string, std::int64_t> times;
  for (const fs::path& path : entries) {
    const std::optional<std::int64_t> time = testing::access_time_ns(path);
    EXPECT_TRUE(time) << path;
    times[path_text(path)] = time.value_or(-1);
  }
  return times;
}

// A home with two copies of a video, a large file of its own and a cache folder, every entry last
// opened 400 days ago and last changed 500 days ago. Returns every file and folder, the root too.
std::vector<fs::path> build_home(const TempTree& tree) {
  // Above 128 KiB the partial key reads two blocks, and the full hash reads the whole file.
  tree.file("Vídeos/viaje.mp4", 300'000, 7);
  tree.file("Vídeos/viaje (copia).mp4", 300'000, 7);
  tree.file("Descargas/imagen.iso", 2'000'000, 3);
  tree.file(".cache/some-app/cache.bin", 70, 5);
  std::vector<fs::path> entries{tree.root()};
  for (const auto& entry : fs::recursive_directory_iterator(tree.root())) entries.push_back(entry.path());
  // After the listing above, which counts as opening each folder. Setting an entry's times leaves
  // its folder's alone.
  const std::int64_t now = testing::now_seconds();
  for (const fs::path& path : entries) {
    tree.times(path_text(path.lexically_relative(tree.root())), now - 500 * kDay, now - 400 * kDay);
  }
  return entries;
}

struct Case {
  const char* name;
  // Runs one reading operation over the home and checks that it did read what it should.
  std::function<void(const TempTree&)> run;
};

const Case kCases[] = {
    {"duplicates",
     [](const TempTree& tree) {
       Env env = Env::make(Platform::linux, tree.root(), {});
       EventSink sink = [](Event) {};
       auto report = disk::duplicates(env, disk::DupesOptions{}, sink);
       ASSERT_TRUE(report.ok());
       ASSERT_EQ(report->groups.size(), 1u);
       EXPECT_EQ(report->groups[0].files.size(), 2u);
       EXPECT_GE(report->hashed_files, 2u);
     }},
    {"large_files",
     [](const TempTree& tree) {
       Env env = Env::make(Platform::linux, tree.root(), {});
       EventSink sink = [](Event) {};
       std::atomic<bool> cancel{false};
       auto report = disk::large_files_cancellable(env, disk::LargeFilesOptions{1'000'000, 300, 0}, cancel, sink);
       ASSERT_TRUE(report.ok());
       ASSERT_EQ(report->files.size(), 1u);
       EXPECT_EQ(report->files[0].name, "imagen.iso");
     }},
    {"lens",
     [](const TempTree& tree) {
       Env env = Env::make(Platform::linux, tree.root(), {});
       EventSink sink = [](Event) {};
       std::atomic<bool> cancel{false};
       auto report = disk::lens_cancellable(env, disk::LensOptions{tree.root(), 3, 40}, cancel, sink);
       ASSERT_TRUE(report.ok());
       EXPECT_EQ(report->root.files, 4u);
     }},
    {"scan",
     [](const TempTree& tree) {
       Env env = Env::make(Platform::linux, tree.root(), {});
       EventSink sink = [](Event) {};
       cleanup::ScanReport report = cleanup::scan(env, cleanup::builtin(), cleanup::ScanOptions{}, sink);
       std::uint64_t cache_items = 0;
       for (const auto& rule : report.rules)
         if (rule.rule_id == "system.user_caches") cache_items = rule.item_count;
       EXPECT_EQ(cache_items, 1u);
     }},
};

TEST(AccessTimes, ReadingLeavesThemAsTheyWere) {
  NORVEL_SKIP_ON_WINE(
      "Wine 8.0 lists folders and reads files through Linux calls that move their access times: it "
      "cannot honour SetFileTime's request to leave them alone");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::vector<fs::path> entries = build_home(tree);
    ASSERT_EQ(entries.size(), 9u);  // the root, four folders and four files
    const auto before = access_times(entries);
    c.run(tree);
    const auto after = access_times(entries);
    for (const auto& [path, time] : before) {
      auto found = after.find(path);
      ASSERT_NE(found, after.end()) << path;
      EXPECT_EQ(found->second, time) << path << " was read as opened now";
    }
  }
}

}  // namespace
}  // namespace norvel
