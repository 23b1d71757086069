// The activity history file: compact golden text, 500 newest first, lenient reading, the clearing
// of stale temporary files and the file lock. How the file is written (kept aside, temporary files,
// concurrent appends) is the state stores' table (state_stores_test.cpp).
#include "history.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <chrono>
#include <set>

#include "platform/clock.h"
#include "platform/state_file.h"
#include "platform/storage.h"

#include "test_support.h"

namespace norvel {
namespace {

using history::Record;
using testing::read_file;
using testing::write_file;

class HistoryFile : public testing::TempHome {};

TEST_F(HistoryFile, FirstRecordCreatesTheFolderAndFile) {
  EXPECT_TRUE(history::history_list().empty());
  EXPECT_FALSE(std::filesystem::exists(history_file().parent_path()));
  auto list = history::history_record(0, 0, {});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  std::string expected = "[{\"date\":" + std::to_string((*list)[0].date) + ",\"freed_bytes\":0,\"removed\":0,\"ids\":[]}]";
  EXPECT_EQ(read_file(history_file()), expected);
  EXPECT_GT((*list)[0].date, 1700000000u);
}

TEST_F(HistoryFile, ARecordIsDatedByThePlatformClock) {
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  auto list = history::history_record(5, 1, {"apps"});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].date, 1700000000u);
  EXPECT_EQ(read_file(history_file()), R"([{"date":1700000000,"freed_bytes":5,"removed":1,"ids":["apps"]}])");
}

TEST_F(HistoryFile, GameModeRecordsCarryTitleAndDuration) {
  Record game{100, 0, 0, {"game_mode"}, "Hollow Knight", 3600};
  ASSERT_TRUE(history::append(game));
  Record clean{200, 5, 1, {"browser.chrome", "dev.npm_cache"}, std::nullopt, std::nullopt};
  ASSERT_TRUE(history::append(clean));
  EXPECT_EQ(read_file(history_file()),
            R"([{"date":200,"freed_bytes":5,"removed":1,"ids":["browser.chrome","dev.npm_cache"]},)"
            R"({"date":100,"freed_bytes":0,"removed":0,"ids":["game_mode"],"title":"Hollow Knight","duration_secs":3600}])");
  EXPECT_EQ(history::history_list(), (std::vector<Record>{clean, game}));
}

TEST_F(HistoryFile, KeepsTheNewestFiveHundred) {
  std::vector<Record> stored;
  for (std::uint64_t i = 0; i < 500; ++i) stored.push_back(Record{1000 - i, i, 0, {"apps"}, {}, {}});
  write_file(history_file(), history::text(stored));
  auto list = history::history_record(7, 1, {"clutter"});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 500u);
  EXPECT_EQ((*list)[0].ids, std::vector<std::string>{"clutter"});
  EXPECT_EQ((*list)[1], stored[0]);
  EXPECT_EQ(list->back(), stored[498]);
}

struct HistoryReadCase {
  const char* shows;
  const char* text;
  bool valid;
};

const HistoryReadCase kHistoryReadCases[] = {
    {"null title reads as none", R"([{"date":1,"freed_bytes":0,"removed":0,"ids":[],"title":null}])", true},
    {"unknown keys ignored", R"([{"date":1,"freed_bytes":0,"removed":0,"ids":[],"x":{}}])", true},
    {"missing ids", R"([{"date":1,"freed_bytes":0,"removed":0}])", false},
    {"negative number", R"([{"date":-1,"freed_bytes":0,"removed":0,"ids":[]}])", false},
    {"fraction", R"([{"date":1.5,"freed_bytes":0,"removed":0,"ids":[]}])", false},
    {"repeated key", R"([{"date":1,"date":1,"freed_bytes":0,"removed":0,"ids":[]}])", false},
    {"text after the list", R"([] [])", false},
    {"object instead of list", R"({})", false},
};

// Moves to the Trash are kept apart from freed bytes; records written before that still load, the
// pages whose every record was a move reading theirs as moved.
TEST(HistoryRead, MovesApartFromFreedBytes) {
  struct Case {
    const char* shows;
    const char* text;
    std::uint64_t freed;
    std::uint64_t moved;
  } cases[] = {
      {"a move written now", R"([{"date":1,"freed_bytes":0,"moved_bytes":7,"removed":1,"ids":["clutter"]}])", 0, 7},
      {"both kinds in one record", R"([{"date":1,"freed_bytes":3,"moved_bytes":7,"removed":2,"ids":["apps"]}])", 3, 7},
      {"an earlier Desorden record", R"([{"date":1,"freed_bytes":102,"removed":6,"ids":["clutter"]}])", 0, 102},
      {"an earlier space map record", R"([{"date":1,"freed_bytes":30,"removed":1,"ids":["spacemap"]}])", 0, 30},
      {"an earlier clean", R"([{"date":1,"freed_bytes":5,"removed":1,"ids":["trash.user"]}])", 5, 0},
      {"an earlier uninstall keeps its bytes freed", R"([{"date":1,"freed_bytes":9,"removed":1,"ids":["apps"]}])", 9, 0},
      {"no ids", R"([{"date":1,"freed_bytes":4,"removed":1,"ids":[]}])", 4, 0},
      {"a move named with another id", R"([{"date":1,"freed_bytes":4,"removed":1,"ids":["clutter","x"]}])", 4, 0},
      {"moved 0 written", R"([{"date":1,"freed_bytes":4,"moved_bytes":0,"removed":1,"ids":["clutter"]}])", 4, 0},
  };
  for (const auto& c : cases) {
    auto read = history::parse(c.text);
    ASSERT_TRUE(read) << c.shows;
    ASSERT_EQ(read->size(), 1u) << c.shows;
    EXPECT_EQ((*read)[0].freed_bytes, c.freed) << c.shows;
    EXPECT_EQ((*read)[0].moved_bytes, c.moved) << c.shows;
  }
  EXPECT_FALSE(history::parse(R"([{"date":1,"freed_bytes":0,"moved_bytes":-7,"removed":1,"ids":["clutter"]}])"));
  EXPECT_FALSE(history::parse(R"([{"date":1,"freed_bytes":0,"moved_bytes":"7","removed":1,"ids":["clutter"]}])"));
}

TEST_F(HistoryFile, AnEarlierFileLoadsAndIsWrittenWithItsMovesApart) {
  write_file(history_file(), R"([{"date":100,"freed_bytes":102,"removed":6,"ids":["clutter"]},)"
                             R"({"date":50,"freed_bytes":565,"removed":3,"ids":["trash.user"]}])");
  std::vector<Record> listed = history::history_list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].moved_bytes, 102u);
  EXPECT_EQ(listed[0].freed_bytes, 0u);
  EXPECT_EQ(listed[1].freed_bytes, 565u);
  ASSERT_TRUE(history::append(Record{200, 0, 1, {"spacemap"}, std::nullopt, std::nullopt, 30}));
  EXPECT_EQ(read_file(history_file()),
            R"([{"date":200,"freed_bytes":0,"moved_bytes":30,"removed":1,"ids":["spacemap"]},)"
            R"({"date":100,"freed_bytes":0,"moved_bytes":102,"removed":6,"ids":["clutter"]},)"
            R"({"date":50,"freed_bytes":565,"removed":3,"ids":["trash.user"]}])");
}

TEST(HistoryRead, StrictRecordsLenientFile) {
  for (const auto& c : kHistoryReadCases) EXPECT_EQ(history::parse(c.text).has_value(), c.valid) << c.shows;
  auto read = history::parse(kHistoryReadCases[0].text);
  ASSERT_TRUE(read);
  EXPECT_EQ(history::text(*read), R"([{"date":1,"freed_bytes":0,"removed":0,"ids":[]}])");
}

#ifndef _WIN32  // a named pipe in a folder is Linux's own
// A named pipe in place of the file reads as empty at once (the light commands run on the main
// thread), and the next record replaces it.
TEST_F(HistoryFile, APipeInPlaceOfTheFileReadsAsEmptyWithoutWaiting) {
  std::vector<history::Record> listed{history::Record{}};
  EXPECT_TRUE(testing::returns_beside_a_pipe(history_file(), [&] { listed = history::history_list(); }));
  EXPECT_TRUE(listed.empty());
  ASSERT_TRUE(history::history_record(1, 1, {"apps"}));
  EXPECT_EQ(history::read().size(), 1u);
}
#endif

TEST_F(HistoryFile, NoDataFolder) {
  // The folder that holds the history: the roaming one on Windows, the data one elsewhere.
  fake_.folders.erase(platform::kSystem == Platform::windows ? platform::KnownFolder::config
                                                             : platform::KnownFolder::data);
  auto list = history::history_record(1, 1, {"a"});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "No se encontró la carpeta de datos.");
  EXPECT_TRUE(history::history_list().empty());
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

using testing::read_file;
using testing::write_file;

class HistorySafety : public testing::TempHome {
 protected:
  void SetUp() override {
    testing::TempHome::SetUp();
    fake_.process_list = {{platform::current_process_id(), "norvel_shell_tests", std::nullopt, true},
                          {1, "systemd", std::nullopt, true}};
  }
  std::filesystem::path in_folder(const std::string& name) const { return history_file().parent_path() / name; }
};

// The most records the program keeps, with long ids and titles, stay far below the cap.
TEST(HistoryCap, AFullHistoryStaysBelowTheCap) {
  std::vector<history::Record> full(history::kMaxRecords,
                                    history::Record{~0ull, ~0ull, ~0ull, {std::string(200, 'i'), std::string(200, 'j')},
                                                    std::string(300, 't'), ~0ull});
  EXPECT_LT(history::text(full).size(), history::kMaxFileBytes / 4);
}

// Temporary files left by killed writes are removed by the next append: those of processes that no
// longer run, and any older than a few minutes. A fresh one of a running process and other files stay.
TEST_F(HistorySafety, StaleTemporaryFilesAreRemoved) {
  const std::string own = std::to_string(platform::current_process_id());
  write_file(in_folder("history.4000001.77-3.json.tmp"), "[");       // its process no longer runs
  write_file(in_folder("history." + own + ".12-0.json.tmp"), "[");    // old, of a reused id
  write_file(in_folder("history.1.55-0.json.tmp"), "[");              // a running process, fresh
  write_file(in_folder("history.1.56-0.json.tmp"), "[");              // a running process, old
  write_file(in_folder("history.123-456-7.json.tmp"), "[");           // no process id, old
  write_file(in_folder("history.124-456-7.json.tmp"), "[");           // no process id, fresh
  write_file(in_folder("notes.4000001.1-1.json.tmp"), "keep");        // not the history's
  write_file(in_folder("history.json.bad"), "keep");
  auto old = std::filesystem::file_time_type::clock::now() - platform::kStaleTemporaryAge - std::chrono::minutes(1);
  for (const char* name : {"history.1.56-0.json.tmp", "history.123-456-7.json.tmp"}) {
    std::filesystem::last_write_time(in_folder(name), old);
  }
  std::filesystem::last_write_time(in_folder("history." + own + ".12-0.json.tmp"), old);

  ASSERT_TRUE(history::history_record(1, 1, {"a"}));
  std::set<std::string> left;
  for (auto& entry : std::filesystem::directory_iterator(history_file().parent_path())) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"history.json", "history.json.lock", "history.json.bad",
                                         "history.1.55-0.json.tmp", "history.124-456-7.json.tmp",
                                         "notes.4000001.1-1.json.tmp"}));
}

// An unreadable process list proves nothing: only age makes another process's file stale then.
TEST_F(HistorySafety, WithoutAProcessListOnlyAgeCounts) {
  fake_.process_list.clear();
  write_file(in_folder("history.4000001.77-3.json.tmp"), "[");
  ASSERT_TRUE(history::history_record(1, 1, {"a"}));
  EXPECT_TRUE(std::filesystem::exists(in_folder("history.4000001.77-3.json.tmp")));
}

#ifndef _WIN32  // fork is Linux's own (the Windows lock: tests/platform/windows/storage_test)
// The append's file lock excludes another process while it is held.
TEST_F(HistorySafety, TheFileLockExcludesAnotherProcess) {
  std::filesystem::create_directories(history_file().parent_path());
  auto lock_file = platform::lock_path(history_file());
  auto held = platform::FileLock::acquire(lock_file);
  ASSERT_TRUE(held) << held.error().message;
  auto child_can_lock = [&] {
    pid_t child = fork();
    if (child == 0) _exit(platform::FileLock::try_acquire(lock_file) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(child_can_lock());
  *held = platform::FileLock();
  EXPECT_TRUE(child_can_lock());
}
#endif

}  // namespace
}  // namespace norvel
