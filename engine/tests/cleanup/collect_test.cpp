// Candidate collection: running applications, claims between rules, the filters and the blocked
// reasons, on temporary homes.
#include "cleanup/collect.h"

#include <gtest/gtest.h>

#include "cleanup_fixture.h"
#include "platform/clock.h"
#include "portable.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::Blocked;
using cleanup::Collected;
using cleanup::Mode;
using cleanup::Rule;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;

std::vector<std::string> relative(const TempHome& home, const cleanup::Candidates& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.lexically_relative(home.root()).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

const Rule& builtin_rule(const std::vector<Rule>& list, std::string_view id) {
  for (const Rule& rule : list) {
    if (rule.id == id) return rule;
  }
  throw std::runtime_error("no rule " + std::string(id));
}

TEST(CollectRunning, MatchesProgramNames) {
  const std::vector<Rule> list = cleanup::builtin();
  const Rule& chrome = builtin_rule(list, "browser.chrome");
  const Rule& lmstudio = builtin_rule(list, "ai.lmstudio");
  struct Case {
    const char* name;
    const Rule& rule;
    std::vector<std::string> running;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"suffix variants fold into the first", chrome, {"chrome.exe", "msedge.exe"}, {"chrome"}},
      {"upper-case suffix", chrome, {"CHROME.EXE"}, {"chrome"}},
      {"mixed-case suffix stays", chrome, {"Chrome.Exe"}, {}},
      {"one LM Studio", lmstudio, {"LM Studio.exe"}, {"LM Studio"}},
      {"only neighbours are compared", lmstudio, {"LM Studio.exe", "lm-studio.exe"},
       {"LM Studio", "lm-studio", "LM Studio.exe"}},
      {"double suffix", chrome, {"chrome.exe.exe"}, {"chrome"}},
      {"nothing runs", chrome, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanup::running_matches(c.rule, c.running), c.expected) << c.name;
  }
}

TEST(CollectRunning, ReadsTheProcessListThroughThePlatform) {
  platform::FakeOs fake;
  platform::ProcessInfo a, b, c;
  a.name = "chrome.exe";
  b.name = "zombie";
  b.alive = false;
  c.name = "chrome.exe";
  fake.process_list = {a, b, c};
  platform::ScopedOs use(fake);
  EXPECT_EQ(cleanup::running_process_names(), (std::vector<std::string>{"chrome.exe", "chrome.exe"}));
}

TEST(CollectBuiltin, WindowsGetsFifteenEntriesFoundOrNot) {
  TempHome home;
  Env env = cleanup_testing::windows_env(home.root());
  const std::vector<Rule> list = cleanup::builtin();
  std::vector<Collected> collected = cleanup::collect(env, list, {});
  ASSERT_EQ(collected.size(), 15u);
  std::vector<std::string> ids;
  for (const Collected& entry : collected) {
    ids.push_back(entry.rule->id);
    EXPECT_TRUE(entry.paths.empty());
    EXPECT_FALSE(entry.blocked);
  }
  EXPECT_EQ(ids.front(), "ai.huggingface");
  EXPECT_EQ(ids.back(), "system.thumbnail_cache");
  // On Linux, the twelve rules with Linux patterns.
  EXPECT_EQ(cleanup::collect(cleanup_testing::linux_env(home.root()), list, {}).size(), 12u);
}

TEST(CollectBuiltin, WindowsTargetsOfATemporaryHome) {
  TempHome home;
  Env env = cleanup_testing::windows_env(home.root());
  home.file("AppData/Local/Google/Chrome/User Data/Default/Cache/data_0", 10);
  home.file("AppData/Local/Google/Chrome/User Data/Profile 1/GPUCache/data_1", 10);
  home.file("AppData/Local/Microsoft/Windows/Explorer/thumbcache_32.db", 5);
  home.file("AppData/Local/Microsoft/Windows/Explorer/iconcache_32.db", 5);
  home.file(".cache/huggingface/hub/models--a/blob", 7);
  home.file("AppData/Local/Temp/old.tmp", 1, cleanup_testing::file_time_from_now(-3 * 86400));
  home.file("AppData/Local/Temp/new.tmp", 1);
  const std::vector<Rule> list = cleanup::builtin();
  std::map<std::string, std::vector<std::string>> found;
  for (const Collected& entry : cleanup::collect(env, list, {"chrome.exe"})) {
    found[entry.rule->id] = relative(home, entry.paths);
    if (entry.rule->id == "browser.chrome") {
      EXPECT_EQ(entry.running_apps, std::vector<std::string>{"chrome"});
    }
  }
  EXPECT_EQ(found["browser.chrome"],
            (std::vector<std::string>{"AppData/Local/Google/Chrome/User Data/Default/Cache/data_0",
                                      "AppData/Local/Google/Chrome/User Data/Profile 1/GPUCache/data_1"}));
  EXPECT_EQ(found["system.thumbnail_cache"],
            std::vector<std::string>{"AppData/Local/Microsoft/Windows/Explorer/thumbcache_32.db"});
  EXPECT_EQ(found["ai.huggingface"], std::vector<std::string>{".cache/huggingface/hub"});
  EXPECT_EQ(found["system.temp_files"], std::vector<std::string>{"AppData/Local/Temp/old.tmp"});
}

#ifndef _WIN32  // a name holding a backslash exists only off Windows
// The entries of a listed folder against the claims of earlier rules and the rule's own repeats,
// names that read as two components to the text form ("a\\b") among them.
TEST(CollectRules, ListedEntriesMeetClaimsAndRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> earlier;  // item targets of a rule before, below the home
    std::vector<std::string> expected;  // what the contents rule of "c" (listed twice) takes
  };
  const std::vector<Case> cases = {
      {"nothing claimed", {}, {"c/a\\b", "c/other", "c/sub"}},
      {"an entry claimed", {"c/other"}, {"c/a\\b", "c/sub"}},
      {"a backslash name claimed", {"c/a\\b"}, {"c/other", "c/sub"}},
      {"a claim inside an entry", {"c/sub/inner"}, {"c/a\\b", "c/other"}},
      {"the folder claimed", {"c"}, {}},
  };
  for (const Case& c : cases) {
    TempHome home;
    home.file("c/a\\b", 1);
    home.file("c/other", 2);
    home.file("c/sub/inner", 3);
    std::vector<Rule> list;
    if (!c.earlier.empty()) {
      std::vector<std::string> targets;
      for (const std::string& target : c.earlier) targets.push_back(home.text(target));
      list.push_back(make_rule("earlier", targets, cleanup::Mode::item));
    }
    list.push_back(make_rule("contents", {home.text("c"), home.text("c")}));
    const std::vector<Collected> collected = cleanup::collect(cleanup_testing::linux_env(home.root()), list, {});
    EXPECT_EQ(relative(home, collected.back().paths), c.expected) << c.name;
    EXPECT_EQ(collected.back().paths.size(), c.expected.size()) << c.name;
  }
}
#endif

TEST(CollectRules, MinimumAgeCutoffIsInclusive) {
  TempHome home;
  Rule rule = make_rule("temp", {home.text("tmp")});
  rule.min_age_days = 2;
  home.file("tmp/exactly", 1, cleanup_testing::file_time_from_now(-2 * 86400));
  home.file("tmp/newer", 1, cleanup_testing::file_time_from_now(-2 * 86400 + 2));
  fs::create_directories(home / "tmp/old-folder");
  home.file("tmp/old-folder/fresh-file", 1);
  cleanup_testing::set_time_from_now(home / "tmp/old-folder", -5 * 86400);
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), {rule}, {});
  ASSERT_EQ(collected.size(), 1u);
  // A folder is judged by its own time, not by its newest file.
  EXPECT_EQ(relative(home, collected[0].paths), (std::vector<std::string>{"tmp/exactly", "tmp/old-folder"}));
}

TEST(CollectRules, TheCutoffIsCountedFromThePlatformClock) {
  // The clock says two days after the files' fixed time: the one written then is exactly two days
  // old and taken, the one a second later is not.
  platform::FakeClock clock;
  clock.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(cleanup_testing::kFixedTime + 2 * 86400)));
  platform::ScopedClock use_clock(clock);
  TempHome home;
  Rule rule = make_rule("temp", {home.text("tmp")});
  rule.min_age_days = 2;
  cleanup_testing::set_time(home.file("tmp/two-days", 1));
  const fs::path newer = home.file("tmp/newer", 1);
  fs::last_write_time(newer, std::chrono::file_clock::from_sys(
                                 std::chrono::sys_seconds(std::chrono::seconds(cleanup_testing::kFixedTime + 1))));
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), {rule}, {});
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(relative(home, collected[0].paths), std::vector<std::string>{"tmp/two-days"});
}

TEST(CollectRules, AgesBeyondTheClockTakeNothing) {
  TempHome home;
  home.file("tmp/fresh", 1);
  home.file("tmp/epoch", 1, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(0))));
  const Env env = cleanup_testing::linux_env(home.root());
  struct Case {
    const char* name;
    std::uint32_t days;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"about 55 years: only the 1970 file", 20000, {"tmp/epoch"}},
      {"just past the range of nanoseconds", 106752, {}},
      {"an age whose nanoseconds wrap to a day in the future", 213503, {}},
      {"the largest age", 4294967295u, {}},
  };
  for (const Case& c : cases) {
    Rule rule = make_rule("temp", {home.text("tmp")});
    rule.min_age_days = c.days;
    EXPECT_EQ(relative(home, cleanup::collect(env, {rule}, {})[0].paths), c.expected) << c.name;
  }
}

TEST(CollectRules, NeverTakesAFolderThatHoldsTheHomeFolder) {
  // A temp variable pointing at the drive or at the folder of every profile: the folders above the
  // home folder are entries of the matched folder, and removing one would take the home with it.
  TempHome root;
  root.file("Users/me/Documents/thesis.docx", 10);
  root.file("Users/other/x", 1);
  root.file("old.tmp", 1);
  for (const char* old : {"Users", "Users/me", "Users/other", "old.tmp"}) {
    cleanup_testing::set_time_from_now(root / old, -3 * 86400);
  }
  const std::vector<Rule> list = cleanup::builtin();
  for (const std::string& temp : {root.text(""), root.text("Users")}) {
    // The home folder's letter case differs from the disk's: Windows names ignore it.
    Env env = Env::make(Platform::windows, root / "users/ME", {{"TEMP", temp}});
    // A folder written in a rule: its entries above the home folder are left out.
    Rule literal = make_rule("literal", {temp});
    EXPECT_EQ(relative(root, cleanup::collect(env, {literal}, {})[0].paths),
              temp == root.text("") ? std::vector<std::string>{"old.tmp"} : std::vector<std::string>{"Users/other"})
        << temp;
    // The same folder given by the variable is no place to clean at all.
    for (const Collected& entry : cleanup::collect(env, list, {})) {
      if (entry.rule->id == "system.temp_files") { EXPECT_TRUE(entry.paths.empty()) << temp; }
    }
  }
#ifndef _WIN32  // names that differ only in letter case are two folders on Linux, one on Windows
  // On Linux the comparison is exact, as the file system's.
  root.file("cache/h/me/.bashrc", 1);
  root.file("cache/H/y", 1);
  Rule caches = make_rule("caches", {root.text("cache")});
  EXPECT_EQ(relative(root, cleanup::collect(cleanup_testing::linux_env(root / "cache/h/me"), {caches}, {})[0].paths),
            std::vector<std::string>{"cache/H"});
#endif
}

TEST(CollectRules, NeverOffersTheEntriesOfARoot) {
  // A rule whose folder resolves to the root ("%TEMP%/*" with TEMP at the drive) lists nothing of it,
  // however old its entries are.
  TempHome home;
  for (const std::string& root : {std::string("/"), std::string("//")}) {
    Rule rule = make_rule("root", {root});
    EXPECT_TRUE(cleanup::collect(cleanup_testing::linux_env(home.root()), {rule}, {})[0].paths.empty()) << root;
  }
  Env windows = Env::make(Platform::windows, home.root(), {{"TEMP", "/"}});
  const std::vector<Rule> list = cleanup::builtin();  // the reports point into it
  for (const Collected& entry : cleanup::collect(windows, list, {})) {
    if (entry.rule->id == "system.temp_files") {
      EXPECT_TRUE(entry.paths.empty());
    }
  }
}

TEST(CollectBuiltin, LinuxBrowserCachesBelongToTheirBrowsersRule) {
  // Chrome and Edge keep their HTTP and code caches under the cache folder and the GPU cache
  // beside the profile; the user caches rule, later in the catalogue, leaves the browsers' folders
  // to them.
  const struct {
    const char* rule;
    const char* folder;  // the browser's folder name under ~/.cache and ~/.config
  } browsers[] = {{"browser.chrome", "google-chrome"}, {"browser.edge", "microsoft-edge"}};
  const std::vector<Rule> list = cleanup::builtin();
  for (const auto& browser : browsers) {
    SCOPED_TRACE(browser.rule);
    TempHome home;
    const std::string cache = std::string(".cache/") + browser.folder;
    const std::string config = std::string(".config/") + browser.folder;
    home.file(cache + "/Default/Cache/Cache_Data/f_000001", 100);
    home.file(cache + "/Default/Code Cache/js/index", 30);
    home.file(cache + "/Profile 1/Cache/Cache_Data/index", 20);
    home.file(config + "/Default/GPUCache/data_0", 10);
    home.file(config + "/Default/Preferences", 5);
    home.file(".cache/other-app/cache.bin", 7);
    std::map<std::string, std::vector<std::string>> found;
    for (const Collected& entry : cleanup::collect(cleanup_testing::linux_env(home.root()), list, {})) {
      found[entry.rule->id] = relative(home, entry.paths);
    }
    EXPECT_EQ(found[browser.rule],
              (std::vector<std::string>{cache + "/Default/Cache/Cache_Data", cache + "/Default/Code Cache/js",
                                        cache + "/Profile 1/Cache/Cache_Data", config + "/Default/GPUCache/data_0"}));
    EXPECT_EQ(found["system.user_caches"], std::vector<std::string>{".cache/other-app"});
  }
}

TEST(CollectRules, EarlierRulesClaimTheirPaths) {
  TempHome home;
  home.file("profile/Cache/a", 1);
  home.file("profile/Cache/b", 1);
  home.file("profile/other", 1);
  const std::vector<Rule> list = {
      make_rule("cache-item", {home.text("profile/Cache")}, Mode::item),
      make_rule("cache-contents", {home.text("profile/Cache")}),        // its entries lie inside the claim
      make_rule("profile-item", {home.text("profile")}, Mode::item),    // it contains the claim
      make_rule("profile-contents", {home.text("profile")}),            // Cache equals the claim
  };
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), list, {});
  ASSERT_EQ(collected.size(), 4u);
  EXPECT_EQ(relative(home, collected[0].paths), std::vector<std::string>{"profile/Cache"});
  EXPECT_TRUE(collected[1].paths.empty());
  EXPECT_TRUE(collected[2].paths.empty());
  EXPECT_EQ(relative(home, collected[3].paths), std::vector<std::string>{"profile/other"});
}

#ifndef _WIN32  // two names that differ only in letter case are one file on Windows
TEST(CollectRules, WhatARuleDroppedIsNotClaimed) {
  TempHome home;
  home.file("skipped/young", 1);
  home.file("skipped/keep.log", 1);
  home.file("skipped/com.apple.Safari", 1);
  home.file("skipped/Com.Apple.Safari", 1);
  Rule excluder = make_rule("excluder", {home.text("skipped")});
  excluder.exclude = {"*.log", "com.apple.*", "[unclosed"};
  const std::vector<Rule> list = {excluder, make_rule("after", {home.text("skipped")})};
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), list, {});
  EXPECT_EQ(relative(home, collected[0].paths), (std::vector<std::string>{"skipped/Com.Apple.Safari", "skipped/young"}));
  EXPECT_EQ(relative(home, collected[1].paths), (std::vector<std::string>{"skipped/com.apple.Safari", "skipped/keep.log"}));
}
#endif

#ifndef _WIN32  // names that are not UTF-8 exist on Linux only
// Names whose bytes are not UTF-8 read alike as text ("x\uFFFD"); each is still its own candidate
// and its own claim.
TEST(CollectRules, NamesThatAreNotUtf8AreNeverMerged) {
  TempHome home;
  const std::vector<std::string> names = {"x\xfe", "x\xff", "\xff\xfe", "\xc0\xaf", "x\xef\xbf\xbd", "plain"};
  for (const std::string& name : names) {
    fs::create_directories(home.root() / "deep" / fs::path(name) / "inner");
  }
  fs::create_directories(home.root() / "cache");
  for (const std::string& name : names) std::ofstream(home.root() / "cache" / fs::path(name)) << "12";
  const std::vector<Rule> list = {
      make_rule("one", {home.text("deep") + "/x\xfe"}, Mode::item),  // claims one of the look-alikes
      make_rule("cache", {home.text("cache")}),
      make_rule("deep", {home.text("deep")}),
  };
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), list, {});
  ASSERT_EQ(collected.size(), 3u);
  std::vector<std::string> expected_cache;
  std::vector<std::string> expected_deep;
  for (const std::string& name : names) {
    expected_cache.push_back("cache/" + name);
    if (name != "x\xfe") expected_deep.push_back("deep/" + name);
  }
  std::sort(expected_cache.begin(), expected_cache.end());
  std::sort(expected_deep.begin(), expected_deep.end());
  EXPECT_EQ(relative(home, collected[0].paths), std::vector<std::string>{"deep/x\xfe"});
  EXPECT_EQ(relative(home, collected[1].paths), expected_cache);
  EXPECT_EQ(relative(home, collected[2].paths), expected_deep);
}
#endif

TEST(CollectRules, DuplicatesAndNestingWithinOneRule) {
  TempHome home;
  home.file("cache/x/y", 1);
  home.file("cache/z", 1);
  Rule same_twice = make_rule("twice", {home.text("cache"), home.text("c*")});
  Rule nested = make_rule("nested", {home.text("cache"), home.text("cache/x")});
  auto first = cleanup::collect(cleanup_testing::linux_env(home.root()), {same_twice}, {});
  EXPECT_EQ(relative(home, first[0].paths), (std::vector<std::string>{"cache/x", "cache/z"}));
  auto second = cleanup::collect(cleanup_testing::linux_env(home.root()), {nested}, {});
  EXPECT_EQ(relative(home, second[0].paths), (std::vector<std::string>{"cache/x", "cache/x/y", "cache/z"}));
}

TEST(CollectRules, TheGuardDropsProtectedCandidates) {
  TempHome home;
  home.folder("Desktop");
  home.folder("Documents");
  home.folder(".ssh");
  home.file("junk.tmp", 3);
  Rule home_contents = make_rule("home", {"~"});
  Rule home_item = make_rule("home-item", {"~", "~/Documents"}, Mode::item);
  Rule system = make_rule("system", {"/etc", "/usr/bin"}, Mode::item);
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root()), {home_item, system, home_contents}, {});
  EXPECT_TRUE(collected[0].paths.empty());
  EXPECT_TRUE(collected[1].paths.empty());
  EXPECT_EQ(relative(home, collected[2].paths), std::vector<std::string>{"junk.tmp"});
}

TEST(CollectRules, BlockedReasonsKeepTheLastOne) {
  NORVEL_NEEDS_SYMLINKS();
  TempHome home;
  home.file("denied/a", 1);
  home.file("real/Cache/a", 1);
  home.link("linked", home / "real");
  home.file("plain-file", 1);
  platform::FakeOs fake;
  fake.listing_errors[home.text("denied")] =
      platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  platform::ScopedOs use(fake);

  Env env = cleanup_testing::linux_env(home.root());
  Rule denied_then_link = make_rule("both", {home.text("denied"), home.text("l*/Cache")});
  Rule link_then_denied = make_rule("both-reversed", {home.text("l*/Cache"), home.text("denied")});
  Rule file_match = make_rule("file", {home.text("plain-file")});
  auto collected = cleanup::collect(env, {denied_then_link, link_then_denied, file_match}, {});
  ASSERT_TRUE(collected[0].blocked);
  EXPECT_EQ(*collected[0].blocked, (Blocked{Blocked::Kind::symlink, home.text("linked/Cache")}));
  EXPECT_TRUE(collected[0].paths.empty());
  EXPECT_EQ(*collected[1].blocked, (Blocked{Blocked::Kind::permission_denied, home.text("denied")}));
  // A contents pattern that matches a file yields nothing and no reason.
  EXPECT_FALSE(collected[2].blocked);
  EXPECT_TRUE(collected[2].paths.empty());
  EXPECT_EQ(json::compact(json::Value(*collected[1].blocked)),
            "{\"kind\":\"permission_denied\",\"path\":\"" + home.text("denied") + "\"}");

  // A link above the pattern's literal base does not block; the base itself being a link does.
  Rule below_link = make_rule("below", {home.text("linked/Cache") + "/*"}, Mode::item);
  Rule base_link = make_rule("base", {home.text("linked") + "/*"}, Mode::item);
  auto base = cleanup::collect(env, {base_link}, {});
  EXPECT_EQ(*base[0].blocked, (Blocked{Blocked::Kind::symlink, home.text("linked/Cache")}));
  auto below = cleanup::collect(env, {below_link}, {});
  EXPECT_FALSE(below[0].blocked);
  EXPECT_EQ(below[0].paths.size(), 1u);
  // A junction (a link as the platform reports it) between base and match blocks too.
  fake.links.insert(home.text("real/Cache"));
  auto junction = cleanup::collect(env, {make_rule("junction", {home.text("real/*")})}, {});
  EXPECT_EQ(*junction[0].blocked, (Blocked{Blocked::Kind::symlink, home.text("real/Cache")}));
}

// The ids and paths (relative to the home) of every candidate of the built-in rules.
std::vector<std::string> builtin_candidates(const TempHome& home, const Env& env) {
  const std::vector<Rule> list = cleanup::builtin();
  std::vector<std::string> out;
  for (const Collected& entry : cleanup::collect(env, list, {})) {
    for (const std::string& path : relative(home, entry.paths)) out.push_back(entry.rule->id + " " + path);
  }
  return out;
}

#ifndef _WIN32  // the XDG variables name absolute Linux paths ("/..."); a Windows folder is none and gives way to the standard place
TEST(CollectRules, AVariableNamingTheUsersFoldersOrTheSystemsSkipsItsPatterns) {
  // XDG_CACHE_HOME set to the home folder, one of its main folders or a folder of the system would
  // make the pre-ticked user caches their entries (a thesis, an SSH key, the system's logs).
  TempHome home;
  home.file("Documents/thesis.odt", 10);
  home.file(".ssh/id_ed25519", 1);
  home.file(".config/app/settings.ini", 1);
  home.file(".local/share/app/data", 1);
  home.file("notes.txt", 1);
  home.file("Trash/files/kept", 1);
  home.file(".cache/other-app/cache.bin", 70);
  home.file("my-cache/app/blob", 3);
  const std::string h = home.text("");
  const std::string hostile[] = {
      h, h + "/", "//" + h, h + "/.", home.root().parent_path().string(),
      home.text("Documents"), home.text(".ssh"), home.text(".config"), home.text(".local/share"), home.text("Desktop"),
      "/var/log", "/tmp", "/var/tmp", "/proc", "/dev", "/sys", "/run", "/var", "/usr/share", "/etc", "/",
  };
  for (const std::string& value : hostile) {
    const Env env = cleanup_testing::linux_env(home.root(), {{"XDG_CACHE_HOME", value}});
    EXPECT_EQ(builtin_candidates(home, env), std::vector<std::string>{}) << value;
  }
  // The same for the trash, which starts from XDG_DATA_HOME.
  for (const std::string& value : {h, home.text(".cache"), std::string("/var/log")}) {
    const Env env = cleanup_testing::linux_env(home.root(), {{"XDG_DATA_HOME", value}, {"XDG_CACHE_HOME", home.text("my-cache")}});
    EXPECT_EQ(builtin_candidates(home, env), std::vector<std::string>{"system.user_caches my-cache/app"}) << value;
  }
  // The standard place and any other folder of one's own stay places to clean.
  EXPECT_EQ(builtin_candidates(home, cleanup_testing::linux_env(home.root())),
            std::vector<std::string>{"system.user_caches .cache/other-app"});
  EXPECT_EQ(builtin_candidates(home, cleanup_testing::linux_env(home.root(), {{"XDG_CACHE_HOME", home.text("my-cache")}})),
            std::vector<std::string>{"system.user_caches my-cache/app"});
}
#endif

#ifndef _WIN32  // the XDG variables name absolute Linux paths (as above)
TEST(CollectRules, AVariableNamingOtherUsersHomesOrTheirFoldersSkipsItsPatterns) {
  // A folder of homes, as /home is for a user (or root) whose own home lies elsewhere: pointed at
  // by XDG_CACHE_HOME, each other home would be a pre-ticked user cache.
  TempHome home;
  home.file("me/.cache/app/blob", 2);
  home.file("homes/bob/Documents/thesis.odt", 10);
  home.file("homes/eve/.ssh/id_ed25519", 1);
  home.file("homes/bob/Trash/files/kept", 1);
  home.file("theirs/app/blob", 4);
  home.file("theirs/Trash/files/kept", 1);
  home.file("mine/app/blob", 3);
  platform::FakeOs fake;
  fake.homes = {home / "me", home / "homes/bob", home / "homes/eve"};
  fake.owners[home.text("theirs")] = 4242;  // another user's folder
  platform::ScopedOs use(fake);
  const fs::path me = home / "me";
  for (const std::string& value : {home.text("homes"), home.text("homes/bob"), home.text("theirs")}) {
    const Env env = cleanup_testing::linux_env(me, {{"XDG_CACHE_HOME", value}});
    EXPECT_EQ(builtin_candidates(home, env), std::vector<std::string>{}) << value;
    const Env trash = cleanup_testing::linux_env(me, {{"XDG_DATA_HOME", value}, {"XDG_CACHE_HOME", home.text("mine")}});
    EXPECT_EQ(builtin_candidates(home, trash), std::vector<std::string>{"system.user_caches mine/app"}) << value;
  }
  // A folder of one's own outside the home, and the standard place, stay places to clean.
  EXPECT_EQ(builtin_candidates(home, cleanup_testing::linux_env(me, {{"XDG_CACHE_HOME", home.text("mine")}})),
            std::vector<std::string>{"system.user_caches mine/app"});
  EXPECT_EQ(builtin_candidates(home, cleanup_testing::linux_env(me)),
            std::vector<std::string>{"system.user_caches me/.cache/app"});
}
#endif

TEST(CollectRules, AWindowsVariableNamingTheUsersFoldersSkipsItsPatterns) {
  TempHome home;
  home.file("Documents/old.docx", 1);
  home.file("AppData/Local/pip/Cache/wheel", 4);
  home.file("AppData/Local/Temp/old.tmp", 2);
  home.file("AppData/Local/old.db", 2);
  for (const char* old : {"Documents/old.docx", "AppData/Local/Temp/old.tmp", "AppData/Local/old.db"}) {
    cleanup_testing::set_time_from_now(home / old, -3 * 86400);
  }
  // The fixture's snapshot: LOCALAPPDATA at its standard place, though the guard protects it.
  EXPECT_EQ(builtin_candidates(home, cleanup_testing::windows_env(home.root())),
            (std::vector<std::string>{"dev.pip_cache AppData/Local/pip/Cache", "system.temp_files AppData/Local/Temp/old.tmp"}));
  for (const std::string& temp : {home.text("Documents"), home.text("AppData/Local"), home.text("")}) {
    Env env = Env::make(Platform::windows, home.root(),
                        {{"LOCALAPPDATA", home.text("AppData/Local")}, {"TEMP", temp}});
    EXPECT_EQ(builtin_candidates(home, env), std::vector<std::string>{"dev.pip_cache AppData/Local/pip/Cache"}) << temp;
  }
  Env env = Env::make(Platform::windows, home.root(), {{"LOCALAPPDATA", home.text("")}, {"TEMP", home.text("AppData/Local/Temp")}});
  EXPECT_EQ(builtin_candidates(home, env), std::vector<std::string>{"system.temp_files AppData/Local/Temp/old.tmp"});
}

TEST(CollectRules, UnsetVariablesSkipThePattern) {
  TempHome home;
  home.file("cache/a", 1);
  Rule rule = make_rule("vars", {"$UNSET/x", "%ALSO_UNSET%", "${CACHE}"});
  auto collected = cleanup::collect(cleanup_testing::linux_env(home.root(), {{"CACHE", home.text("cache")}}), {rule}, {});
  EXPECT_EQ(relative(home, collected[0].paths), std::vector<std::string>{"cache/a"});
}

}  // namespace
}  // namespace norvel
