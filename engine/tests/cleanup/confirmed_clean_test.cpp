// The clean of a confirmed analysis over real folders (the live face): what the analysis did not
// list stays, what changed since it began stays, freed bytes count what went, and a large item
// tells its progress as its files go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"
#include "size.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup::CleanReport;
using cleanup::CleanRequest;
using cleanup::ConfirmedAnalysis;
using cleanup::ConfirmedItem;
using cleanup_testing::make_rule;
using cleanup_testing::TempHome;

class ConfirmedCleanTest : public ::testing::Test {
 protected:
  // Entries made before the analysis must be older than the second's margin that the clean
  // allows the file systems' coarse clock: the analysis starts more than a second after them.
  void analyse(cleanup::ScanOptions options = {}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EventSink sink = [](Event) {};
    report_ = cleanup::scan(env_, rules_, options, sink);
  }

  // The analysis with every shown item of the rule ticked, as the page sends it.
  ConfirmedAnalysis confirmed(bool with_cut = false) const {
    ConfirmedAnalysis analysis;
    analysis.started = report_.started;
    for (const cleanup::RuleReport& rule : report_.rules) {
      for (const cleanup::Item& item : rule.items) analysis.items.push_back(ConfirmedItem{item.path, item.is_dir});
      if (with_cut && rule.items_truncated) analysis.cut.push_back(rule.rule_id);
    }
    return analysis;
  }

  CleanReport clean(ConfirmedAnalysis analysis) {
    CleanRequest request;
    request.rule_ids = {"caches"};
    request.analysis = std::move(analysis);
    std::atomic<bool> never{false};
    EventSink sink = log_.sink();
    return cleanup::clean_cancellable(env_, rules_, request, never, sink);
  }

  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(home_ / relative)); }

  TempHome home_;
  Env env_ = cleanup_testing::linux_env(home_.root());
  std::vector<cleanup::Rule> rules_ = {make_rule("caches", {"~/.cache"})};
  cleanup::ScanReport report_;
  cleanup_testing::EventLog log_;
};

// Appends to a file, which changes its status time.
void append(const fs::path& path, std::size_t bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'y'); }

TEST_F(ConfirmedCleanTest, AFolderMadeAfterTheAnalysisStays) {
  home_.file(".cache/thumbnails/normal/a.png", 3000);
  home_.file("Documentos/tesis.odt", 10);
  analyse();
  ASSERT_EQ(report_.rules.size(), 1u);
  ASSERT_EQ(report_.rules[0].items.size(), 1u);
  // A program makes a cache of its own between the analysis and the click.
  home_.file(".cache/visor-fotos/importante/leeme.txt", 400);
  home_.file(".cache/visor-fotos/cache.db", 40000);

  // Paths from the page that no rule offers are no candidates, whatever the page says.
  ConfirmedAnalysis analysis = confirmed();
  analysis.items.push_back(ConfirmedItem{home_.text("Documentos/tesis.odt"), false});
  analysis.items.push_back(ConfirmedItem{home_.text("Documentos"), true});
  CleanReport report = clean(analysis);
  EXPECT_TRUE(exists("Documentos/tesis.odt"));
  EXPECT_FALSE(exists(".cache/thumbnails"));
  EXPECT_TRUE(exists(".cache/visor-fotos/importante/leeme.txt"));
  EXPECT_TRUE(exists(".cache/visor-fotos/cache.db"));
  EXPECT_EQ(report.freed_bytes, 3000u);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_TRUE(report.failures.empty());
  // The folder it did not list is not even reported.
  for (const std::string& text : log_.all) EXPECT_EQ(text.find("visor-fotos"), std::string::npos) << text;
}

TEST_F(ConfirmedCleanTest, InsideAListedFolderWhatChangedSinceStays) {
  home_.file(".cache/thumbnails/normal/a.png", 1000);
  home_.file(".cache/thumbnails/normal/b.png", 2000);
  home_.file(".cache/thumbnails/large/c.png", 4000);
  home_.file(".cache/thumbnails/written.png", 100);
  home_.file(".cache/thumbnails/renamed.png", 10);
  home_.file(".cache/thumbnails/old.png", 20);
  home_.file(".elsewhere/moved-in.png", 50000);
  analyse();
  ASSERT_EQ(report_.rules.at(0).bytes, 7130u);

  home_.file(".cache/thumbnails/large/new.png", 300);      // created inside a subfolder
  append(home_ / ".cache/thumbnails/written.png", 900);    // grew
  fs::rename(home_ / ".cache/thumbnails/renamed.png", home_ / ".cache/thumbnails/renamed-now.png");
  fs::rename(home_ / ".elsewhere/moved-in.png", home_ / ".cache/thumbnails/moved-in.png");

  CleanReport report = clean(confirmed());
  // What went: the untouched files and the folder that held only them.
  EXPECT_FALSE(exists(".cache/thumbnails/normal"));
  EXPECT_FALSE(exists(".cache/thumbnails/old.png"));
  // What stays: the new, the written, the renamed and the moved-in entries, the subfolder that
  // gained one (with all it holds) and the listed folder that holds them.
  for (const char* kept : {".cache/thumbnails/large/new.png", ".cache/thumbnails/large/c.png",
                           ".cache/thumbnails/written.png", ".cache/thumbnails/renamed-now.png",
                           ".cache/thumbnails/moved-in.png"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  EXPECT_EQ(fs::file_size(home_ / ".cache/thumbnails/written.png"), 1000u);
  EXPECT_EQ(report.freed_bytes, 1000u + 2000u + 20u);
  // The listed folder stayed, holding what changed: it is no removed item, and says why.
  EXPECT_EQ(report.removed, 0u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, home_.text(".cache/thumbnails"));
  EXPECT_EQ(report.failures[0].error, cleanup::kChangedSinceAnalysis);
  ASSERT_EQ(log_.texts.size(), 1u);
  EXPECT_EQ(log_.texts[0], R"({"event":"item_failed","rule_id":"caches","path":")" + home_.json(".cache/thumbnails") +
                               R"(","error":"changed since the analysis"})");
}

TEST_F(ConfirmedCleanTest, ListedItemsThatChangedStayWithAFailure) {
  home_.file(".cache/grew.bin", 1000);
  home_.file(".cache/became-folder", 100);
  home_.file(".cache/app.log", 700);
  home_.file(".cache/kept.bin", 5);
  analyse();
  ASSERT_EQ(report_.rules.at(0).item_count, 4u);
  ConfirmedAnalysis analysis = confirmed();
  // The user unticked app.log: the page sends the items left ticked.
  std::erase_if(analysis.items, [&](const ConfirmedItem& item) { return item.path == home_.text(".cache/app.log"); });

  append(home_ / ".cache/grew.bin", 50000);
  fs::remove(home_ / ".cache/became-folder");
  for (int i = 0; i < 500; ++i) home_.file(".cache/became-folder/f" + std::to_string(i), 10);
  // The log is rotated: its old content now sits in app.log.1, which the analysis never showed.
  fs::rename(home_ / ".cache/app.log", home_ / ".cache/app.log.1");
  home_.file(".cache/app.log", 3);

  CleanReport report = clean(analysis);
  EXPECT_TRUE(exists(".cache/grew.bin"));
  EXPECT_EQ(fs::file_size(home_ / ".cache/grew.bin"), 51000u);
  EXPECT_EQ(measure(home_ / ".cache/became-folder").files, 500u);
  EXPECT_TRUE(exists(".cache/app.log.1"));
  EXPECT_TRUE(exists(".cache/app.log"));
  EXPECT_FALSE(exists(".cache/kept.bin"));
  EXPECT_EQ(report.freed_bytes, 5u);
  EXPECT_EQ(report.removed, 1u);
  ASSERT_EQ(report.failures.size(), 2u);
  std::vector<std::string> failed;
  for (const Failure& failure : report.failures) {
    EXPECT_EQ(failure.error, "changed since the analysis") << failure.path;
    failed.push_back(failure.path);
  }
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{home_.text(".cache/became-folder"), home_.text(".cache/grew.bin")}));
}

TEST_F(ConfirmedCleanTest, BeyondACutListOnlyWhatIsUnchangedGoes) {
  for (int i = 0; i < 5; ++i) home_.file(".cache/c" + std::to_string(i), 100 + i);
  analyse();
  ASSERT_EQ(report_.rules.at(0).item_count, 5u);
  // The report showed two of the five; the rule's other three were counted beyond the cut.
  ConfirmedAnalysis analysis = confirmed();
  analysis.items.resize(2);
  analysis.cut = {"caches"};
  const std::string shown0 = analysis.items[0].path;
  home_.file(".cache/late", 7);

  CleanReport report = clean(analysis);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(exists(".cache/c" + std::to_string(i))) << i;
  EXPECT_TRUE(exists(".cache/late"));
  EXPECT_EQ(report.removed, 5u);
  EXPECT_EQ(report.freed_bytes, 100u + 101u + 102u + 103u + 104u);

  // Without the cut, only the two shown go.
  for (int i = 0; i < 5; ++i) home_.file(".cache/d" + std::to_string(i), 10);
  analyse();
  analysis = confirmed();
  analysis.items.resize(2);
  log_.clear();
  report = clean(analysis);
  EXPECT_EQ(report.removed, 2u);
  EXPECT_TRUE(exists(".cache/late"));
}

// A rule listed with its largest items and one summary item for the rest: ticked, the summary
// takes exactly the summarised items that did not change since the analysis; unticked, it takes
// none of them.
TEST_F(ConfirmedCleanTest, ATickedSummaryItemTakesTheUnchangedRestOnly) {
  home_.file(".cache/big0", 5000);
  home_.file(".cache/big1", 4000);
  for (int i = 0; i < 4; ++i) home_.file(".cache/s" + std::to_string(i), 10 + i);
  home_.file(".cache/sdir/old", 20);
  cleanup::ScanOptions options;
  options.max_items = 2;
  analyse(options);
  const cleanup::RuleReport& rule = report_.rules.at(0);
  ASSERT_EQ(rule.items.size(), 2u);
  ASSERT_EQ(rule.others, (cleanup::OtherItems{5, 10 + 11 + 12 + 13 + 20, 5}));
  // After the analysis: a file in the cache, one in a summarised folder, and one summarised file written.
  home_.file(".cache/late", 7);
  home_.file(".cache/sdir/late", 8);
  append(home_ / ".cache/s3", 1);

  // The summary ticked: the page confirms the shown items and counts the rule as cut.
  CleanReport report = clean(confirmed(true));
  for (const char* gone : {".cache/big0", ".cache/big1", ".cache/s0", ".cache/s1", ".cache/s2", ".cache/sdir/old"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  for (const char* kept : {".cache/late", ".cache/sdir/late", ".cache/s3"}) EXPECT_TRUE(exists(kept)) << kept;
  EXPECT_EQ(report.freed_bytes, 5000u + 4000 + 10 + 11 + 12 + 20);
  EXPECT_EQ(report.removed, 5u);  // the folder that kept its late file is not removed
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, home_.text(".cache/sdir"));
  EXPECT_EQ(report.failures[0].error, "changed since the analysis");

  // The summary unticked: only the ticked shown items go.
  for (int i = 0; i < 4; ++i) home_.file(".cache/t" + std::to_string(i), 1);
  home_.file(".cache/big2", 3000);
  home_.file(".cache/big3", 2000);
  analyse(options);
  ASSERT_TRUE(report_.rules.at(0).others.has_value());
  log_.clear();
  report = clean(confirmed(false));
  EXPECT_FALSE(exists(".cache/big2"));
  EXPECT_FALSE(exists(".cache/big3"));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(exists(".cache/t" + std::to_string(i))) << i;
  for (const char* kept : {".cache/late", ".cache/sdir/late", ".cache/s3"}) EXPECT_TRUE(exists(kept)) << kept;
  EXPECT_EQ(report.removed, 2u);
  EXPECT_EQ(report.freed_bytes, 5000u);
  EXPECT_TRUE(report.failures.empty());
}

TEST_F(ConfirmedCleanTest, ALargeItemTellsItsProgressAsItsFilesGo) {
  for (int i = 0; i < 5000; ++i) home_.file(".cache/visor/f" + std::to_string(i), 1);
  analyse();
  CleanReport report = clean(confirmed());
  ASSERT_EQ(report.removed, 1u);
  const std::string path = testing::json_escaped(home_.text(".cache/visor"));
  std::vector<std::string> expected;
  for (int done : {1024, 2048, 3072, 4096}) {
    expected.push_back(R"({"event":"progress","task":"clean","done":)" + std::to_string(done) +
                       R"(,"total":5000,"detail":")" + path + R"("})");
  }
  expected.push_back(R"({"event":"item_removed","rule_id":"caches","path":")" + path + R"(","bytes":5000})");
  EXPECT_EQ(log_.all, expected);
}

}  // namespace
}  // namespace norvel
