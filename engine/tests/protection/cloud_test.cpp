// Cloud files: the sync roots of the registry and the OneDrive variables, the listing-only scan with
// its counts, thresholds, progress and cancel, and freeing local copies with attrib.
#include "protection/cloud.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_home.h"
#include "platform/registry_fake.h"
#include "portable.h"
#include "text.h"

namespace norvel::protection::cloud {
namespace {

using platform::RegistryHive;
using testing::write_file;

constexpr const char* kManager = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";

// Every test gets a fresh temporary home and a registry of its own, so roots written by one test
// are not there in the next.
class CloudTest : public testing::FakeHome {
 protected:
  void SetUp() override {
    FakeHome::SetUp();
    use_registry_ = std::make_unique<platform::ScopedRegistry>(registry_);
  }
  void TearDown() override {
    // Reverse order of SetUp: the registry override ends while the base fixture is still standing.
    use_registry_.reset();
    FakeHome::TearDown();
  }
  Env windows(std::map<std::string, std::string> vars = {}) {
    // emplace keeps an entry that is already there, so a test that passes its own USERPROFILE
    // overrides the temporary home.
    vars.emplace("USERPROFILE", home_.string());
    return Env::make(Platform::windows, home_, std::move(vars));
  }
  // Writes one sync root as a value under <service>\UserSyncRoots. A failed ASSERT here leaves
  // only this helper, not the calling test, which then runs on without the root.
  void sync_root(const std::string& service, const std::string& value_name, const std::string& data) {
    const std::string key = std::string(kManager) + "\\" + service + "\\UserSyncRoots";
    ASSERT_TRUE(registry_.create_key(RegistryHive::local_machine, key));
    ASSERT_TRUE(registry_.write_value(RegistryHive::local_machine, key, value_name,
                                      {platform::registry_type::string, platform::string_bytes(data)}));
  }
  std::filesystem::path folder(const std::string& name) {
    std::filesystem::create_directories(home_ / name);
    return home_ / name;
  }
  void file(const std::filesystem::path& path, std::size_t size) { write_file(path, std::string(size, 'x')); }
  // A link to the target, which the fake reports as one; where no link can be made, a small file
  // that the fake reports as a link (a junction).
  void link(const std::filesystem::path& target, const std::filesystem::path& path) {
    if (testing::kMakesSymlinks) {
      std::filesystem::create_symlink(target, path);
    } else {
      file(path, 1);
    }
    // Needed in both branches: the placeholder of the second one is an ordinary file on disk, and
    // this entry alone makes it a link to the code under test.
    fake_.links.insert(path_text(path));
  }

  platform::FakeRegistry registry_;
  // Declared after registry_, so it is destroyed first and its reference to the registry never
  // outlives the object.
  std::unique_ptr<platform::ScopedRegistry> use_registry_;
};

TEST_F(CloudTest, ProvidersFromTheRegistryThenTheVariablesOfThisUserOnly) {
  const auto drive = folder("Drive");
  const auto box = folder("Box Sync");
  const auto onedrive = folder("OneDrive");
  // The data ends in two backslashes, yet the id expected below is the bare folder path, so
  // trailing separators must be stripped, like the trailing NUL of the next root.
  sync_root("GoogleDrive!S-1-5!ana", "S-1-5", drive.string() + "\\\\");
  sync_root("DriveFS!x", "a", box.string() + std::string(1, '\0'));  // trailing NUL
  sync_root("Custom", "b", (home_ / "missing").string());
  sync_root("OneDrive!S-1!Personal", "c", onedrive.string());
  sync_root("Other!x", "d", (root_ / "elsewhere").string());
  // The folder has to exist: it is then left out for lying outside the profile and not for being
  // absent, which is the case of "missing" above.
  std::filesystem::create_directories(root_ / "elsewhere");
  // A sibling of the profile sharing its leading letters is another user's folder.
  std::filesystem::create_directories(root_ / "homeo" / "OneDrive");
  sync_root("OneDrive!S-2!Personal", "e", (root_ / "homeo" / "OneDrive").string());

  const auto work = folder("OneDrive - Work");
  // The OneDrive folder is named by both the registry and a variable but must appear once. The
  // work folder is known from its variable alone and follows the registry's roots. Box Sync
  // precedes Drive although it was written later, so the list does not follow the order of
  // creation.
  const auto roots = providers(windows({{"OneDrive", onedrive.string()}, {"OneDriveCommercial", work.string()}}));
  EXPECT_EQ(json::compact(json::Value(roots)),
            json::compact(json::Value::array({
                {{"id", box.string()}, {"name", "Google Drive"}},
                {{"id", drive.string()}, {"name", "Google Drive"}},
                {{"id", onedrive.string()}, {"name", "OneDrive"}},
                {{"id", work.string()}, {"name", "OneDrive"}},
            })));

  // The home argument is unchanged here and only USERPROFILE differs, which shows that the
  // variable decides whose roots count. The Linux call after it finds nothing although the
  // registry still holds the roots.
  EXPECT_TRUE(providers(windows({{"USERPROFILE", (root_ / "other").string()}})).empty());
  EXPECT_TRUE(providers(Env::make(Platform::linux, home_, {{"USERPROFILE", home_.string()}})).empty());
}

TEST_F(CloudTest, ScanCountsLocalAndOnlineOnlyFilesAndListsLargeCopies) {
  const auto root = folder("OneDrive");
  // The listing limit is 5,000,000 bytes inclusive: big.bin is listed, and just-under.bin, one
  // byte smaller, is only counted.
  file(root / "big.bin", 5'000'000);
  file(root / "just-under.bin", 4'999'999);
  file(root / "sub" / "pinned.bin", 6'000'000);
  file(root / "sub" / "placeholder.bin", 9'000'000);
  fake_.attributes[(root / "sub" / "pinned.bin").string()] = kPinned;
  // This attribute makes the file online only: it raises cloud_only_files, and its 9,000,000 bytes
  // stay out of local_bytes and the list.
  fake_.attributes[(root / "sub" / "placeholder.bin").string()] = 0x400000;
  link(root / "big.bin", root / "link.bin");

  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::string>> events;
  const CloudReport report = scan(windows({{"OneDrive", root.string()}}), cancel,
                                  [&](std::uint64_t seen, const std::string& detail) { events.emplace_back(seen, detail); });
  json::Value reply = report;
  // The times come from files written during the run, so they cannot stand in a fixed text. Their
  // presence is checked separately below.
  for (json::Value& f : reply["files"]) f.erase("modified");
  auto text = [](const std::filesystem::path& path) { return testing::json_escaped(path_text(path)); };
  // local_bytes is 5,000,000 + 4,999,999 + 6,000,000 = 15,999,999, without the placeholder and the
  // link. The list runs from the largest copy down, so pinned.bin comes before big.bin.
  EXPECT_EQ(json::compact(reply),
            R"({"supported":true,"summaries":[{"provider":{"id":")" + text(root) +
                R"(","name":"OneDrive"},"local_bytes":15999999,"local_files":3,"cloud_only_files":1}],"files":[)"
                R"({"path":")" + text(root / "sub" / "pinned.bin") + R"(","name":"pinned.bin","bytes":6000000,"provider_id":")" +
                text(root) + R"(","pinned":true},{"path":")" + text(root / "big.bin") +
                R"(","name":"big.bin","bytes":5000000,"provider_id":")" + text(root) +
                R"(","pinned":false}],"cancelled":false})");
  EXPECT_TRUE(report.files[0].modified.has_value());
  // Fewer than 500 files give no report on the way, only the closing one with an empty detail. It
  // counts the three local files and the placeholder; the link is not seen.
  EXPECT_EQ(events, (std::vector<std::pair<std::uint64_t, std::string>>{{4, ""}}));
}

TEST_F(CloudTest, ALargeCopyShowsItsTimeFromTheEpochOn) {
  struct TimeCase {
    const char* name;
    std::int64_t nanoseconds;
    std::optional<std::uint64_t> modified;
  };
  // Half a second before the epoch is the telling case: rounding towards zero would make it second
  // 0, a valid time, but it must give no time at all. After the epoch the fraction is dropped, so
  // 1.5 s gives 1.
  const TimeCase cases[] = {
      {"two seconds before", -2'000'000'000, std::nullopt},
      {"half a second before", -500'000'000, std::nullopt},
      {"the epoch", 0, 0u},
      {"a second and a half after", 1'500'000'000, 1u},
  };
  const auto root = folder("OneDrive");
  for (const TimeCase& c : cases) {
    // Exactly the listing limit; a smaller file would never reach report.files and its time could
    // not be checked.
    file(root / c.name, 5'000'000);
    ASSERT_TRUE(testing::set_modified_ns(root / c.name, c.nanoseconds)) << c.name;
  }
  std::atomic<bool> cancel{false};
  const CloudReport report = scan(windows({{"OneDrive", root.string()}}), cancel, nullptr);
  ASSERT_EQ(report.files.size(), std::size(cases));
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All copies have the same size, so their order in the report says nothing and each is looked
    // up by name.
    auto found = std::find_if(report.files.begin(), report.files.end(),
                              [&](const CloudFile& f) { return f.name == c.name; });
    ASSERT_NE(found, report.files.end());
    EXPECT_EQ(found->modified, c.modified);
  }
}

TEST_F(CloudTest, ProgressEveryFiveHundredFilesAndCancelAcrossRoots) {
  const auto first = folder("OneDrive");
  const auto second = folder("Dropbox");
  const auto third = folder("Box");
  for (int i = 0; i < 300; ++i) {
    file(first / ("a" + std::to_string(i)), 1);
    file(second / ("b" + std::to_string(i)), 1);
    file(third / ("c" + std::to_string(i)), 1);
  }
  // Dropbox is the middle root both in this order and by name, so the report at 500 files falls
  // inside it either way.
  sync_root("OneDrive!1", "a", first.string());
  sync_root("Dropbox!2", "b", second.string());
  sync_root("Box!3", "c", third.string());

  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::string>> events;
  const CloudReport report = scan(windows(), cancel, [&](std::uint64_t seen, const std::string& detail) {
    events.emplace_back(seen, detail);
    // The count runs on across roots: 300 files of the first and 200 of the second make 500. The
    // flag must be seen before the next file, or the second summary would exceed 200.
    if (seen == 500) cancel = true;  // during the second root
  });
  // A cancelled scan still sends the closing report, with the count reached so far. The third root
  // keeps its summary too, with zero files.
  EXPECT_EQ(events, (std::vector<std::pair<std::uint64_t, std::string>>{{500, "Dropbox"}, {500, ""}}));
  ASSERT_EQ(report.summaries.size(), 3u);
  EXPECT_EQ(report.summaries[0].local_files, 300u);
  EXPECT_EQ(report.summaries[1].local_files, 200u);
  EXPECT_EQ(report.summaries[2].local_files, 0u);
  EXPECT_TRUE(report.cancelled);
}

TEST_F(CloudTest, NoRootAndLinuxAnswers) {
  std::atomic<bool> cancel{false};
  std::vector<std::uint64_t> seen;
  EXPECT_EQ(json::compact(json::Value(scan(windows(), cancel, [&](std::uint64_t n, const std::string&) { seen.push_back(n); }))),
            R"({"supported":true,"summaries":[],"files":[],"cancelled":false})");
  // Even with nothing to walk, the closing report comes once, with a count of 0.
  EXPECT_EQ(seen, std::vector<std::uint64_t>{0});
  EXPECT_EQ(json::compact(json::Value(scan(Env::make(Platform::linux, home_, {}), cancel, nullptr))),
            R"({"supported":false,"summaries":[],"files":[],"cancelled":false})");
}

TEST_F(CloudTest, FreeRunsAttribOnlyOnLocalFilesInsideARoot) {
  const auto root = folder("OneDrive");
  // Its name begins with the root's name, so a plain text prefix test would wrongly take c.bin for
  // a file inside the root.
  const auto sibling = folder("OneDriveX");
  file(root / "a.bin", 10);
  file(root / "b.bin", 20);
  file(root / "online.bin", 30);
  file(root / "quote\"d.bin", 5);
  file(root / "fails.bin", 7);
  file(sibling / "c.bin", 40);
  std::filesystem::create_directories(root / "folder");
  link(root / "a.bin", root / "link.bin");
  fake_.attributes[(root / "online.bin").string()] = 0x1000;
  fake_.tool_handler = [&](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    // The path is the last argument of attrib. Exit code 1 for fails.bin stands for a tool that
    // ran and refused, which must count as a failure of that path alone.
    return platform::ToolOutput{argv.back() == (root / "fails.bin").string() ? 1 : 0, "", ""};
  };
  const std::vector<std::string> paths = {
      (root / "a.bin").string(),      root.string(),
      (root / "folder").string(),     (sibling / "c.bin").string(),
      (root / "online.bin").string(), (root / "quote\"d.bin").string(),
      (root / "missing.bin").string(), (root / "link.bin").string(),
      (root / "." / "b.bin").string(), (root / "fails.bin").string(),
      (root / "b.bin").string(),
  };
  const Result<CloudFreeResult> freed = free(windows({{"OneDrive", root.string()}}), paths);
  ASSERT_TRUE(freed.ok()) << freed.error();
  const CloudFreeResult& result = *freed;
  // Only a.bin (10) and b.bin (20) add up; the 7 bytes of fails.bin do not count, although attrib
  // ran on it.
  EXPECT_EQ(result.freed_bytes, 30u);
  EXPECT_EQ(result.freed, (std::vector<std::string>{paths[0], paths[10]}));
  // paths[8] names b.bin through a "." component and is refused, while the plain spelling in
  // paths[10] is freed. Failures keep the order of the request.
  EXPECT_EQ(result.failures, (std::vector<std::string>{paths[1], paths[2], paths[3], paths[4], paths[5], paths[6],
                                                        paths[7], paths[8], paths[9]}));
  // Three calls for eleven paths: every other path is turned down before attrib starts, and the
  // failure of paths[9] does not stop paths[10].
  EXPECT_EQ(fake_.calls().tools, (std::vector<std::vector<std::string>>{
                                     {"attrib", "+U", "-P", paths[0]},
                                     {"attrib", "+U", "-P", paths[9]},
                                     {"attrib", "+U", "-P", paths[10]},
                                 }));
  // An empty request succeeds with an empty result, even where no root exists.
  EXPECT_EQ(json::compact(json::Value(*free(windows(), {}))), R"({"freed_bytes":0,"freed":[],"failures":[]})");
}

TEST_F(CloudTest, FreeRefusesAPathThatPassesThroughALinkInsideTheRoot) {
  NORVEL_NEEDS_SYMLINKS();
  // <root>/link leads to the user's Documents: freeing <root>/link/thesis.docx would turn a file
  // that no service synchronises into an online-only one.
  const auto root = folder("OneDrive");
  const auto documents = folder("Documents");
  file(documents / "thesis.docx", 10);
  // Unlike the link helper, this adds nothing to fake_.links, so the refusal has to come from the
  // link on disk.
  std::filesystem::create_directory_symlink(documents, root / "link");
  // A junction, as the platform reports one, deeper down.
  const auto junction = folder("OneDrive/Work/Junction");
  file(junction / "plan.docx", 20);
  // On disk this is a plain folder; only the platform's answer gives it away. Every folder between
  // root and file must therefore be asked about, not just the file itself.
  fake_.links.insert(junction.string());
  // A root that is itself a link is walked and freed from, as the scan walks it.
  const auto real_root = folder("Dropbox-real");
  file(real_root / "Sub" / "kept.bin", 30);
  std::filesystem::create_directory_symlink(real_root, home_ / "Dropbox");
  file(root / "Work" / "own.docx", 40);
  fake_.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::ToolOutput{0, "", ""};
  };
  const std::vector<std::string> paths = {
      (root / "link" / "thesis.docx").string(),
      (junction / "plan.docx").string(),
      (home_ / "Dropbox" / "Sub" / "kept.bin").string(),
      (root / "Work" / "own.docx").string(),
  };
  // OneDriveConsumer names the Dropbox link itself as a root. Links are refused only below a root,
  // so kept.bin passes.
  const Result<CloudFreeResult> freed =
      free(windows({{"OneDrive", root.string()}, {"OneDriveConsumer", (home_ / "Dropbox").string()}}), paths);
  ASSERT_TRUE(freed.ok()) << freed.error();
  // The freed path keeps the spelling of the request, through home_/Dropbox, and is not rewritten
  // to Dropbox-real; attrib receives the same spelling.
  EXPECT_EQ(freed->freed, (std::vector<std::string>{paths[2], paths[3]}));
  EXPECT_EQ(freed->failures, (std::vector<std::string>{paths[0], paths[1]}));
  // 30 bytes of kept.bin and 40 of own.docx.
  EXPECT_EQ(freed->freed_bytes, 70u);
  EXPECT_EQ(fake_.calls().tools, (std::vector<std::vector<std::string>>{{"attrib", "+U", "-P", paths[2]},
                                                                        {"attrib", "+U", "-P", paths[3]}}));
}

TEST_F(CloudTest, FreeingIsRefusedOffWindows) {
  // Off Windows the whole call fails with one error instead of listing each path as a failure, and
  // no tool is started. The file need not exist, since the platform alone decides.
  const Result<CloudFreeResult> freed = free(Env::make(Platform::linux, home_, {}), {(home_ / "a.bin").string()});
  ASSERT_FALSE(freed.ok());
  EXPECT_EQ(freed.error(), "Liberar copias locales de archivos en la nube solo es posible en Windows.");
  EXPECT_TRUE(fake_.calls().tools.empty());
}

}  // namespace
}  // namespace norvel::protection::cloud
