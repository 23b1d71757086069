// The duplicate finder: keys, thresholds of the partial key, grouping, keep rule, order and caps.
#include "disk/dupes.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "disk_tree.h"
#include "platform/walk.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::TempTree;

// Checks the duplicate search at three levels: the content keys and the regrouping by key, the
// ranking of copies inside one group, and whole runs over real temporary trees. A whole run walks
// the home folder, narrows the files by partial key, confirms them by full key and ranks each
// group, and hashed_files tells how many files got as far as the full key. Candidates are built
// either with a size the test picks or with the true size, which lets a test pretend that a file
// changed after it was listed. Each test makes its own data, so the tests can run in any order.
std::string hex(const std::string& raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The bytes must be unsigned: 0xaf gives 10 and 15, so "af", while a negative char would index
  // in front of the digits.
  for (unsigned char c : raw) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 0xF]);
  }
  return text;
}

// A candidate for a path that need not exist.
Candidate named(const fs::path& path, std::uint64_t bytes) {
  Candidate candidate;
  candidate.path = path;
  // The size is the caller's word and is not checked against the disk, so a file can be listed
  // shorter than it is.
  candidate.bytes = bytes;
  return candidate;
}

// The size is read at the moment of the call, so a file that grew since is listed at its new
// length. The file must exist, since file_size throws otherwise.
Candidate candidate_of(const fs::path& path) {
  Candidate candidate;
  candidate.path = path;
  candidate.bytes = fs::file_size(path);
  return candidate;
}

DupesReport find(const TempTree& tree, std::uint64_t min_bytes, std::size_t max_groups = 500) {
  Env env = Env::make(Platform::linux, tree.root(), {});
  EventSink sink = [](Event) {};
  // The first option is left empty, and the search still covers the tree because the Env has it as
  // its home folder.
  auto report = duplicates(env, DupesOptions{{}, min_bytes, max_groups}, sink);
  EXPECT_TRUE(report.ok());
  // A failed run is recorded above and then becomes an empty report, so the caller's own checks
  // fail without touching a missing value.
  return report.ok() ? std::move(report.value()) : DupesReport{};
}

// Expected digests from b3sum: the file is the test pattern with seed 0; the partial keys were
// hashed over the size (8 bytes, little-endian) followed by the blocks the key reads.
TEST(Keys, MatchReferenceBlake3) {
  TempTree tree;
  // The two sizes cover both forms of the partial key: 300000 is over 131072, so the first and the
  // last block are read, while 100000 is under it and only the first block is.
  auto big = tree.file("big.bin", 300000, 0);
  auto small = tree.file("small.bin", 100000, 0);
  auto empty = tree.file("empty.bin", 0, 0);
  EXPECT_EQ(full_key(candidate_of(big)), "2ce62a8eb1c48e36d7dcfd8639e3deb3b18d8c639e452af2a4cf5cb95a4bccf6");
  // An empty file does have a full key, the digest of no input. Two empty files would therefore
  // match by key, and it is the minimum size of a search that keeps them out.
  EXPECT_EQ(full_key(candidate_of(empty)), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  auto partial_big = partial_key(candidate_of(big));
  ASSERT_TRUE(partial_big);
  // The partial key comes back as raw bytes and needs hex() to be compared, while the full key is
  // already text.
  EXPECT_EQ(hex(*partial_big), "17bf4a956fcd6d83100bb585d3f83dc891cff6da3164da50d82379d49aed5690");
  auto partial_small = partial_key(candidate_of(small));
  ASSERT_TRUE(partial_small);
  EXPECT_EQ(hex(*partial_small), "5d817cdbeb45777688bffe421ad2034387a0d1273075e5c877b758ed92b0b11a");
  // A file that cannot be read gives no key at all. A key of nothing would make two vanished files
  // look like copies of each other.
  EXPECT_FALSE(full_key(named(tree / "gone", 5)));
  EXPECT_FALSE(partial_key(named(tree / "gone", 5)));
}

#ifndef _WIN32  // a named pipe in a folder is Linux's own
TEST(Keys, OnlyRegularFilesAreRead) {
  TempTree tree;
  // A plain open of a pipe for reading waits until somebody writes to it, and nobody does here, so
  // a key function that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
  tree.folder("folder");
  for (const char* name : {"pipe", "folder"}) {
    EXPECT_FALSE(full_key(named(tree / name, 5))) << name;
    EXPECT_FALSE(partial_key(named(tree / name, 5))) << name;
  }
}
#endif

TEST(Keys, PartialKeyHashesTheRecordedSize) {
  TempTree tree;
  auto path = tree.file("a.bin", 1000, 0);
  Candidate recorded = candidate_of(path);
  Candidate other = recorded;
  // Path and content stay the same and only the listed size changes, from 1000 to 999, so the keys
  // can differ only if the size takes part in the key.
  other.bytes = 999;
  EXPECT_NE(partial_key(recorded), partial_key(other));
}

// Pairs of one size whose contents differ at one byte: where the difference lies decides which
// phase tells them apart.
TEST(Duplicates, PartialKeyThresholds) {
  // A block is 65536 bytes, and the last block is read only above 131072. At 131073 bytes the
  // first block covers 0 to 65535 and the last 65537 to 131072, so the byte at 65536 is the only
  // one neither sees. At 131072 bytes the last block is not read, so a difference at 100000 goes
  // unnoticed until the full phase.
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t differ_at;
    std::uint64_t hashed_files;  // files that reached the full phase
  } cases[] = {
      {"first block", 300000, 10, 0},
      {"last block", 300000, 299990, 0},
      {"middle of a large file", 300000, 150000, 2},
      {"only middle byte at 131,073", 131073, 65536, 2},
      {"last byte at 131,073", 131073, 131072, 0},
      {"second half at 131,072 (first block only)", 131072, 100000, 2},
      {"after the first block at 100,000", 100000, 70000, 2},
  };
  for (const auto& c : cases) {
    TempTree tree;
    std::string content = TempTree::pattern(c.size, 0);
    tree.write("a.bin", content);
    // XOR with a non-zero value changes the byte whatever it was, so the two files differ at
    // exactly this one place.
    content[c.differ_at] = static_cast<char>(content[c.differ_at] ^ 0x55);
    tree.write("b.bin", content);
    DupesReport report = find(tree, 1);
    EXPECT_TRUE(report.groups.empty()) << c.what;
    // Zero means the partial keys already told the pair apart; 2 means they were equal and both
    // files had to be read in full.
    EXPECT_EQ(report.hashed_files, c.hashed_files) << c.what;
    EXPECT_EQ(report.scanned_files, 2u) << c.what;
  }
}

TEST(Duplicates, FindsIdenticalFilesAndIgnoresHardLinksAndEmptyFiles) {
  TempTree tree;
  tree.file("a/one.bin", 200000, 3);
  tree.file("b/two.bin", 200000, 3);
  tree.file("c/three.bin", 200000, 3);
  tree.file("single.bin", 5000, 4);
  tree.file("linked.bin", 4000, 5);
  // Two names of one file: removing one of them frees nothing, so they must not form a group.
  fs::create_hard_link(tree / "linked.bin", tree / "also-linked.bin");
  tree.file("empty1", 0);
  tree.file("empty2", 0);
  // The same content as the three copies, but the hidden file is left out of the group, which is
  // why 3 files are expected there and not 4.
  tree.file(".hidden-copy.bin", 200000, 3);
  DupesReport report = find(tree, 0);  // 0 counts as 1: the empty files never match
  ASSERT_EQ(report.groups.size(), 1u);
  const DupGroup& group = report.groups[0];
  EXPECT_EQ(group.bytes, 200000u);
  EXPECT_EQ(group.files.size(), 3u);
  // One copy stays, so the waste is two of the three: 2 × 200000.
  EXPECT_EQ(group.wasted, 400000u);
  EXPECT_EQ(report.wasted_bytes, 400000u);
  EXPECT_EQ(report.group_count, 1u);
  // Every file written above is counted, with both names of the linked one, the empty files and
  // the hidden one, although only three are read in full.
  EXPECT_EQ(report.scanned_files, 9u);
  EXPECT_EQ(report.hashed_files, 3u);
  EXPECT_EQ(group.hash, full_key(candidate_of(tree / "a/one.bin")));
  EXPECT_EQ(std::count_if(group.files.begin(), group.files.end(), [](const DupFile& f) { return f.keep; }), 1);
}

TEST(Duplicates, TheKeepRuleUsesTheDownloadsFolderThePlatformNames) {
  // On a Spanish desktop the download folder is "Descargas": its copy goes, the original stays.
  TempTree tree;
  tree.file("Descargas/informe.pdf", 20000, 7);
  tree.file("Documentos/informe.pdf", 20000, 7);
  // The copy in Descargas is made the older one, so by age alone it would be kept. Only the rule
  // about the download folder can turn the result round.
  tree.times("Descargas/informe.pdf", 1000, 1000);
  tree.times("Documentos/informe.pdf", 2000, 2000);
  Env env = Env::make(Platform::linux, tree.root(), {});
  // Holds env by reference, so a change to user_folders between two calls takes effect in the next
  // run.
  auto run = [&env]() {
    EventSink sink = [](Event) {};
    auto report = duplicates(env, DupesOptions{{}, 1, 500}, sink);
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.ok() ? report->groups.size() : 0u, 1u);
    return report.ok() && !report->groups.empty() ? report->groups[0] : DupGroup{};
  };
  // Named by the platform: the copy in Descargas is the one to let go.
  env.user_folders[UserFolder::downloads] = tree / "Descargas";
  DupGroup named = run();
  ASSERT_EQ(named.files.size(), 2u);
  EXPECT_EQ(named.files[0].path, (tree / "Documentos/informe.pdf").string());
  EXPECT_TRUE(named.files[0].keep);
  EXPECT_FALSE(named.files[0].in_downloads);
  EXPECT_EQ(named.files[1].path, (tree / "Descargas/informe.pdf").string());
  EXPECT_TRUE(named.files[1].in_downloads);
  // None named: the home folder's "Downloads", so here the oldest copy stays.
  env.user_folders.clear();
  DupGroup fallback = run();
  ASSERT_EQ(fallback.files.size(), 2u);
  // With Descargas no longer the download folder neither copy is marked, and the one dated 1000
  // wins over the one dated 2000.
  EXPECT_EQ(fallback.files[0].path, (tree / "Descargas/informe.pdf").string());
  EXPECT_TRUE(fallback.files[0].keep);
  EXPECT_FALSE(fallback.files[0].in_downloads);
}

TEST(Duplicates, ProgressRunsThroughTheThreePhases) {
  TempTree tree;
  tree.file("a.bin", 10, 1);
  tree.file("b.bin", 10, 1);
  // The same size as a and b but other content, so its partial key already sets it apart; d has
  // another size altogether. That leaves two files for the full phase.
  tree.file("c.bin", 10, 2);
  tree.file("d.bin", 11, 2);
  Env env = Env::make(Platform::linux, tree.root(), {});
  EventLog log;
  // The sink writes into log through its address, so log must outlive the run.
  EventSink sink = log.sink();
  auto report = duplicates(env, DupesOptions{{}, 1, 500}, sink);
  ASSERT_TRUE(report.ok());
  auto* last = std::get_if<TaskProgress>(&log.events.back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->task, "duplicates");
  EXPECT_EQ(last->detail, "full");
  EXPECT_EQ(last->total, 2u);  // a and b reached the full phase
  EXPECT_EQ(last->done, 2u);
  EXPECT_EQ(report->hashed_files, 2u);
}

TEST(Duplicates, MinimumIsBinaryKilobytesAndSaturates) {
  EXPECT_EQ(kilobytes_to_bytes(1024), 1048576u);
  // The smallest count that no longer fits: 2^54 × 1024 is 2^64, which would wrap round to 0 and
  // turn a huge minimum into none at all.
  EXPECT_EQ(kilobytes_to_bytes(std::numeric_limits<std::uint64_t>::max() / 1024 + 1),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(Duplicates, MostWasteFirstTiesByHashCutToMaxGroups) {
  TempTree tree;
  // Three groups: 2 × 3000 (waste 3000), 3 × 1000 (waste 2000), 2 × 2000 and 2 × 2000 of other
  // content (waste 2000 each).
  tree.file("p/a", 3000, 1);
  tree.file("p/b", 3000, 1);
  tree.file("q/a", 1000, 2);
  tree.file("q/b", 1000, 2);
  tree.file("q/c", 1000, 2);
  tree.file("r/a", 2000, 3);
  tree.file("r/b", 2000, 3);
  tree.file("s/a", 2000, 4);
  tree.file("s/b", 2000, 4);
  DupesReport all = find(tree, 1);
  ASSERT_EQ(all.groups.size(), 4u);
  EXPECT_EQ(all.groups[0].wasted, 3000u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(all.groups[i].wasted, 2000u);
  // The three groups waste the same, so the hash settles their order and makes it repeatable from
  // run to run.
  EXPECT_LT(all.groups[1].hash, all.groups[2].hash);
  EXPECT_LT(all.groups[2].hash, all.groups[3].hash);

  DupesReport cut = find(tree, 1, 2);
  ASSERT_EQ(cut.groups.size(), 2u);
  EXPECT_EQ(cut.group_count, 4u);
  // The cap shortens only the list. The totals still cover all four groups: 3000 + 3 × 2000.
  EXPECT_EQ(cut.wasted_bytes, 9000u);
  EXPECT_EQ(cut.groups[1].hash, all.groups[1].hash);
}

TEST(Duplicates, CancelledRunHasNoGroups) {
  TempTree tree;
  tree.file("a.bin", 100, 1);
  tree.file("b.bin", 100, 1);
  Env env = Env::make(Platform::linux, tree.root(), {});
  std::atomic<bool> cancel{true};
  EventSink sink = [](Event) {};
  auto report = duplicates_cancellable(env, DupesOptions{{}, 1, 500}, cancel, sink);
  // A cancel is not an error: the run still returns a report, marked as cancelled. The flag is up
  // before the start, so not even the walk counts a file.
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->cancelled);
  EXPECT_TRUE(report->groups.empty());
  EXPECT_EQ(report->scanned_files, 0u);
}

TEST(Regroup, CancelDropsUnreadButCountsAndMissingFilesDropOut) {
  TempTree tree;
  auto a = tree.file("a.bin", 100, 1);
  auto b = tree.file("b.bin", 100, 1);
  std::vector<Candidate> list = {candidate_of(a), candidate_of(b), named(tree / "gone.bin", 100)};
  Progress progress;
  std::atomic<bool> cancel{false};
  auto keyed = regroup_keyed(list, progress, cancel, full_key);
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_EQ(keyed[0].second.size(), 2u);
  // The missing file gets no key but still counts as done, so the progress reaches its total.
  EXPECT_EQ(progress.done(), 3u);

  fs::remove(b);  // deleted after the walk: the pair disappears
  // With b gone, a is left alone under its key, and a key with a single file is no group.
  EXPECT_TRUE(regroup(list, progress, cancel, full_key).empty());

  Progress cancelled;
  cancel = true;
  EXPECT_TRUE(regroup(list, cancelled, cancel, full_key).empty());
  // Nothing was read, yet all three count as done, so a cancelled phase does not leave the
  // progress hanging.
  EXPECT_EQ(cancelled.done(), 3u);
}

// Files that changed after the listing: one longer than listed leaves its group, even when
// another grew the same way (their first listed bytes alike), and a read of it stops soon after
// the listed length, however far it goes on (here a sparse file of 1 GiB listed at 1 MiB).
TEST(FullKey, AFileLongerThanListedLeavesItsGroupAndItsReadStopsThere) {
  TempTree tree;
  constexpr std::uint64_t kListed = 1 << 20;
  const fs::path a = tree.file("a.bin", kListed, 3);
  const fs::path b = tree.file("b.bin", kListed, 3);
  const fs::path grown_a = tree.file("grown_a.bin", kListed, 3);
  const fs::path grown_b = tree.file("grown_b.bin", kListed, 3);
  // Both files get the same ending and are still equal to each other, so only the comparison with
  // the listed length can drop them. Each stream is a temporary, closed and flushed before the
  // next step reads the file.
  for (const fs::path& grown : {grown_a, grown_b}) std::ofstream(grown, std::ios::binary | std::ios::app) << "appended";
  const fs::path sparse = tree.file("sparse.bin", kListed, 3);
  fs::resize_file(sparse, std::uint64_t{1} << 30);

  // Each of the five has the same first 1 MiB. A key that simply stopped at the listed length
  // would put them all into one group.
  std::vector<Candidate> list = {named(a, kListed), named(grown_a, kListed), named(b, kListed),
                                 named(grown_b, kListed), named(sparse, kListed)};
  Progress progress;
  std::atomic<bool> cancel{false};
  auto keyed = regroup_keyed(list, progress, cancel, full_key);
  ASSERT_EQ(keyed.size(), 1u);
  ASSERT_EQ(keyed[0].second.size(), 2u);
  // Members keep the order of the list they came from, even with the dropped files in between.
  EXPECT_EQ(keyed[0].second[0].path, a);
  EXPECT_EQ(keyed[0].second[1].path, b);
  EXPECT_EQ(keyed[0].first, full_key(candidate_of(a)));
  // Listed at their true length, the grown files are a pair again.
  EXPECT_EQ(regroup(std::vector<Candidate>{candidate_of(grown_a), candidate_of(grown_b)}, progress, cancel, full_key).size(), 1u);

  platform::FileReader reader = platform::FileReader::open(sparse);
  ASSERT_TRUE(reader.valid());
  std::uint64_t read_bytes = 0;
  // Passes the reads on and adds up what they returned, which shows how far content_key went into
  // the file.
  auto counted = [&](std::uint8_t* buffer, std::size_t size) {
    auto count = reader.read(buffer, size);
    if (count) read_bytes += *count;
    return count;
  };
  EXPECT_EQ(content_key(counted, kListed, cancel), std::nullopt);
  // It has to read past the listed length to learn that there is more, but the whole read must
  // stay within 2 MiB of the 1 GiB.
  EXPECT_GT(read_bytes, kListed);
  EXPECT_LE(read_bytes, kListed + (std::uint64_t{1} << 20)) << "the read stops within a block of the listed length";
}

// A cancel during the read of one file ends that read: the content here keeps coming (a file
// growing as it is read) and the cancel comes 4 MiB into it.
TEST(FullKey, ACancelEndsTheReadOfAFile) {
  constexpr std::uint64_t kCancelAt = 4 << 20;
  constexpr std::uint64_t kContent = std::uint64_t{256} << 20;
  std::atomic<bool> cancel{false};
  std::uint64_t read_bytes = 0;
  auto growing = [&](std::uint8_t* buffer, std::size_t size) -> std::optional<std::size_t> {
    // The content ends at 256 MiB, where the count becomes 0. If the cancel were never noticed,
    // the read would still finish and the limit checked below would fail, instead of the test
    // running for ever.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, kContent - read_bytes));
    std::fill(buffer, buffer + count, std::uint8_t{7});
    read_bytes += count;
    // Raised from inside the read, in the call that reaches 4 MiB, so the cancel arrives while the
    // file is being hashed and not before it.
    if (read_bytes >= kCancelAt) cancel = true;
    return count;
  };
  EXPECT_EQ(content_key(growing, kContent, cancel), std::nullopt);
  EXPECT_GE(read_bytes, kCancelAt);
  EXPECT_LE(read_bytes, kCancelAt + (std::uint64_t{4} << 20)) << "seen within a few MiB of the cancel";
  // Not cancelled, the same content is hashed to its end.
  const std::atomic<bool> never{false};
  std::uint64_t whole = 0;
  auto finite = [&](std::uint8_t* buffer, std::size_t size) -> std::optional<std::size_t> {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, (8 << 20) - whole));
    std::fill(buffer, buffer + count, std::uint8_t{7});
    whole += count;
    return count;
  };
  // The listed length is exactly what the source delivers, so there is a key, and the next check
  // shows that no byte was left unread.
  EXPECT_NE(content_key(finite, 8 << 20, never), std::nullopt);
  EXPECT_EQ(whole, std::uint64_t{8} << 20);
}

TEST(Group, KeepRuleAndOrder) {
  using namespace std::chrono;
  auto at = [](std::int64_t s) { return std::optional<TimePoint>(system_clock::time_point(seconds(s))); };
  fs::path downloads = "/home/u/Downloads";
  auto make = [](const char* path, std::optional<TimePoint> modified) {
    // Every copy is listed at 10 bytes, and nothing is read from disk: ranking needs only the
    // paths, the dates and the sizes.
    return Candidate{std::nullopt, path, 10, modified, std::nullopt, false};
  };
  // The kept copy is the oldest outside Downloads, or the oldest of all when every copy is inside.
  // The others follow by date: in the first row Docs (200) is kept, then come Downloads (100) and
  // a (300). A copy without a date ranks as older than any dated one.
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::vector<std::string> order;  // paths, the kept copy first
    std::vector<bool> in_downloads;
  } cases[] = {
      {"oldest in Downloads, newer elsewhere",
       {make("/home/u/Downloads/x.iso", at(100)), make("/home/u/Docs/x.iso", at(200)), make("/home/u/a/x.iso", at(300))},
       {"/home/u/Docs/x.iso", "/home/u/Downloads/x.iso", "/home/u/a/x.iso"},
       {false, true, false}},
      {"all in Downloads: the oldest",
       {make("/home/u/Downloads/b", at(200)), make("/home/u/Downloads/a", at(100))},
       {"/home/u/Downloads/a", "/home/u/Downloads/b"},
       {true, true}},
      {"undated first, equal times by path",
       {make("/home/u/z", at(100)), make("/home/u/b", at(100)), make("/home/u/n", std::nullopt)},
       {"/home/u/n", "/home/u/b", "/home/u/z"},
       {false, false, false}},
      {"a folder named like Downloads elsewhere is no Downloads",
       {make("/home/u/Downloads2/a", at(1)), make("/home/u/x/Downloads/b", at(2))},
       {"/home/u/Downloads2/a", "/home/u/x/Downloads/b"},
       {false, false}},
  };
  for (const auto& c : cases) {
    DupGroup result = group("h", c.candidates, KeepPlaces{downloads, {}});
    ASSERT_EQ(result.files.size(), c.order.size()) << c.what;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(result.files[i].path, c.order[i]) << c.what;
      // The kept copy is moved to the front, so the flag belongs to the first place and to no
      // other.
      EXPECT_EQ(result.files[i].keep, i == 0) << c.what;
      EXPECT_EQ(result.files[i].in_downloads, c.in_downloads[i]) << c.what;
    }
    EXPECT_EQ(result.wasted, 10u * (c.order.size() - 1)) << c.what;
  }
}

TEST(Group, CopyNames) {
  // The mark must stand apart from a name: at the end before the extension, even a double one such
  // as .tar.gz, or in front followed by "de" or "of". A number in brackets counts with one or two
  // digits, while the four of a year do not. A name that is nothing but the mark is no copy.
  struct Case {
    const char* name;
    bool copy;
  } cases[] = {
      {"IMG_2040 - copia.jpg", true},   {"IMG_2040 - Copia (2).jpg", true}, {"informe (1).pdf", true},
      {"informe (12).pdf", true},       {"Copia de informe.pdf", true},     {"copia (3) de informe.pdf", true},
      {"foto copy.jpg", true},          {"foto copy 2.jpg", true},          {"Factura - Copy.pdf", true},
      {"Copy of budget.xlsx", true},    {"backup (1).tar.gz", true},        {"notas - copia", true},
      {"IMG_2040.jpg", false},          {"Vacaciones (2019).jpg", false},   {"copy.txt", false},
      {"copia.txt", false},             {"Copiadora.pdf", false},           {"informe ().pdf", false},
      {"informe (a).pdf", false},       {"photocopy.jpg", false},           {"mi copia de seguridad.zip", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_copy_name(c.name), c.copy) << c.name;
}

// Copies of one date: the one no copy's name was given, then the one in the user's own folders,
// then path order. An older copy still wins whatever its name. (ASCII names: the Windows build
// reads a narrow path literal in its code page.)
TEST(Group, EqualDatesKeepTheOriginal) {
  using namespace std::chrono;
  auto at = [](std::int64_t s) { return std::optional<TimePoint>(system_clock::time_point(seconds(s))); };
  const KeepPlaces places{"/home/u/Descargas", {"/home/u/Documentos", "/home/u/Imagenes"}};
  auto make = [](const char* path, std::optional<TimePoint> modified) {
    return Candidate{std::nullopt, path, 10, modified, std::nullopt, false};
  };
  // The rows pin the order of the rules: outside Downloads, then date, then name, then own folder,
  // then path. With plan (1).pdf in Documentos and plan.pdf in viejo, both dated 5, the name
  // decides before the folder is looked at. Each row lists the loser first, so the input order
  // cannot pass for the right answer.
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::vector<std::string> order;  // paths, the kept copy first
  } cases[] = {
      {"a copy's name in an own folder loses to the original's name",
       {make("/home/u/Documentos/IMG_2040 - copia.jpg", at(100)), make("/home/u/Imagenes/IMG_2040.jpg", at(100))},
       {"/home/u/Imagenes/IMG_2040.jpg", "/home/u/Documentos/IMG_2040 - copia.jpg"}},
      {"an own folder beats a backup folder earlier in path order",
       {make("/home/u/Copia movil/IMG_2042.jpg", at(100)), make("/home/u/Imagenes/Camara/IMG_2042.jpg", at(100))},
       {"/home/u/Imagenes/Camara/IMG_2042.jpg", "/home/u/Copia movil/IMG_2042.jpg"}},
      {"the name comes before the folder",
       {make("/home/u/Documentos/plan (1).pdf", at(5)), make("/home/u/viejo/plan.pdf", at(5))},
       {"/home/u/viejo/plan.pdf", "/home/u/Documentos/plan (1).pdf"}},
      {"all alike: path order",
       {make("/home/u/Imagenes/b/x.jpg", at(5)), make("/home/u/Imagenes/a/x.jpg", at(5))},
       {"/home/u/Imagenes/a/x.jpg", "/home/u/Imagenes/b/x.jpg"}},
      {"an older copy-named file is still the oldest",
       {make("/home/u/Imagenes/x.jpg", at(200)), make("/home/u/Documentos/Copia de x.jpg", at(100))},
       {"/home/u/Documentos/Copia de x.jpg", "/home/u/Imagenes/x.jpg"}},
      {"the original's name in Downloads still gives way to a copy outside",
       {make("/home/u/Descargas/x.jpg", at(5)), make("/home/u/Documentos/x (1).jpg", at(5))},
       {"/home/u/Documentos/x (1).jpg", "/home/u/Descargas/x.jpg"}},
      {"a folder named like an own folder elsewhere is none",
       {make("/home/u/Documentos2/x.jpg", at(5)), make("/home/u/Documentos/x.jpg", at(5))},
       {"/home/u/Documentos/x.jpg", "/home/u/Documentos2/x.jpg"}},
      {"undated copies: the same ties",
       {make("/home/u/a/x - copia.jpg", std::nullopt), make("/home/u/b/x.jpg", std::nullopt)},
       {"/home/u/b/x.jpg", "/home/u/a/x - copia.jpg"}},
  };
  for (const auto& c : cases) {
    DupGroup result = group("h", c.candidates, places);
    ASSERT_EQ(result.files.size(), c.order.size()) << c.what;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(result.files[i].path, c.order[i]) << c.what;
      EXPECT_EQ(result.files[i].keep, i == 0) << c.what;
    }
  }
}

TEST(Group, OwnFoldersAreTheNamedOnesElseTheStandardOnes) {
  Env env = Env::make(Platform::linux, "/home/u", {});
  KeepPlaces standard = keep_places(env);
  EXPECT_EQ(standard.downloads, fs::path("/home/u/Downloads"));
  EXPECT_EQ(standard.own, (std::vector<fs::path>{"/home/u/Desktop", "/home/u/Documents", "/home/u/Music",
                                                 "/home/u/Pictures", "/home/u/Videos"}));
  env.user_folders = {{UserFolder::pictures, "/home/u/Imagenes"}, {UserFolder::downloads, "/home/u/Descargas"},
                      {UserFolder::templates, "/home/u/Plantillas"}};
  // A named folder replaces its standard one in the same place of the list, and those not named
  // keep the standard path. Templates is not among the own folders, so naming it changes nothing,
  // and the download folder is kept apart from the list.
  KeepPlaces named = keep_places(env);
  EXPECT_EQ(named.downloads, fs::path("/home/u/Descargas"));
  EXPECT_EQ(named.own, (std::vector<fs::path>{"/home/u/Desktop", "/home/u/Documents", "/home/u/Music",
                                              "/home/u/Imagenes", "/home/u/Videos"}));
}

// The finder itself: camera originals and their copies, all of one date, keep the originals.
TEST(Duplicates, EqualDatesKeepTheOriginalsOnDisk) {
  TempTree tree;
  std::vector<fs::path> files = {tree.file("Documents/IMG_2040 - copia.jpg", 3000, 4), tree.file("Pictures/IMG_2040.jpg", 3000, 4),
                                 tree.file("Copia movil/IMG_2042.jpg", 4000, 5),
                                 tree.file("Pictures/Camara/IMG_2042.jpg", 4000, 5)};
  // The files were written one after another, so their dates could differ and decide the result.
  // One shared date leaves it to the name in the first pair and to the own folder in the second,
  // where Copia movil comes first in path order.
  const auto when = fs::last_write_time(files[0]);
  for (const auto& file : files) fs::last_write_time(file, when);
  DupesReport report = find(tree, 1);
  ASSERT_EQ(report.groups.size(), 2u);
  std::set<std::string> kept;
  for (const auto& one : report.groups) {
    ASSERT_FALSE(one.files.empty());
    EXPECT_TRUE(one.files[0].keep);
    kept.insert(one.files[0].path);
  }
  EXPECT_EQ(kept, (std::set<std::string>{path_text(files[1]), path_text(files[3])}));
}

TEST(Group, ReportJsonIsExact) {
  using namespace std::chrono;
  DupGroup one = group("ab", {Candidate{std::nullopt, "/h/Downloads/x.bin", 7, system_clock::time_point(seconds(5)), {}, false},
                             Candidate{std::nullopt, "/h/x.bin", 7, std::nullopt, {}, false}},
                       KeepPlaces{"/h/Downloads", {}});
  // The totals are made up for this test, and all differ, so two fields written in each other's
  // place would show in the text.
  DupesReport report{{one}, 1, 7, 10, 2, 3, false};
  json::Value json = report;
  EXPECT_EQ(json.dump(),
            R"({"groups":[{"bytes":7,"hash":"ab","files":[{"path":"/h/x.bin","path_bytes":null,"name":"x.bin",)"
            R"("modified":null,"in_downloads":false,"keep":true},{"path":"/h/Downloads/x.bin","path_bytes":null,)"
            R"("name":"x.bin","modified":5,"in_downloads":true,"keep":false}],"wasted":7}],"group_count":1,)"
            R"("wasted_bytes":7,"scanned_files":10,"hashed_files":2,"duration_ms":3,"cancelled":false})");
}

#ifndef _WIN32  // names that are not UTF-8 exist on Linux only
TEST(Group, ANameThatIsNoTextCarriesItsBytes) {
  // The byte 0xff is not valid UTF-8 and is shown as the replacement character, which the second
  // path really contains. Both therefore print the same path, and only path_bytes tells them
  // apart. Neither has a date, so path order decides by the raw bytes, and 0xef comes before 0xff.
  DupGroup one = group("ab", {Candidate{std::nullopt, std::string("/h/x\xff.bin"), 7, std::nullopt, {}, false},
                             Candidate{std::nullopt, std::string("/h/x\xef\xbf\xbd.bin"), 7, std::nullopt, {}, false}},
                       KeepPlaces{"/h/Downloads", {}});
  json::Value json = one;
  EXPECT_EQ(json.dump(),
            "{\"bytes\":7,\"hash\":\"ab\",\"files\":[{\"path\":\"/h/x\xef\xbf\xbd.bin\",\"path_bytes\":null,"
            "\"name\":\"x\xef\xbf\xbd.bin\",\"modified\":null,\"in_downloads\":false,\"keep\":true},"
            "{\"path\":\"/h/x\xef\xbf\xbd.bin\",\"path_bytes\":\"L2gveP8uYmlu\",\"name\":\"x\xef\xbf\xbd.bin\","
            "\"modified\":null,\"in_downloads\":false,\"keep\":false}],\"wasted\":7}");
}
#endif

}  // namespace
}  // namespace norvel::disk

namespace norvel::disk {
namespace {

TEST(Duplicates, CancelledDuringTheWalkEndsWithoutGroups) {
  TempTree tree;
  tree.file("a.bin", 100, 1);
  tree.file("stop/b.bin", 100, 1);
  std::atomic<bool> cancel{false};
  // The hook is asked about folders during the walk, which gives the test a fixed moment to cancel
  // in the middle of it. It returns false, so no folder is refused and the cancel alone ends the
  // run.
  platform::ScopedRefusedFolders hook([&](const platform::NativeName& name) {
    if (name == testing::native_name("stop")) cancel = true;
    return false;
  });
  Env env = Env::make(Platform::linux, tree.root(), {});
  EventSink sink = [](Event) {};
  auto report = duplicates_cancellable(env, DupesOptions{{}, 1, 500}, cancel, sink);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->cancelled);
  EXPECT_TRUE(report->groups.empty());
  EXPECT_EQ(report->scanned_files, 2u);  // the folder being opened is still listed
  EXPECT_EQ(report->hashed_files, 0u);   // both files were dropped unread in the partial phase
}

}  // namespace
}  // namespace norvel::disk
