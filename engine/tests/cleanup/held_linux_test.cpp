// What the scan sets apart and the clean leaves: candidates a running program holds, what this
// user may not remove, and files with several names, which count once and free nothing while a
// name stays outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::CleanReport;
using cleanup::CleanRequest;
using cleanup::Hold;
using cleanup::Rule;
using cleanup::ScanOptions;
using cleanup::ScanReport;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;

class HeldTest : public ::testing::Test {
 protected:
  // Entries made before the analysis must be older than the second's margin that the clean allows
  // the file systems' coarse clock: the analysis starts more than a second after them.
  ScanReport scan(const std::vector<Rule>& list) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EventSink sink = [](Event) {};
    return cleanup::scan(cleanup_testing::linux_env(home_.root()), list, ScanOptions{}, sink);
  }
  CleanReport clean(const std::vector<Rule>& list, CleanRequest request) {
    EventSink sink = log_.sink();
    std::atomic<bool> never{false};
    return cleanup::clean_cancellable(cleanup_testing::linux_env(home_.root()), list, request, never, sink);
  }
  // The analysis the page confirms: every shown item ticked, none of the held ones.
  static cleanup::ConfirmedAnalysis shown(const ScanReport& report) {
    cleanup::ConfirmedAnalysis analysis;
    analysis.started = report.started;
    for (const cleanup::RuleReport& rule : report.rules) {
      for (const cleanup::Item& item : rule.items) analysis.items.push_back({item.path, item.is_dir});
    }
    return analysis;
  }
  static const cleanup::RuleReport& rule_of(const ScanReport& report, const std::string& id) {
    for (const cleanup::RuleReport& rule : report.rules) {
      if (rule.rule_id == id) return rule;
    }
    throw std::logic_error("no rule " + id);
  }
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(home_ / relative)); }
  void owned_by(const std::string& relative, std::uint32_t uid) { fake_.owners[home_.text(relative)] = uid; }

  cleanup_testing::RemovalFake fake_;
  platform::ScopedOs use_{fake_};
  TempHome home_;
  cleanup_testing::EventLog log_;
};

TEST_F(HeldTest, ARunningBrowsersCacheFolderStaysUnderTheUserCaches) {
  // Firefox runs and has no cache entries yet, so its own rule claims nothing: the user caches
  // would offer the whole ~/.cache/mozilla.
  home_.file(".cache/mozilla/firefox/abc.default-esr/safebrowsing/google4/list.vlpset", 700);
  home_.file(".cache/other-app/cache.bin", 7);
  platform::ProcessInfo firefox;
  firefox.name = "firefox-esr";
  fake_.process_list = {firefox};
  const std::vector<Rule> list = cleanup::builtin();
  const ScanReport report = scan(list);
  EXPECT_EQ(rule_of(report, "browser.firefox").running_apps, std::vector<std::string>{"firefox-esr"});
  const cleanup::RuleReport& caches = rule_of(report, "system.user_caches");
  ASSERT_EQ(caches.items.size(), 1u);
  EXPECT_EQ(caches.items[0].path, home_.text(".cache/other-app"));
  EXPECT_EQ(caches.bytes, 7u);
  ASSERT_EQ(caches.held_items.size(), 1u);
  EXPECT_EQ(caches.held_count, 1u);
  EXPECT_EQ(caches.held_bytes, 700u);
  EXPECT_EQ(json::compact(json::Value(caches.held_items[0].held)),
            R"({"kind":"app_running","reason":"firefox-esr","path":")" + home_.json(".cache/mozilla") + "\"}");

  // Whichever way the clean is asked, the browser's folder stays.
  CleanReport confirmed = clean(list, CleanRequest{{"system.user_caches"}, {}, shown(report)});
  EXPECT_TRUE(exists(".cache/mozilla/firefox/abc.default-esr/safebrowsing/google4/list.vlpset"));
  EXPECT_FALSE(exists(".cache/other-app"));
  EXPECT_EQ(confirmed.freed_bytes, 7u);
  EXPECT_TRUE(confirmed.failures.empty());  // the page showed it apart and sent it not

  // A listed one (the browser started after the analysis) fails with the notice of the rule.
  cleanup::ConfirmedAnalysis listed = shown(report);
  listed.items.push_back({home_.text(".cache/mozilla"), true});
  CleanReport late = clean(list, CleanRequest{{"system.user_caches"}, {}, listed});
  EXPECT_TRUE(exists(".cache/mozilla/firefox/abc.default-esr/safebrowsing/google4/list.vlpset"));
  ASSERT_EQ(late.failures.size(), 1u);
  EXPECT_EQ(late.failures[0].path, home_.text(".cache/mozilla"));
  EXPECT_EQ(late.failures[0].error, "app_running:firefox-esr");
}

TEST_F(HeldTest, WhatThisUserCannotRemoveIsSetApartAndNeverTried) {
  // A cache left by "sudo pip": root's folder in the user's cache folder.
  home_.file(".cache/pip/http/blob", 40000);
  owned_by(".cache/pip", 0);
  owned_by(".cache/pip/http", 0);
  owned_by(".cache/pip/http/blob", 0);
  fs::permissions(home_ / ".cache/pip", fs::perms(0755));
  home_.file(".cache/ok/a", 6000);
  // A shared folder with the sticky bit, root's: another user's file in it cannot go, one's own can.
  home_.file("shared/theirs.bin", 900);
  home_.file("shared/mine.bin", 700);
  owned_by("shared", 0);
  owned_by("shared/theirs.bin", 1002);
  fs::permissions(home_ / "shared", fs::perms(01777));
  const std::vector<Rule> list = {make_rule("caches", {"~/.cache"}), make_rule("shared", {"~/shared"})};

  const ScanReport report = scan(list);
  const cleanup::RuleReport& caches = rule_of(report, "caches");
  ASSERT_EQ(caches.items.size(), 1u);
  EXPECT_EQ(caches.items[0].path, home_.text(".cache/ok"));
  EXPECT_EQ(caches.bytes, 6000u);
  EXPECT_EQ(caches.item_count, 1u);
  ASSERT_EQ(caches.held_items.size(), 1u);
  EXPECT_EQ(caches.held_bytes, 40000u);
  EXPECT_EQ(json::compact(json::Value(caches.held_items[0].held)),
            R"({"kind":"needs_admin","reason":"folder_not_writable","path":")" + home_.json(".cache/pip/http") + "\"}");
  const cleanup::RuleReport& shared = rule_of(report, "shared");
  ASSERT_EQ(shared.items.size(), 1u);
  EXPECT_EQ(shared.items[0].name, "mine.bin");
  ASSERT_EQ(shared.held_items.size(), 1u);
  EXPECT_EQ(shared.held_items[0].held->reason, "sticky_folder");
  EXPECT_EQ(shared.held_items[0].held->path, home_.text("shared/theirs.bin"));
  EXPECT_EQ(report.total_bytes, 6700u);
  EXPECT_EQ(report.selected_bytes, 6700u);

  // The page's confirmation goes without a failure; what cannot go is not even tried.
  CleanReport confirmed = clean(list, CleanRequest{{"caches", "shared"}, {}, shown(report)});
  EXPECT_EQ(confirmed.freed_bytes, 6700u);
  EXPECT_EQ(confirmed.removed, 2u);
  EXPECT_TRUE(confirmed.failures.empty());
  EXPECT_TRUE(exists(".cache/pip/http/blob"));
  EXPECT_TRUE(exists("shared/theirs.bin"));
  EXPECT_FALSE(exists(".cache/ok"));
  EXPECT_FALSE(exists("shared/mine.bin"));

  // Asked without an analysis, each one fails with its need, still untouched (the test may run
  // as root, who could remove it).
  CleanReport asked = clean(list, CleanRequest{{"caches", "shared"}, {}});
  ASSERT_EQ(asked.failures.size(), 2u);
  EXPECT_EQ(asked.failures[0].path, home_.text(".cache/pip"));
  EXPECT_EQ(asked.failures[0].error, cleanup::kNeedsAdmin);
  EXPECT_EQ(asked.failures[1].path, home_.text("shared/theirs.bin"));
  EXPECT_TRUE(exists(".cache/pip/http/blob"));
  EXPECT_TRUE(exists("shared/theirs.bin"));
  fs::permissions(home_ / "shared", fs::perms(0755));
}

TEST_F(HeldTest, AFileWithSeveralNamesCountsOnceAndFreesOnlyWithItsLastName) {
  // A cache file linked to a video the user keeps, and one file under three names of the cache.
  home_.file("Documentos/video.mkv", 50000);
  fs::create_directories(home_ / ".cache/app");
  fs::create_hard_link(home_ / "Documentos/video.mkv", home_ / ".cache/app/video-link");
  home_.file(".cache/app/one", 10000);
  fs::create_hard_link(home_ / ".cache/app/one", home_ / ".cache/app/two");
  fs::create_directories(home_ / ".cache/other");
  fs::create_hard_link(home_ / ".cache/app/one", home_ / ".cache/other/three");
  home_.file(".cache/plain", 5000);
  const std::vector<Rule> list = {make_rule("caches", {"~/.cache"})};

  const ScanReport report = scan(list);
  const cleanup::RuleReport& caches = rule_of(report, "caches");
  EXPECT_EQ(caches.bytes, 15000u);  // the three names once, the video's name not at all
  EXPECT_EQ(caches.linked_bytes, 50000u);
  std::uint64_t items_bytes = 0;
  for (const cleanup::Item& item : caches.items) {
    items_bytes += item.bytes;
    EXPECT_EQ(item.linked_bytes, item.name == "app" ? 50000u : 0u) << item.name;
  }
  EXPECT_EQ(items_bytes, 15000u);

  // Removing one name of three frees nothing; the other two, later, free the file.
  CleanReport first = clean(list, CleanRequest{{"caches"}, {home_.text(".cache/app"), home_.text(".cache/plain")}});
  EXPECT_EQ(first.removed, 1u);
  EXPECT_EQ(first.freed_bytes, 0u);
  CleanReport rest = clean(list, CleanRequest{{"caches"}, {}});
  EXPECT_EQ(rest.removed, 2u);
  EXPECT_EQ(rest.freed_bytes, 10000u + 5000u);  // the video stays under its other name
  EXPECT_TRUE(exists("Documentos/video.mkv"));
  EXPECT_FALSE(exists(".cache/app"));
}

}  // namespace
}  // namespace norvel
