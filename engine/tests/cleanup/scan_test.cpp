// The cleanup scan over temporary homes: rule reports, sizes, order, events, cancellation, the
// item cut and the JSON reply.
#include "cleanup/scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <tuple>

#include "cleanup_fixture.h"
#include "portable.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::Rule;
using cleanup::ScanOptions;
using cleanup::ScanReport;
using cleanup_testing::make_rule;
using cleanup_testing::build_linux_home;
using cleanup_testing::kFixedTime;
using cleanup_testing::TempHome;

// Per rule: id, bytes, files, item count.
using Summary = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>;

std::vector<Summary> summarize(const ScanReport& report) {
  std::vector<Summary> out;
  for (const auto& rule : report.rules) out.push_back({rule.rule_id, rule.bytes, rule.files, rule.item_count});
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
  TempHome home_;
  cleanup_testing::EventLog log_;
};

TEST_F(ScanTest, LinuxTargetsOfTheBuiltinRules) {
  build_linux_home(home_);
  Env env = cleanup_testing::linux_env(home_.root());
  const std::vector<Rule> list = cleanup::builtin();
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(env, list, ScanOptions{}, sink);

  const std::vector<Summary> expected = {
      {"ai.huggingface", 1040, 2, 1}, {"ai.ollama", 2000, 1, 1},      {"ai.lmstudio", 3010, 2, 2},
      {"browser.chrome", 180, 3, 3},  {"browser.edge", 0, 0, 0},      {"browser.firefox", 0, 0, 0},
      {"browser.chromium", 0, 0, 0},  {"dev.npm_cache", 500, 1, 1},
      {"dev.cargo_cache", 800, 2, 1}, {"dev.gradle_caches", 0, 0, 0}, {"system.user_caches", 90, 2, 2},
      {"trash.user", 85, 2, 1}};  // the trashed file with its record, one item
  EXPECT_EQ(summarize(report), expected);
  EXPECT_EQ(report.platform, Platform::linux);
  EXPECT_EQ(report.total_bytes, 7705u);
  EXPECT_EQ(report.selected_bytes, 180u + 500 + 800 + 90 + 85);
  EXPECT_FALSE(report.cancelled);

  // Two events per rule, in order, with the index among the twelve reported.

  ASSERT_EQ(log_.texts.size(), 24u);
  EXPECT_EQ(log_.texts[0], R"({"event":"rule_started","rule_id":"ai.huggingface","index":0,"total":12})");
  EXPECT_EQ(log_.texts[1],
            R"({"event":"rule_finished","rule_id":"ai.huggingface","index":0,"total":12,"bytes":1040,"item_count":1})");
  EXPECT_EQ(log_.texts[23],
            R"({"event":"rule_finished","rule_id":"trash.user","index":11,"total":12,"bytes":85,"item_count":1})");

  // The user caches leave out what earlier rules claimed and what their exclusions name.
  std::vector<std::string> names;
  for (const auto& item : report.rules[10].items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"other-app", "fontconfig"}));

  // The rule report as the page receives it.
  EXPECT_EQ(json::compact(json::Value(report.rules[3])),
            R"({"rule_id":"browser.chrome","category":"browser","title":{"es":"Caché de Google Chrome",)"
            R"("en":"Google Chrome cache"},"description":{"es":"Archivos temporales de páginas web y del motor )"
            R"(gráfico de Chrome.","en":"Temporary web page and graphics files from Chrome."},"safety":"safe",)"
            R"("default_selected":true,"disposal":"delete","bytes":180,"files":3,"item_count":3,"items":[)"
            R"({"path":")" + home_.json(".config/google-chrome/Default/GPUCache/data_0") +
            R"(","name":"data_0","bytes":100,"files":1,"is_dir":false,)"
            R"("modified":1700000000,"trash":null,"linked_bytes":0,"held":null},{"path":")" + home_.json(".config/google-chrome/Default/GPUCache/data_1") +
            R"(","name":"data_1","bytes":50,)"
            R"("files":1,"is_dir":false,"modified":1700000000,"trash":null,"linked_bytes":0,"held":null},{"path":")" +
            home_.json(".cache/google-chrome/Profile 1/Code Cache/js") + R"(",)"
            R"("name":"js","bytes":30,"files":1,"is_dir":true,"modified":1700000000,"trash":null,"linked_bytes":0,"held":null}],"items_truncated":false,"others":null,)"
            R"("linked_bytes":0,"held_bytes":0,"held_count":0,"held_items":[],"running_apps":[],"blocked":null})");
}

TEST_F(ScanTest, ReplyKeysAndFilter) {
  build_linux_home(home_);
  const std::vector<Rule> list = cleanup::builtin();
  EventSink sink = log_.sink();
  ScanOptions options;
  options.only = std::vector<std::string>{"trash.user", "browser.edge", "no.such.rule"};
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, options, sink);
  ASSERT_EQ(report.rules.size(), 2u);  // catalogue order, whatever the order asked
  EXPECT_EQ(report.rules[0].rule_id, "browser.edge");
  EXPECT_EQ(report.rules[1].rule_id, "trash.user");
  EXPECT_EQ(log_.texts[0], R"({"event":"rule_started","rule_id":"browser.edge","index":0,"total":2})");
  report.duration_ms = 12;
  EXPECT_GT(report.started, 1700000000000u);  // Unix milliseconds, taken from the wall clock
  report.started = 1800000000000;
  report.rules.pop_back();
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"platform":"linux","total_bytes":85,"selected_bytes":85,"duration_ms":12,"started":1800000000000,"rules":[)"
            R"({"rule_id":"browser.edge","category":"browser","title":{"es":"Caché de Microsoft Edge",)"
            R"("en":"Microsoft Edge cache"},"description":{"es":"Archivos temporales de páginas web de Edge.",)"
            R"("en":"Temporary web page files from Edge."},"safety":"safe","default_selected":true,)"
            R"("disposal":"delete","bytes":0,"files":0,"item_count":0,"items":[],"items_truncated":false,"others":null,)"
            R"("linked_bytes":0,"held_bytes":0,"held_count":0,"held_items":[],"running_apps":[],"blocked":null}],"cancelled":false})");

  // An empty filter, or one that names no rule, reports nothing.
  log_.clear();
  for (std::vector<std::string> only : {std::vector<std::string>{}, std::vector<std::string>{"nope"}}) {
    options.only = only;
    ScanReport empty = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, options, sink);
    EXPECT_TRUE(empty.rules.empty());
    EXPECT_FALSE(empty.cancelled);
  }
  EXPECT_TRUE(log_.texts.empty());
}

TEST_F(ScanTest, ARuleLeftOutStillClaimsItsPaths) {
  build_linux_home(home_);
  ScanOptions options;
  options.only = std::vector<std::string>{"system.user_caches"};
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), cleanup::builtin(), options, sink);
  ASSERT_EQ(report.rules.size(), 1u);
  EXPECT_EQ(report.rules[0].bytes, 90u);  // huggingface and lm-studio stay with their own rules
}

// Listings that take their time, or wait for a flag (half a minute at most), and may set a flag
// when a folder whose name starts with "d" is listed.
class SlowListings : public platform::FakeOs {
 public:
  std::chrono::milliseconds delay{0};
  std::atomic<bool>* wait_for = nullptr;
  std::atomic<bool>* cancel_on_listing = nullptr;
  platform::OsResult<std::vector<platform::DirEntry>> list_directory(const fs::path& folder) override {
    if (cancel_on_listing != nullptr && folder.filename().string().starts_with("d")) *cancel_on_listing = true;
    std::this_thread::sleep_for(delay);
    for (int i = 0; wait_for != nullptr && !*wait_for && i < 3000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FakeOs::list_directory(folder);
  }
};

TEST(ScanProgress, ALongRuleReportsProgressAndACancelStopsIt) {
#ifdef _WIN32
  // Under Wine 8 this test's slowed fake listings never finish (the scan of real Windows folders,
  // which the driver test runs there, does); not yet understood, so the Windows run says so.
  GTEST_SKIP() << "hangs under Wine 8 with the slowed fake listings; not yet understood";
#endif
  TempHome home;
  for (int i = 0; i < 4; ++i) home.file("cache/d" + std::to_string(i) + "/f", 10);
  // The listings wait until a "progress" event has come, so the rule is long however fast the
  // machine, and the test does not wait longer than that.
  SlowListings slow;
  std::atomic<bool> progressed{false};
  slow.wait_for = &progressed;
  platform::ScopedOs use(slow);
  cleanup_testing::EventLog log;
  log.also = [&](const Event& event) {
    if (std::holds_alternative<TaskProgress>(event)) progressed = true;
  };
  EventSink sink = log.sink();
  std::atomic<bool> cancel{false};
  const std::vector<Rule> list = {make_rule("slow", {home.text("cache")})};
  ScanReport report = cleanup::scan_cancellable(cleanup_testing::linux_env(home.root()), list, ScanOptions{}, cancel, sink);
  EXPECT_EQ(report.rules.at(0).bytes, 40u);
  EXPECT_FALSE(report.cancelled);
  // The folders are listed only once the rule has reported: "progress" comes between the rule's two events.
  ASSERT_GE(log.all.size(), 3u);
  EXPECT_EQ(log.all.front().rfind(R"({"event":"rule_started")", 0), 0u);
  EXPECT_EQ(log.all.back().rfind(R"({"event":"rule_finished")", 0), 0u);
  for (std::size_t i = 1; i + 1 < log.all.size(); ++i) {
    EXPECT_EQ(log.all[i].rfind(R"({"event":"progress","task":"scan","done":)", 0), 0u) << log.all[i];
    EXPECT_NE(log.all[i].find(R"("detail":"slow")"), std::string::npos) << log.all[i];
  }

  // Many candidates, a cancel at the first listing: the rest are never measured.
  for (int i = 4; i < 300; ++i) home.file("cache/d" + std::to_string(i) + "/f", 10);
  slow.wait_for = nullptr;
  log.also = nullptr;
  slow.delay = std::chrono::milliseconds(2);
  slow.cancel_on_listing = &cancel;
  report = cleanup::scan_cancellable(cleanup_testing::linux_env(home.root()), list, ScanOptions{}, cancel, sink);
  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(report.rules.size(), 1u);
  EXPECT_LT(report.rules[0].item_count, 300u);
}

TEST_F(ScanTest, CancelStopsAtTheNextRule) {
  build_linux_home(home_);
  const std::vector<Rule> list = cleanup::builtin();
  Env env = cleanup_testing::linux_env(home_.root());
  std::atomic<bool> cancel{false};
  log_.also = [&](const Event& event) {
    if (std::holds_alternative<RuleFinished>(event)) cancel = true;
  };
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan_cancellable(env, list, ScanOptions{}, cancel, sink);
  ASSERT_EQ(report.rules.size(), 1u);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.total_bytes, 1040u);
  EXPECT_EQ(log_.texts.size(), 2u);

  // A cancel while the last rule is measured stops it, so that a rule of a million files does not
  // keep the user waiting: the rule is reported with what was measured, and the scan as cancelled.
  log_.clear();
  cancel = false;
  log_.also = [&](const Event& event) {
    if (std::holds_alternative<RuleStarted>(event)) cancel = true;
  };
  ScanOptions last;
  last.only = std::vector<std::string>{"trash.user"};
  ScanReport finished = cleanup::scan_cancellable(env, list, last, cancel, sink);
  EXPECT_EQ(finished.rules.size(), 1u);
  EXPECT_EQ(finished.rules[0].item_count, 0u);
  EXPECT_TRUE(finished.cancelled);
  EXPECT_EQ(log_.texts.size(), 2u);

  // Already set when the scan starts: nothing reported, no events.
  log_.clear();
  log_.also = nullptr;
  cancel = true;
  ScanReport none = cleanup::scan_cancellable(env, list, ScanOptions{}, cancel, sink);
  EXPECT_TRUE(none.rules.empty());
  EXPECT_TRUE(none.cancelled);
  EXPECT_EQ(none.total_bytes, 0u);
  EXPECT_EQ(none.selected_bytes, 0u);
  EXPECT_TRUE(log_.texts.empty());
}

TEST_F(ScanTest, ItemsAreCutButCountedInFull) {
  for (int i = 0; i < 201; ++i) home_.file("many/f" + std::to_string(1000 + i), 1);
  home_.file("few/big", 1000);
  for (int i = 0; i < 199; ++i) home_.file("few/f" + std::to_string(1000 + i), 1);
  const std::vector<Rule> list = {make_rule("many", {home_.text("many")}), make_rule("few", {home_.text("few")})};
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, ScanOptions{}, sink);
  EXPECT_EQ(report.rules[0].items.size(), 200u);
  EXPECT_EQ(report.rules[0].item_count, 201u);
  EXPECT_EQ(report.rules[0].bytes, 201u);
  EXPECT_TRUE(report.rules[0].items_truncated);
  EXPECT_EQ(report.rules[0].items.back().name, "f1199");  // equal sizes by name; f1200 is cut
  EXPECT_EQ(report.rules[0].others, (cleanup::OtherItems{1, 1, 1}));
  EXPECT_EQ(report.rules[1].items.size(), 200u);
  EXPECT_FALSE(report.rules[1].items_truncated);
  EXPECT_EQ(report.rules[1].others, std::nullopt);
  EXPECT_EQ(report.rules[1].items.front().name, "big");
  EXPECT_EQ(log_.texts[1], R"({"event":"rule_finished","rule_id":"many","index":0,"total":2,"bytes":201,"item_count":201})");
}

// Only the candidates that can reach the list become items: every cut lists the first items of
// the whole list, ties at the cut's size included, in the same order.
TEST_F(ScanTest, EveryCutListsTheFirstItemsOfTheWholeList) {
  const std::vector<std::pair<std::string, std::uint64_t>> files = {
      {"e", 5}, {"a", 1}, {"d", 5}, {"big", 9}, {"c", 5}, {"b", 5}, {"g", 2}, {"f", 9}, {"h", 0}};
  for (const auto& [name, size] : files) home_.file("cut/" + name, size);
  const std::vector<Rule> list = {make_rule("cut", {home_.text("cut")})};
  EventSink sink = log_.sink();
  auto names = [&](std::size_t most) {
    ScanOptions options;
    options.max_items = most;
    ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, options, sink);
    std::vector<std::string> out;
    for (const auto& item : report.rules[0].items) out.push_back(item.name);
    EXPECT_EQ(report.rules[0].item_count, files.size());
    EXPECT_EQ(report.rules[0].bytes, 41u);
    EXPECT_EQ(report.rules[0].items_truncated, most < files.size());
    return out;
  };
  const std::vector<std::string> whole = {"big", "f", "b", "c", "d", "e", "g", "a", "h"};
  ASSERT_EQ(names(100), whole);
  for (std::size_t most : {0u, 1u, 2u, 3u, 4u, 6u, 8u, 9u}) {
    EXPECT_EQ(names(most), std::vector<std::string>(whole.begin(), whole.begin() + most)) << most;
  }
}

// What a cut leaves out is one summary item: its count, bytes and files are the rule's less the
// listed items', in the reply as "others".
TEST_F(ScanTest, TheRestOfACutListIsOneSummaryItem) {
  home_.file("many/big", 700);
  home_.folder("many/dir");
  home_.file("many/dir/a", 300);
  home_.file("many/dir/b", 200);
  for (int i = 0; i < 6; ++i) home_.file("many/s" + std::to_string(i), 10 + i);
  const std::vector<Rule> list = {make_rule("many", {home_.text("many")})};
  EventSink sink = log_.sink();
  ScanOptions options;
  options.max_items = 2;
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, options, sink);
  const cleanup::RuleReport& rule = report.rules.at(0);
  ASSERT_EQ(rule.items.size(), 2u);
  EXPECT_EQ(rule.items[0].name, "big");
  EXPECT_EQ(rule.items[1].name, "dir");
  EXPECT_EQ(rule.item_count, 8u);
  EXPECT_EQ(rule.bytes, 700u + 500 + 10 + 11 + 12 + 13 + 14 + 15);
  EXPECT_EQ(rule.others, (cleanup::OtherItems{6, 75, 6}));
  EXPECT_EQ(json::compact(json::Value(*rule.others)), R"({"count":6,"bytes":75,"files":6})");
  const std::string reply = json::compact(json::Value(rule));
  EXPECT_NE(reply.find(R"("items_truncated":true,"others":{"count":6,"bytes":75,"files":6},)"), std::string::npos) << reply;

  // Nothing cut: no summary item.
  options.max_items = 8;
  report = cleanup::scan(cleanup_testing::linux_env(home_.root()), list, options, sink);
  EXPECT_EQ(report.rules.at(0).items.size(), 8u);
  EXPECT_EQ(report.rules.at(0).others, std::nullopt);
}

TEST_F(ScanTest, EqualSizesByNameThenCandidateOrder) {
  home_.file("one/b.tmp", 5);
  home_.file("one/a.tmp", 5);
  home_.file("two/a.tmp", 5);
  home_.file("two/ab", 5);
  home_.file("two/B", 5);
  fake_.file_info_errors[home_.text("two/unreadable")] = platform::fake_error(platform::ErrorKind::other, "broken", 5);
  home_.file("two/unreadable", 9);
  Rule rule = make_rule("ties", {home_.text("one/*"), home_.text("two/*")}, cleanup::Mode::item);
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), {rule}, ScanOptions{}, sink);
  std::vector<std::string> order;
  for (const auto& item : report.rules[0].items) {
    order.push_back(fs::relative(text_path(item.path), home_.root()).generic_string());
  }
  ASSERT_EQ(order, (std::vector<std::string>{"two/B", "one/a.tmp", "two/a.tmp", "two/ab", "one/b.tmp", "two/unreadable"}));
  const cleanup::Item& unreadable = report.rules[0].items.back();
  EXPECT_EQ(unreadable.bytes, 0u);
  EXPECT_EQ(unreadable.files, 0u);
  EXPECT_FALSE(unreadable.modified);
}

TEST_F(ScanTest, RunningAppsAndBlockedFolders) {
  build_linux_home(home_);
  platform::ProcessInfo chrome;
  chrome.name = "chrome";
  fake_.process_list = {chrome};
  fake_.listing_errors[home_.text(".cargo/registry/cache")] =
      platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), cleanup::builtin(), ScanOptions{}, sink);
  const auto& chrome_report = report.rules[3];
  EXPECT_EQ(chrome_report.running_apps, std::vector<std::string>{"chrome"});
  EXPECT_EQ(chrome_report.bytes, 180u);  // reported in full
  const auto& cargo = report.rules[8];
  ASSERT_TRUE(cargo.blocked);
  EXPECT_EQ(json::compact(json::Value(cargo.blocked)),
            R"({"kind":"permission_denied","path":")" + home_.json(".cargo/registry/cache") + "\"}");
  EXPECT_EQ(cargo.item_count, 0u);
  EXPECT_EQ(report.total_bytes, 7705u - 800);
  EXPECT_EQ(report.selected_bytes, 500u + 90 + 85);  // chrome runs, cargo found nothing
}

TEST_F(ScanTest, AProfileReachedThroughALinkIsBlocked) {
  NORVEL_NEEDS_SYMLINKS();
  home_.file("elsewhere/GPUCache/data_0", 100);
  home_.link(".config/google-chrome/Linked", home_ / "elsewhere");
  home_.file(".config/google-chrome/Default/GPUCache/data_0", 5);
  EventSink sink = log_.sink();
  ScanOptions options;
  options.only = std::vector<std::string>{"browser.chrome"};
  ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_.root()), cleanup::builtin(), options, sink);
  ASSERT_EQ(report.rules.size(), 1u);
  EXPECT_EQ(report.rules[0].bytes, 5u);  // nothing behind the link is counted
  ASSERT_TRUE(report.rules[0].blocked);
  EXPECT_EQ(report.rules[0].blocked->kind, cleanup::Blocked::Kind::symlink);
  EXPECT_EQ(report.rules[0].blocked->path, home_.text(".config/google-chrome/Linked/GPUCache"));
}

TEST_F(ScanTest, ACacheVariableNamingTheFolderOfOtherUsersHomesOffersNoneOfThem) {
  // Root's home lies outside the folder of homes; XDG_CACHE_HOME names that folder (as "/home" does
  // on a real system): every other user's home would be a pre-ticked user cache, and the data
  // variable would make their Trash folders junk.
  home_.file("root/.cache/app/blob", 2);
  home_.file("homes/bob/Documents/thesis.odt", 10);
  home_.file("homes/bob/Trash/files/old.txt", 3);
  home_.file("homes/eve/.ssh/id_ed25519", 1);
  fake_.homes = {home_ / "root", home_ / "homes/bob", home_ / "homes/eve"};
  const std::string homes = home_.text("homes");
  EventSink sink = log_.sink();
  const ScanReport own = cleanup::scan(cleanup_testing::linux_env(home_ / "root"), cleanup::builtin(), ScanOptions{}, sink);
  ASSERT_EQ(own.rules[10].rule_id, "system.user_caches");
  ASSERT_EQ(own.rules[10].items.size(), 1u);
  EXPECT_EQ(own.rules[10].items[0].path, home_.text("root/.cache/app"));
  for (const auto& vars : std::vector<std::map<std::string, std::string>>{
           {{"XDG_CACHE_HOME", homes}}, {{"XDG_DATA_HOME", homes + "/bob"}}, {{"XDG_CACHE_HOME", homes + "/"}}}) {
    SCOPED_TRACE(vars.begin()->first + "=" + vars.begin()->second);
    const ScanReport report = cleanup::scan(cleanup_testing::linux_env(home_ / "root", vars), cleanup::builtin(),
                                            ScanOptions{}, sink);
    std::vector<std::string> offered;
    for (const auto& rule : report.rules) {
      for (const auto& item : rule.items) offered.push_back(rule.rule_id + " " + item.path);
    }
    for (const std::string& path : offered) EXPECT_EQ(path.find(homes), std::string::npos) << path;
  }
}

TEST_F(ScanTest, WindowsTargetsOfATemporaryHome) {
  home_.file("AppData/Local/Google/Chrome/User Data/Default/Cache/Cache_Data/f_000001", 300);
  home_.file("AppData/Local/Microsoft/Edge/User Data/Default/GPUCache/data_0", 20);
  home_.file("AppData/Local/Mozilla/Firefox/Profiles/abc.default/cache2/entries/E1", 40);
  home_.file("AppData/Local/Temp/old.log", 7, cleanup_testing::file_time_from_now(-10 * 86400));
  home_.file("AppData/Local/Temp/fresh.log", 7);
  home_.file("AppData/Local/CrashDumps/app.dmp", 11);
  home_.file("AppData/Local/NVIDIA/DXCache/x.bin", 13);
  home_.file(".gradle/caches/modules-2/x.jar", 17);
  const std::vector<Rule> list = cleanup::builtin();
  EventSink sink = log_.sink();
  ScanReport report = cleanup::scan(cleanup_testing::windows_env(home_.root()), list, ScanOptions{}, sink);
  ASSERT_EQ(report.rules.size(), 15u);
  EXPECT_EQ(report.platform, Platform::windows);
  std::map<std::string, std::uint64_t> bytes;
  for (const auto& rule : report.rules) bytes[rule.rule_id] = rule.bytes;
  EXPECT_EQ(bytes["browser.chrome"], 300u);
  EXPECT_EQ(bytes["browser.edge"], 20u);
  EXPECT_EQ(bytes["browser.firefox"], 40u);
  EXPECT_EQ(bytes["system.temp_files"], 7u);
  EXPECT_EQ(bytes["system.crash_reports"], 11u);
  EXPECT_EQ(bytes["system.shader_caches"], 13u);
  EXPECT_EQ(bytes["dev.gradle_caches"], 17u);
  EXPECT_EQ(report.total_bytes, 300u + 20 + 40 + 7 + 11 + 13 + 17);
  EXPECT_EQ(report.selected_bytes, 300u + 20 + 40 + 7 + 11 + 13);  // gradle is not selected by default
  // Two events per rule, whatever "progress" a slow machine sends between them.
  ASSERT_EQ(log_.texts.size(), 30u);
  for (std::size_t i = 0; i < log_.texts.size(); ++i) {
    EXPECT_EQ(log_.texts[i].rfind(i % 2 == 0 ? R"({"event":"rule_started")" : R"({"event":"rule_finished")", 0), 0u)
        << log_.texts[i];
    // The rules in the report's order, each one's two events together.
    EXPECT_NE(log_.texts[i].find(R"("rule_id":")" + report.rules[i / 2].rule_id + R"(","index":)" + std::to_string(i / 2) + ","),
              std::string::npos)
        << log_.texts[i];
  }
  EXPECT_EQ(log_.texts.back(),
            R"({"event":"rule_finished","rule_id":"system.thumbnail_cache","index":14,"total":15,"bytes":0,"item_count":0})");
}

}  // namespace
}  // namespace norvel
