// The cleanup clean over temporary homes: what goes, what stays, outcomes, failures, events,
// cancellation and the JSON reply.
#include "cleanup/clean.h"

#include <gtest/gtest.h>

#include "cleanup/collect.h"
#include "cleanup_fixture.h"
#include "platform/walk.h"
#include "portable.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::CleanReport;
using cleanup::CleanRequest;
using cleanup_testing::build_linux_home;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;
using cleanup::Mode;
using cleanup::Rule;

// Each test fills `home_`, runs the clean against an Env that points at it, then checks three
// views of the same run: the report, the events kept in `log_.texts`, and what is left on the
// disk. The platform calls go through `fake_`, so a test can make a chosen removal fail, list
// running processes or change the disk just before a removal. Tests that break the disk or the
// flag in mid-run do it from a callback, which the clean reaches on its own thread of control.
class CleanTest : public ::testing::Test {
 protected:
  // Runs one clean with the events going to `log_`. Without a `cancel` flag a local one that stays
  // false is used; it lives until the call has returned. `log_` is not cleared here, so a test
  // that runs twice and checks the events must clear it in between.
  CleanReport run(const Env& env, const std::vector<Rule>& list, CleanRequest request,
                  const std::atomic<bool>* cancel = nullptr) {
    EventSink sink = log_.sink();
    std::atomic<bool> never{false};
    // Both arms of the conditional name existing objects, so the clean reads the caller's own flag
    // and not a copy. A callback that sets the flag during the run is therefore seen.
    return cleanup::clean_cancellable(env, list, request, cancel ? *cancel : never, sink);
  }
  // `symlink_status` looks at the entry itself, so a link whose target is gone still counts as
  // present. Plain `fs::exists` on the path would follow the link and call it missing.
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(home_ / relative)); }

  // Members are built in this order and destroyed in reverse. `use_` refers to `fake_`, so `fake_`
  // has to stand before it and outlive it.
  cleanup_testing::RemovalFake fake_;
  platform::ScopedOs use_{fake_};
  TempHome home_;
  cleanup_testing::EventLog log_;
};

TEST_F(CleanTest, LinuxTargetsOfTheBuiltinRules) {
  build_linux_home(home_);
  fake_.trash_folder = home_ / "fake-trash";
  Env env = cleanup_testing::linux_env(home_.root());
  CleanRequest request;
  // The ids are not in catalogue order and the last one names no rule. The unknown id gets neither
  // an outcome nor a failure, so five ids give four entries in the report.
  request.rule_ids = {"trash.user", "browser.chrome", "system.user_caches", "ai.huggingface", "no.such.rule"};
  // An unticked item, written with a doubled and a final separator.
  request.exclude = {home_.text(".config/google-chrome/Default//GPUCache/data_1/")};
  CleanReport report = run(env, cleanup::builtin(), request);

  ASSERT_EQ(report.rules.size(), 4u);  // catalogue order
  // The measured time differs from run to run, so it is set to a fixed number before the whole
  // reply is compared as text.
  report.duration_ms = 3;
  // The totals are sums over the rules. Freed is 130 + 90 + 85 = 305: data_0 (100) and js (30) for
  // the browser, other-app (70) and fontconfig (20) for the caches, old.txt (60) with its record
  // (25) for the trash. Moved is 1000 + 40 for the models folder. Removed is 1 + 2 + 2 + 1 = 6,
  // the trashed file and its record counting as one item.
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"dry_run":false,"freed_bytes":305,"moved_bytes":1040,"removed":6,"rules":[)"
            R"({"rule_id":"ai.huggingface","freed_bytes":0,"moved_bytes":1040,"removed":1,"skipped":null},)"
            R"({"rule_id":"browser.chrome","freed_bytes":130,"moved_bytes":0,"removed":2,"skipped":null},)"
            R"({"rule_id":"system.user_caches","freed_bytes":90,"moved_bytes":0,"removed":2,"skipped":null},)"
            R"({"rule_id":"trash.user","freed_bytes":85,"moved_bytes":0,"removed":1,"skipped":null}],"failures":[],)"
            R"("duration_ms":3,"cancelled":false})");

  // Removed: the chosen candidates. The Hugging Face models went to the Recycle Bin.
  EXPECT_FALSE(exists(".cache/huggingface/hub"));
  // The size is asserted, not just expected, because the next line reads the first element.
  ASSERT_EQ(fake_.calls().trashed.size(), 1u);
  EXPECT_EQ(fake_.calls().trashed[0], home_ / ".cache/huggingface/hub");
  EXPECT_FALSE(exists(".config/google-chrome/Default/GPUCache/data_0"));
  EXPECT_FALSE(exists(".cache/google-chrome/Profile 1/Code Cache/js"));
  EXPECT_FALSE(exists(".cache/other-app"));
  EXPECT_FALSE(exists(".cache/fontconfig"));
  EXPECT_FALSE(exists(".local/share/Trash/files/old.txt"));
  EXPECT_FALSE(exists(".local/share/Trash/info/old.txt.trashinfo"));  // with its entry
  // Kept: the matched folders, the unticked item, excluded names, other rules' paths.
  for (const char* kept : {".config/google-chrome/Default/GPUCache/data_1", ".cache/google-chrome/Profile 1/Code Cache",
                           ".config/google-chrome/Local State", ".cache/norvel/x", ".cache/app.norvel.desktop/y",
                           ".cache/lm-studio/models/x", ".lmstudio/models/m.gguf", ".ollama/models/blobs/sha256-1",
                           ".npm/_cacache/index-v5/x", ".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde.crate",
                           ".local/share/Trash/files", ".local/share/Trash/info"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }

  // One event for each of the six removed items. Progress events depend on the machine's speed and
  // are kept out of `texts`, which is what makes an exact count and fixed positions possible here.
  ASSERT_EQ(log_.texts.size(), 6u);
  EXPECT_EQ(log_.texts[0], R"({"event":"item_removed","rule_id":"ai.huggingface","path":")" +
                               home_.json(".cache/huggingface/hub") + R"(","bytes":1040})");
  // A rule removes in the order of its targets: the code cache under the cache folder comes first.
  EXPECT_EQ(log_.texts[1], R"({"event":"item_removed","rule_id":"browser.chrome","path":")" +
                               home_.json(".cache/google-chrome/Profile 1/Code Cache/js") + R"(","bytes":30})");
  EXPECT_EQ(log_.texts[2], R"({"event":"item_removed","rule_id":"browser.chrome","path":")" +
                               home_.json(".config/google-chrome/Default/GPUCache/data_0") + R"(","bytes":100})");
}

// A request without rule ids does not mean all rules: the report has no outcomes, no event is sent
// and the files stay.
TEST_F(CleanTest, NothingChosenRemovesNothing) {
  build_linux_home(home_);
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), cleanup::builtin(), CleanRequest{});
  report.duration_ms = 0;
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"dry_run":false,"freed_bytes":0,"moved_bytes":0,"removed":0,"rules":[],"failures":[],"duration_ms":0,"cancelled":false})");
  EXPECT_TRUE(log_.texts.empty());
  EXPECT_TRUE(exists(".cache/other-app/cache.bin"));
}

TEST_F(CleanTest, NeverRemovesProtectedPaths) {
  home_.folder("Desktop");
  home_.file("Documents/report.txt", 4);
  home_.file(".ssh/id_ed25519", 4);
  home_.file("junk.tmp", 3);
  // Mode::item offers the matched path itself, while the default mode offers the entries inside
  // it. The first rule thus aims at the home folder, two folders in it and a system folder as
  // whole items, and the second at each entry of the home folder.
  const std::vector<Rule> list = {make_rule("home-item", {"~", "~/Documents", "~/.ssh", "/usr"}, Mode::item),
                                  make_rule("home-contents", {"~"})};
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), list, CleanRequest{{"home-item", "home-contents"}, {}});
  // Of all the targets only junk.tmp (3 bytes) goes, as an entry of the home folder under the
  // second rule. Desktop, Documents and .ssh are entries of the same folder and are passed over,
  // even the empty Desktop.
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.freed_bytes, 3u);
  EXPECT_FALSE(exists("junk.tmp"));
  EXPECT_TRUE(exists("Desktop"));
  EXPECT_TRUE(exists("Documents/report.txt"));
  EXPECT_TRUE(exists(".ssh/id_ed25519"));
  EXPECT_TRUE(fs::exists("/usr"));
}

TEST_F(CleanTest, ATempVariableAtTheDriveLeavesTheProfilesAlone) {
  // TEMP names the folder above every profile: the old temp rule would see the profiles' folder as
  // one of its entries, and removing it would take the home folder with it. A folder that holds
  // the home folder is no temp folder: nothing of it goes.
  home_.file("Users/me/Documents/thesis.docx", 10);
  home_.file("old.tmp", 4);
  // The entries are made three days old so that their age is not what keeps them; a fresh entry
  // would stay in any case and the test would show nothing. The times are set after the files are
  // made, since making an entry in a folder renews that folder's time.
  for (const char* old : {"Users", "Users/me", "old.tmp"}) {
    cleanup_testing::set_time_from_now(home_ / old, -3 * 86400);
  }
  // The home folder is Users/me, two levels below the folder TEMP names, so the temp folder here
  // is an ancestor of the home and not its direct parent.
  Env env = Env::make(Platform::windows, home_ / "Users/me", {{"TEMP", home_.root().string()}});
  CleanReport report = run(env, cleanup::builtin(), CleanRequest{{"system.temp_files"}, {}});
  EXPECT_EQ(report.removed, 0u);
  // old.tmp would be an ordinary old temp file elsewhere. It stays because the whole folder is
  // refused, not just the entry that leads to the home.
  EXPECT_TRUE(exists("old.tmp"));
  EXPECT_TRUE(exists("Users/me/Documents/thesis.docx"));
}

TEST_F(CleanTest, ACacheVariableAtTheUsersFoldersCleansNothingOfThem) {
  home_.file("Documents/thesis.odt", 10);
  home_.file(".ssh/id_ed25519", 1);
  home_.file(".config/app/settings.ini", 1);
  home_.file("notes.txt", 4);
  // The values point the cache variable at folders that hold the user's own files. No round may
  // remove anything, so the same files serve all of them, and the value is printed with a failed
  // check to tell the rounds apart.
  for (const std::string& value : {home_.text(""), home_.text("Documents"), home_.text(".ssh"), home_.text(".config")}) {
    const Env env = cleanup_testing::linux_env(home_.root(), {{"XDG_CACHE_HOME", value}});
    CleanReport report = run(env, cleanup::builtin(), CleanRequest{{"system.user_caches", "ai.huggingface"}, {}});
    EXPECT_EQ(report.removed, 0u) << value;
    // The refusal is silent: nothing is offered from such a folder, so nothing is tried and no
    // failure is reported either.
    EXPECT_TRUE(report.failures.empty()) << value;
  }
  for (const char* kept : {"Documents/thesis.odt", ".ssh/id_ed25519", ".config/app/settings.ini", "notes.txt"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
}

TEST_F(CleanTest, AVariableHoldingARelativePathCleansNothing) {
  // Started from the home folder with the cache or temp variable set to ".", the rules would list
  // the current folder, where "Documents" does not read as the protected <home>/Documents.
  home_.file("Documents/thesis.docx", 10);
  home_.file("notes.txt", 4);
  // Backdated for the temp rule, which leaves fresh entries alone; without this the Windows half
  // would pass because of the files' age.
  for (const char* old : {"Documents", "notes.txt"}) {
    cleanup_testing::set_time_from_now(home_ / old, -3 * 86400);
  }
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // checks. Otherwise later tests would start in a folder that `home_` has already deleted.
  const fs::path previous = fs::current_path();
  fs::current_path(home_.root());
  const Env linux_env = cleanup_testing::linux_env(home_.root(), {{"XDG_CACHE_HOME", "."}});
  const Env windows_env = Env::make(Platform::windows, home_.root(), {{"TEMP", "."}});
  CleanReport on_linux = run(linux_env, cleanup::builtin(), CleanRequest{{"system.user_caches"}, {}});
  CleanReport on_windows = run(windows_env, cleanup::builtin(), CleanRequest{{"system.temp_files"}, {}});
  fs::current_path(previous);
  EXPECT_EQ(on_linux.removed, 0u);
  EXPECT_EQ(on_windows.removed, 0u);
  EXPECT_TRUE(exists("Documents/thesis.docx"));
  EXPECT_TRUE(exists("notes.txt"));
}

// The rule offers three candidates: keep, go and c. Of the three exclusions only "cache/./keep"
// equals one of them, once its "." step is dropped, so paths are compared in a normal form and not
// as raw text.
TEST_F(CleanTest, ExclusionIsByEqualPathOnly) {
  home_.file("cache/keep/a", 5);
  home_.file("cache/go/b", 6);
  home_.file("cache/c", 7);
  Rule rule = make_rule("r", {home_.text("cache")});
  // Excluding the matched folder itself protects none of its entries; excluding a candidate keeps it
  // with everything in it; a different letter case is a different path.
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule},
                           CleanRequest{{"r"}, {home_.text("cache"), home_.text("cache/./keep"), home_.text("cache/C")}});
  // go (6 bytes) and c (7 bytes) are removed, which makes 13. An exclusion that worked by prefix
  // would have let "cache" protect all three and given 0.
  EXPECT_EQ(report.removed, 2u);
  EXPECT_EQ(report.freed_bytes, 13u);
  EXPECT_TRUE(exists("cache/keep/a"));
  EXPECT_FALSE(exists("cache/go"));
  EXPECT_FALSE(exists("cache/c"));
}

TEST_F(CleanTest, RulesWithRunningAppsAreSkipped) {
  home_.file("lm/models/a", 5);
  home_.file("other/b", 6);
  Rule lm = make_rule("lm", {home_.text("lm/models")}, Mode::item);
  lm.requires_closed = {"LM Studio", "lm-studio", "LM Studio.exe"};
  Rule other = make_rule("other", {home_.text("other")});
  platform::ProcessInfo a, b;
  a.name = "LM Studio.exe";
  b.name = "lm-studio";
  // Two processes are running, but the skip text checked below names all three entries of
  // `requires_closed`, in the rule's order and not in the order of the process list.
  fake_.process_list = {a, b};
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {lm, other}, CleanRequest{{"lm", "other"}, {}});
  ASSERT_EQ(report.rules.size(), 2u);
  EXPECT_EQ(report.rules[0].skipped, "app_running:LM Studio,lm-studio,LM Studio.exe");
  // A skipped rule still gets an outcome, with zero counts and the reason in `skipped`. The rule
  // after it runs as usual, and a skip does not make the run count as cancelled.
  EXPECT_EQ(report.rules[0].removed, 0u);
  EXPECT_TRUE(exists("lm/models/a"));
  EXPECT_EQ(report.rules[1].removed, 1u);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(log_.texts.size(), 1u);  // nothing of the skipped rule is reported

  // With the flag already set: the skipped rule never reads it, the next one stops before its first item.
  home_.file("other/b", 6);
  // The flag is set before the run starts. The first run removed other/b, so the file was made
  // again above; otherwise its rule would have nothing to stop at.
  std::atomic<bool> cancel{true};
  // Forgets the event of the first run, so that the empty log checked at the end speaks for the
  // second run alone.
  log_.clear();
  CleanReport cancelled = run(cleanup_testing::linux_env(home_.root()), {lm, other}, CleanRequest{{"lm", "other"}, {}}, &cancel);
  cancelled.duration_ms = 0;
  // Both rules have an outcome although nothing was removed. The one stopped by the flag has
  // `skipped` null, which tells it apart from the one whose application is running; the stop
  // itself shows only in `cancelled`.
  EXPECT_EQ(json::compact(json::Value(cancelled)),
            R"({"dry_run":false,"freed_bytes":0,"moved_bytes":0,"removed":0,"rules":[)"
            R"({"rule_id":"lm","freed_bytes":0,"moved_bytes":0,"removed":0,"skipped":"app_running:LM Studio,lm-studio,LM Studio.exe"},)"
            R"({"rule_id":"other","freed_bytes":0,"moved_bytes":0,"removed":0,"skipped":null}],"failures":[],"duration_ms":0,"cancelled":true})");
  EXPECT_TRUE(exists("other/b"));
  EXPECT_TRUE(log_.texts.empty());
}

// Two rules reach below .cache: the browser's own and the one for the user's caches in general.
// Skipping the first would be worth nothing if the second then removed the google-chrome folder as
// one of its entries, so both are chosen here and only other-app may go.
TEST_F(CleanTest, ARunningBrowsersLinuxCachesStayWhateverRulesAreChosen) {
  home_.file(".cache/google-chrome/Default/Cache/Cache_Data/f_000001", 100);
  home_.file(".cache/google-chrome/Default/Code Cache/js/index", 30);
  home_.file(".config/google-chrome/Default/GPUCache/data_0", 10);
  home_.file(".cache/other-app/cache.bin", 7);
  platform::ProcessInfo chrome;
  chrome.name = "chrome";
  fake_.process_list = {chrome};
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), cleanup::builtin(),
                           CleanRequest{{"browser.chrome", "system.user_caches"}, {}});
  ASSERT_EQ(report.rules.size(), 2u);
  EXPECT_EQ(report.rules[0].skipped, "app_running:chrome");
  EXPECT_EQ(report.rules[1].removed, 1u);
  for (const char* kept : {".cache/google-chrome/Default/Cache/Cache_Data/f_000001",
                           ".cache/google-chrome/Default/Code Cache/js/index",
                           ".config/google-chrome/Default/GPUCache/data_0"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_FALSE(exists(".cache/other-app"));
}

TEST_F(CleanTest, CancelBeforeTheSecondRule) {
  home_.file("one/a", 1);
  home_.file("two/b", 2);
  home_.file("three/c", 3);
  const std::vector<Rule> list = {make_rule("one", {home_.text("one")}), make_rule("two", {home_.text("two")}),
                                  make_rule("three", {home_.text("three")})};
  std::atomic<bool> cancel{false};
  // `also` runs inside the sink, after the event has been recorded. The flag is thus set once the
  // first item, one/a, has gone, and the clean finds it set at its next check.
  log_.also = [&](const Event&) { cancel = true; };
  CleanReport report =
      run(cleanup_testing::linux_env(home_.root()), list, CleanRequest{{"one", "two", "three"}, {}}, &cancel);
  // Rule "one" finished, "two" was begun and stopped before its first item, and "three" was never
  // reached. So there are two outcomes for three chosen rules, the second with zero counts.
  ASSERT_EQ(report.rules.size(), 2u);
  EXPECT_EQ(report.rules[0].removed, 1u);
  EXPECT_EQ(report.rules[1].rule_id, "two");
  EXPECT_EQ(report.rules[1].removed, 0u);
  EXPECT_EQ(report.rules[1].freed_bytes, 0u);
  EXPECT_FALSE(report.rules[1].skipped);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.freed_bytes, 1u);
  EXPECT_TRUE(exists("two/b"));
  EXPECT_TRUE(exists("three/c"));
}

#ifndef _WIN32  // the Windows removal finishes the item it has begun
TEST_F(CleanTest, ACancelStopsTheRemovalOfALargeItem) {
  // Each file holds one byte, so the freed bytes equal the number of files gone. There are many of
  // them so that the removal meets a check of the flag while some are still left.
  for (int i = 0; i < 1500; ++i) home_.file("one/big/f" + std::to_string(i), 1);
  home_.file("two/b", 2);
  const std::vector<Rule> list = {make_rule("one", {home_.text("one")}), make_rule("two", {home_.text("two")})};
  std::atomic<bool> cancel{false};
  // The hook gets the folder the removal is working on. Setting the flag only for one/big puts the
  // cancel inside the removal of a single item, not between two items.
  platform::ScopedRemovalHook hook([&](const fs::path& folder) {
    if (folder == home_ / "one/big") cancel = true;
  });
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), list, CleanRequest{{"one", "two"}, {}}, &cancel);
  EXPECT_TRUE(report.cancelled);
  // The flag was raised within rule "one", so "two" gets no outcome at all. When it is raised
  // between rules, the next rule is still listed with zeros.
  ASSERT_EQ(report.rules.size(), 1u);
  // An item that was cut short is a failure under the item's own path, with the system's text for
  // a cancelled operation, and not a removed item.
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, home_.text("one/big"));
  EXPECT_EQ(report.failures[0].error, "Operation canceled (os error 125)");
  std::uint64_t left = 0;
  // The sum adds 1 for each regular file still there. With 400 files left, for example, the report
  // must say 1100 bytes freed: the part that went counts even though the item failed.
  for (const auto& entry : fs::directory_iterator(home_ / "one/big")) left += entry.is_regular_file();
  EXPECT_EQ(report.freed_bytes, 1500u - left);
  EXPECT_GT(left, 0u);
  EXPECT_TRUE(exists("two/b"));
}
#endif

TEST_F(CleanTest, TheWindowsOwnGraphicsCachesAreLeftToIt) {
  // The web view's GPU process writes Mesa's shader caches while the clean runs: they are neither
  // offered nor removed, so the clean reports no failure on them.
  home_.file(".cache/mesa_shader_cache/index", 8);
  home_.file(".cache/mesa_shader_cache/1a/2b3c", 16);
  home_.file(".cache/mesa_shader_cache_db/part0/mesa_cache.db", 32);
  home_.file(".cache/mesa_shader_cache_sf/abc/mesa_cache.db", 4);
  home_.file(".cache/other-app/cache.bin", 70);
  home_.file(".cache/my_mesa_shader_cache/x", 2);
  for (const char* held : {".cache/mesa_shader_cache/index", ".cache/mesa_shader_cache/1a/2b3c",
                           ".cache/mesa_shader_cache_db/part0/mesa_cache.db", ".cache/mesa_shader_cache_sf/abc/mesa_cache.db"}) {
    // Any attempt to remove one of these files would fail as busy. The empty failure list checked
    // below therefore shows that they were not even tried.
    fake_.remove_errors[home_.text(held)] = platform::fake_error(platform::ErrorKind::other, "Device or resource busy", 16);
  }
  const Env env = cleanup_testing::linux_env(home_.root());
  const std::vector<Rule> list = cleanup::builtin();
  // The same rules are first asked what they would offer and then run, so that the offer and the
  // removal are checked against each other.
  std::vector<std::string> offered;
  for (const cleanup::Collected& entry : cleanup::collect(env, list, {})) {
    if (entry.rule->id != "system.user_caches") continue;
    for (const fs::path& path : entry.paths) offered.push_back(path.lexically_relative(home_.root()).generic_string());
  }
  // A folder lists its entries in no fixed order, so the names are sorted before they are
  // compared.
  std::sort(offered.begin(), offered.end());
  // my_mesa_shader_cache is offered although it contains the held name: the exception goes by how
  // a name begins, not by whether it appears somewhere in it.
  EXPECT_EQ(offered, (std::vector<std::string>{".cache/my_mesa_shader_cache", ".cache/other-app"}));
  CleanReport report = run(env, list, CleanRequest{{"system.user_caches"}, {}});
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.removed, 2u);
  // 70 bytes of other-app and 2 of my_mesa_shader_cache.
  EXPECT_EQ(report.freed_bytes, 72u);
  for (const char* kept : {".cache/mesa_shader_cache/index", ".cache/mesa_shader_cache/1a/2b3c",
                           ".cache/mesa_shader_cache_db/part0/mesa_cache.db", ".cache/mesa_shader_cache_sf/abc/mesa_cache.db"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_FALSE(exists(".cache/other-app"));
  EXPECT_FALSE(exists(".cache/my_mesa_shader_cache"));
}

TEST_F(CleanTest, AFailedRemovalIsReportedAndNothingElseIsLost) {
  home_.file("cache/held/open.lock", 10);
  home_.file("cache/held/free.bin", 20);
  home_.file("cache/z-after", 30);
  home_.file("cache/a-before", 40);
  // The error is set on a file inside the candidate, not on the candidate. The removal of
  // cache/held thus fails half way, after or before free.bin has gone from the same folder.
  fake_.remove_errors[home_.text("cache/held/open.lock")] =
      platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  Rule rule = make_rule("r", {home_.text("cache")});
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  ASSERT_EQ(report.failures.size(), 1u);
  // The failure names the candidate, cache/held, and not the file that caused it. The second
  // literal needs its own delimiter because the text holds a closing bracket followed by a quote,
  // which would end a plain raw string.
  EXPECT_EQ(json::compact(json::Value(report.failures)),
            R"([{"path":")" + home_.json("cache/held") + R"J(","error":"Permission denied (os error 13)"}])J");
  // Only the two whole items count as removed. The bytes are 30 + 40 for them plus 20 for free.bin
  // out of the failed folder, 90 in all.
  EXPECT_EQ(report.removed, 2u);
  EXPECT_EQ(report.freed_bytes, 90u);  // the part of the folder that went counts
  EXPECT_TRUE(exists("cache/held/open.lock"));
  EXPECT_FALSE(exists("cache/held/free.bin"));
  EXPECT_FALSE(exists("cache/z-after"));
  EXPECT_FALSE(exists("cache/a-before"));
  EXPECT_TRUE(exists("cache"));
  // The failure is sent once, as a single event for the candidate, with the same path and text as
  // in the report.
  int failed_events = 0;
  for (const std::string& text : log_.texts) {
    if (text.find("item_failed") != std::string::npos) {
      ++failed_events;
      EXPECT_EQ(text, R"({"event":"item_failed","rule_id":"r","path":")" + home_.json("cache/held") +
                          R"J(","error":"Permission denied (os error 13)"})J");
    }
  }
  EXPECT_EQ(failed_events, 1);
}

TEST_F(CleanTest, AVanishedCandidateFailsWithTheSystemsText) {
  home_.file("cache/a", 1);
  home_.file("cache/b", 2);
  Rule rule = make_rule("r", {home_.text("cache")});
  // Whichever goes first, the other one disappears before its turn.
  log_.also = [&](const Event&) {
    std::error_code ignored;
    fs::remove(home_ / "cache/a", ignored);
    fs::remove(home_ / "cache/b", ignored);
  };
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  // A candidate that is gone when its turn comes is a failure, not a removal, even though the disk
  // ends up as wanted.
  EXPECT_EQ(report.removed, 1u);
  ASSERT_EQ(report.failures.size(), 1u);
  // The system's own text for a missing file (ENOENT; ERROR_FILE_NOT_FOUND on Windows).
  EXPECT_EQ(report.failures[0].error,
            platform::kWindowsPaths ? platform::error_text(2) : "No such file or directory (os error 2)");
  // The amount depends on which file went first: 1 byte for a, 2 for b. The order is not fixed, so
  // only the upper bound is checked.
  EXPECT_LE(report.freed_bytes, 2u);
}

TEST_F(CleanTest, RecycleBinFailuresCarryItsText) {
  home_.file("models/a", 5);
  home_.file("models/b", 6);
  fake_.trash_folder = home_ / "fake-trash";
  // The error is keyed by the path of one candidate, so the two items of the same rule end
  // differently: a is refused and stays, b is moved.
  fake_.trash_errors[home_.text("models/a")] = platform::fake_error(platform::ErrorKind::other, "The trash refused it", 1);
  // With the wildcard and Mode::item each entry of the folder is a candidate of its own. The bare
  // folder in this mode would be one candidate, and a single refusal would decide for both files.
  Rule rule = make_rule("m", {home_.text("models/*")}, Mode::item);
  rule.disposal = cleanup::Disposal::trash;
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"m"}, {}});
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].error, "The trash refused it (os error 1)");
  EXPECT_EQ(report.removed, 1u);
  // What went to the Recycle Bin is still on the disk: moved, not freed.
  EXPECT_EQ(report.freed_bytes, 0u);
  EXPECT_EQ(report.moved_bytes, 6u);
  EXPECT_EQ(report.rules.at(0).moved_bytes, 6u);
  EXPECT_TRUE(exists("models/a"));
  EXPECT_FALSE(exists("models/b"));
}

TEST_F(CleanTest, ALinkGoesAndItsTargetStays) {
  NORVEL_NEEDS_SYMLINKS();
  home_.file("elsewhere/precious/data", 50);
  home_.file("cache/real", 4);
  home_.link("cache/folder-link", home_ / "elsewhere/precious");
  home_.link("cache/file-link", home_ / "elsewhere/precious/data");
  Rule rule = make_rule("r", {home_.text("cache")});
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  // Three entries, three removals: the plain file and the two links, each link counting as an
  // item. `exists` does not follow links, so the checks below show that the links themselves are
  // gone.
  EXPECT_EQ(report.removed, 3u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_FALSE(exists("cache/folder-link"));
  EXPECT_FALSE(exists("cache/file-link"));
  EXPECT_TRUE(exists("elsewhere/precious/data"));
  EXPECT_EQ(fs::file_size(home_ / "elsewhere/precious/data"), 50u);
}

#ifndef _WIN32  // names that are not UTF-8 exist on Linux only
TEST_F(CleanTest, NamesThatAreNotUtf8AllGo) {
  // Names that differ only in bytes outside UTF-8 can become the same text once those bytes are
  // replaced. Candidates must therefore keep the raw name: with paths rebuilt from text, some
  // files would not be found and others would be tried twice.
  const std::vector<std::string> names = {"x\xfe", "x\xff", "\xff\xfe", "\xc0\xaf", "x\xef\xbf\xbd", "plain"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The file sizes are 1 to 6 bytes, which sums to the 21 expected below. The stream is a
    // temporary, closed at the end of the statement, so the bytes are on the disk before the clean
    // runs.
    std::ofstream(home_.folder("cache") / fs::path(names[i])) << std::string(i + 1, 'b');
  }
  Rule rule = make_rule("r", {home_.text("cache")});
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  EXPECT_EQ(report.removed, names.size());
  EXPECT_EQ(report.freed_bytes, 21u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(fs::is_empty(home_ / "cache"));
  std::size_t removed_events = 0;
  // Each comparison adds 0 or 1, so this counts the events of removed items: one for each name,
  // even where the name cannot be shown as it is.
  for (const std::string& text : log_.texts) removed_events += text.find("item_removed") != std::string::npos;
  EXPECT_EQ(removed_events, names.size());
}
#endif

TEST_F(CleanTest, LinksInsideARemovedFolderAreNotFollowed) {
  NORVEL_NEEDS_SYMLINKS();
  home_.file("elsewhere/keep", 8);
  home_.file("cache/tree/sub/file", 2);
  home_.link("cache/tree/sub/out", home_ / "elsewhere");
  Rule rule = make_rule("r", {home_.text("cache")});
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  // The tree is one candidate, whatever it holds. The link deep inside it is removed as a link, so
  // the folder can be emptied without touching what the link points at.
  EXPECT_EQ(report.removed, 1u);
  EXPECT_FALSE(exists("cache/tree"));
  EXPECT_TRUE(exists("elsewhere/keep"));
}

TEST_F(CleanTest, WindowsTargetsOfATemporaryHome) {
  home_.file("AppData/Local/Google/Chrome/User Data/Default/Cache/Cache_Data/f_000001", 300);
  // Both temp files are 7 bytes, so the freed 7 bytes show that just one of them went, and the
  // checks on the disk show that it was the ten-day-old one.
  home_.file("AppData/Local/Temp/old.log", 7, cleanup_testing::file_time_from_now(-10 * 86400));
  home_.file("AppData/Local/Temp/fresh.log", 7);
  home_.file("AppData/Local/Microsoft/Windows/Explorer/thumbcache_96.db", 9);
  CleanRequest request;
  request.rule_ids = {"browser.chrome", "system.temp_files"};
  CleanReport report = run(cleanup_testing::windows_env(home_.root()), cleanup::builtin(), request);
  ASSERT_EQ(report.rules.size(), 2u);
  EXPECT_EQ(report.rules[0].rule_id, "browser.chrome");
  EXPECT_EQ(report.rules[0].freed_bytes, 300u);
  EXPECT_EQ(report.rules[1].freed_bytes, 7u);
  EXPECT_FALSE(exists("AppData/Local/Temp/old.log"));
  EXPECT_TRUE(exists("AppData/Local/Temp/fresh.log"));
  // The rule empties the browser's cache folder and keeps the folder itself.
  EXPECT_TRUE(exists("AppData/Local/Google/Chrome/User Data/Default/Cache"));
  EXPECT_TRUE(exists("AppData/Local/Microsoft/Windows/Explorer/thumbcache_96.db"));  // not chosen
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup_testing::TempHome;

// The tests below do without the fixture and its fake and call the removal directly on the disk.
// As in the fixture, a link counts as present by itself, whatever its target.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// Another process swaps a subfolder of the cache for a link to the documents after the removal
// listed its parent: the removal does not follow it, and nothing outside the target goes.
TEST(RemovalRace, AFolderSwappedForALinkAfterListingIsNotFollowed) {
  NORVEL_NEEDS_SYMLINKS();
  TempHome home;
  home.file("Documents/thesis.docx", 100);
  home.file("Documents/notes/chapter1.txt", 10);
  home.file("cache/app/blobs/b1", 5);
  home.file("cache/app/blobs/b2", 5);
  home.file("cache/app/index", 3);
  int swaps = 0;
  // The hook is called for other folders of the tree too, so it acts only on cache/app. By then
  // blobs has been listed as a folder, and a link with the same name takes its place before the
  // removal gets to it.
  platform::ScopedRemovalHook hook([&](const fs::path& folder) {
    if (folder != home / "cache/app") return;
    fs::remove_all(home / "cache/app/blobs");
    fs::create_directory_symlink(home / "Documents", home / "cache/app/blobs");
    ++swaps;
  });
  Result<void> removed = cleanup::remove_path(home / "cache");
  // Proves that the swap took place. Without it the test would also pass if the hook had never
  // been called for that folder.
  EXPECT_EQ(swaps, 1);
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_TRUE(present(home / "Documents/thesis.docx"));
  EXPECT_TRUE(present(home / "Documents/notes/chapter1.txt"));
  EXPECT_EQ(fs::file_size(home / "Documents/thesis.docx"), 100u);
  EXPECT_FALSE(present(home / "cache"));  // the link went as itself
}

// A folder swapped for another folder (same user, same disk) after it was listed is not entered:
// what was opened is checked against what was listed.
TEST(RemovalRace, AFolderSwappedForAnotherFolderIsNotEntered) {
  TempHome home;
  home.file("elsewhere/precious/data", 50);
  home.file("cache/app/blobs/b1", 5);
  platform::ScopedRemovalHook hook([&](const fs::path& folder) {
    if (folder != home / "cache/app") return;
    // The listed folder is moved away first, since its name must be free for the second rename.
    // What stands there afterwards is again a real folder, so a check for links alone would not
    // notice the change.
    fs::rename(home / "cache/app/blobs", home / "moved-away");
    fs::rename(home / "elsewhere/precious", home / "cache/app/blobs");
  });
  Result<void> removed = cleanup::remove_path(home / "cache");
  // Here the removal has to fail, unlike with a link: a link can be removed by itself, but a
  // strange folder could only go together with its contents.
  ASSERT_FALSE(removed);
  // EBUSY; ERROR_BUSY on Windows.
  EXPECT_NE(removed.error().find(platform::kWindowsPaths ? "(os error 170)" : "(os error 16)"), std::string::npos)
      << removed.error();
  // The precious folder was moved by the rename, so its file is looked for at the new place,
  // inside the tree that was being removed.
  EXPECT_TRUE(present(home / "cache/app/blobs/data"));
  EXPECT_EQ(fs::file_size(home / "cache/app/blobs/data"), 50u);
}

// Between the collection and the removal another process swaps a folder on the way to a candidate
// for a link to the documents: the removal walks down from the rule's folder without following it
// and removes nothing.
TEST_F(CleanTest, AFolderSwappedForALinkBeforeTheRemovalStopsIt) {
  NORVEL_NEEDS_SYMLINKS();
  // Documents has a blobs folder of its own, so that cache/app/blobs, read through the swapped
  // link, would lead to a real folder with a file in it.
  home_.file("Documents/blobs/thesis.docx", 100);
  home_.file("cache/app/blobs/b1", 5);
  home_.file("cache/other/blobs/b2", 7);
  int swaps = 0;
  // The fake calls this at the start of each whole removal, when the candidates are already
  // collected. The swapped folder is the parent of the candidate, so the candidate's own path text
  // is unchanged.
  fake_.before_removal = [&](const fs::path& path) {
    if (path != home_ / "cache/app/blobs") return;
    fs::remove_all(home_ / "cache/app");
    fs::create_directory_symlink(home_ / "Documents", home_ / "cache/app");
    ++swaps;
  };
  Rule rule = make_rule("r", {home_.text("cache") + "/*/blobs"}, Mode::item);
  CleanReport report = run(cleanup_testing::linux_env(home_.root()), {rule}, CleanRequest{{"r"}, {}});
  EXPECT_EQ(swaps, 1);
  // The candidate in the other folder is still removed: a swap under one match fails that match
  // alone.
  EXPECT_EQ(report.removed, 1u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, home_.text("cache/app/blobs"));
  EXPECT_NE(report.failures[0].error.find("(os error 40)"), std::string::npos) << report.failures[0].error;  // ELOOP
  EXPECT_EQ(fs::file_size(home_ / "Documents/blobs/thesis.docx"), 100u);
  EXPECT_FALSE(exists("cache/other/blobs"));
  // What is left at cache/app is the link put there by the swap; the failed removal did not touch
  // it either.
  EXPECT_TRUE(exists("cache/app"));
}

// The removal at the top: a path given as a link goes as the link, whatever it points at.
TEST(RemovalRace, ATopLevelLinkGoesAsItself) {
  NORVEL_NEEDS_SYMLINKS();
  TempHome home;
  home.file("Documents/thesis.docx", 100);
  home.link("cache", home / "Documents");
  // The call has to succeed for a link as well: the link is a valid thing to remove, and only the
  // entry named cache goes.
  ASSERT_TRUE(cleanup::remove_path(home / "cache"));
  EXPECT_FALSE(present(home / "cache"));
  EXPECT_TRUE(present(home / "Documents/thesis.docx"));
}

}  // namespace
}  // namespace norvel
