// The activity history file: compact golden text, 500 newest first, lenient reading, and an unusable
// file kept aside before it is replaced.
#include "history.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/state_file.h"
#include "platform/storage.h"

#include "processes.h"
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

TEST(HistoryRead, StrictRecordsLenientFile) {
  for (const auto& c : kHistoryReadCases) EXPECT_EQ(history::parse(c.text).has_value(), c.valid) << c.shows;
  auto read = history::parse(kHistoryReadCases[0].text);
  ASSERT_TRUE(read);
  EXPECT_EQ(history::text(*read), R"([{"date":1,"freed_bytes":0,"removed":0,"ids":[]}])");
}

TEST_F(HistoryFile, AnInvalidFileIsKeptAsideBeforeItIsReplaced) {
  const std::string damaged = R"([{"date":1,"freed_bytes":0,"removed":0}])";
  write_file(history_file(), damaged);
  EXPECT_TRUE(history::history_list().empty());
  ASSERT_TRUE(history::history_record(1, 1, {"cloud"}));
  auto aside = history_file();
  aside += ".bad";
  EXPECT_EQ(read_file(aside), damaged);
  EXPECT_EQ(history::read().size(), 1u);

  write_file(history_file(), "garbage");
  ASSERT_TRUE(history::history_record(2, 2, {"apps"}));
  auto second = history_file().parent_path() / "history.json.1.bad";
  EXPECT_EQ(read_file(second), "garbage");
  EXPECT_EQ(read_file(aside), damaged);
}

// When no copy can be made aside (here every ".bad" name is taken), the damaged file is not replaced.
TEST_F(HistoryFile, ADamagedFileThatCannotBeKeptAsideIsNotReplaced) {
  write_file(history_file(), "garbage");
  auto folder = history_file().parent_path();
  write_file(folder / "history.json.bad", "older");
  for (int n = 1; n < 1000; ++n) write_file(folder / ("history.json." + std::to_string(n) + ".bad"), "older");
  auto list = history::history_record(1, 1, {"cloud"});
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().find(" (os error "), std::string::npos) << list.error();
  EXPECT_EQ(read_file(history_file()), "garbage");
  EXPECT_EQ(read_file(folder / "history.json.999.bad"), "older");
  for (auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string().find(".json.tmp"), std::string::npos) << entry.path();
  }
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

TEST_F(HistoryFile, TemporaryFilesAreUniqueAndLeaveNothingBehind) {
  ASSERT_TRUE(history::history_record(1, 1, {"a"}));
  ASSERT_TRUE(history::history_record(1, 1, {"b"}));
  auto replaced = fake_.calls().replaced;
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_NE(replaced[0].first, replaced[1].first);
  for (const auto& [source, target] : replaced) {
    EXPECT_EQ(source.substr(source.size() - 9), ".json.tmp");
    EXPECT_EQ(target, history_file().string());
  }
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(history_file().parent_path())) {
    // The lock file of the appends stays; it holds nothing.
    if (entry.path() != platform::lock_path(history_file())) files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 1);
}

TEST_F(HistoryFile, NoDataFolder) {
  // The folder that holds the history: the roaming one on Windows, the data one elsewhere.
  fake_.folders.erase(platform::kSystem == platform::System::windows ? platform::KnownFolder::config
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

class HistoryConcurrency : public testing::TempHome {};

// Appends from several threads (game mode appends from its watcher while the page records a clean)
// never lose each other's records.
TEST_F(HistoryConcurrency, ConcurrentAppendsKeepEveryRecord) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(history::append(history::Record{static_cast<std::uint64_t>(t * 100 + i), 0, 0, {"apps"}, {}, {}}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto list = history::history_list();
  ASSERT_EQ(list.size(), 100u);
  std::set<std::uint64_t> dates;
  for (const auto& record : list) dates.insert(record.date);
  EXPECT_EQ(dates.size(), 100u);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

class HistoryMoveFailure : public testing::TempHome {};

// A move that fails leaves the old file as it was and no temporary file behind.
TEST_F(HistoryMoveFailure, LeavesTheFileAsItWas) {
  ASSERT_TRUE(history::append(history::Record{1, 0, 0, {"apps"}, {}, {}}));
  // Make the target a folder with content: renaming a file over it fails.
  std::filesystem::remove(history_file());
  std::filesystem::create_directories(history_file() / "x");
  auto failed = history::append(history::Record{2, 0, 0, {"apps"}, {}, {}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(" (os error "), std::string::npos) << failed.error();
  for (auto& entry : std::filesystem::directory_iterator(history_file().parent_path())) {
    EXPECT_EQ(entry.path().string().find(".json.tmp"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(std::filesystem::is_directory(history_file()));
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

// A file larger than the history ever grows is damaged even when it is valid: it reads as empty, and
// the next append keeps it aside and starts a new list.
TEST_F(HistorySafety, AnOversizedFileIsDamagedAndKeptAside) {
  std::string oversized = R"([{"date":1,"freed_bytes":0,"removed":0,"ids":[]}])" + std::string(history::kMaxFileBytes, ' ');
  write_file(history_file(), oversized);
  EXPECT_TRUE(history::history_list().empty());
  auto list = history::history_record(5, 1, {"cloud"});
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1u);
  auto aside = history_file();
  aside += ".bad";
  EXPECT_EQ(read_file(aside).size(), oversized.size());
  EXPECT_EQ(history::read().size(), 1u);
}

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

#ifndef _WIN32  // fork is Linux's own
// Two running instances appending at once keep every record of both.
TEST_F(HistorySafety, TwoProcessesAppendingAtOnceKeepEveryRecord) {
  constexpr int kEach = 100;
  EXPECT_TRUE(testing::in_processes(2, [&](int p) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i) {
      ok = history::append(history::Record{static_cast<std::uint64_t>(p * 1000 + i), 0, 0, {"apps"}, {}, {}}) && ok;
    }
    return ok;
  }));
  auto list = history::history_list();
  std::set<std::uint64_t> dates;
  for (const auto& record : list) dates.insert(record.date);
  EXPECT_EQ(list.size(), 2u * kEach);
  EXPECT_EQ(dates.size(), 2u * kEach);
}
#endif

}  // namespace
}  // namespace norvel
