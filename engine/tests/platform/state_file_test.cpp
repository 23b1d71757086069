// State files: size-capped reads, capped writes through a temporary file, damaged files kept
// aside, the clearing of stale temporary files, and the lock that other processes respect.
#include "platform/state_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/fake.h"
#include "platform/storage.h"
#include "portable.h"
#include "processes.h"
#include "temp_folder.h"

namespace norvel::platform {
namespace {

using norvel::testing::read_file;
using norvel::testing::write_file;

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(StateFile, WritesThroughATemporaryFileAndReadsBack) {
  testing::TempFolder temp;
  FakeOs fake;
  ScopedOs use(fake);
  const fs::path file = temp / "a/b/state.json";
  ASSERT_TRUE(write_state_file(file, "one", 3));
  ASSERT_TRUE(write_state_file(file, "two", 3));
  EXPECT_EQ(read_file(file), "two");
  const auto calls = fake.calls();
  ASSERT_EQ(calls.replaced.size(), 2u);
  EXPECT_NE(calls.replaced[0].first, calls.replaced[1].first) << "a fresh temporary name per write";
  const std::string named_for = path_to_utf8(file.parent_path() / "state.") + std::to_string(current_process_id()) + ".";
  EXPECT_EQ(calls.replaced[0].first.rfind(named_for, 0), 0u) << calls.replaced[0].first;
  EXPECT_TRUE(calls.replaced[0].first.ends_with(".json.tmp")) << calls.replaced[0].first;
  EXPECT_EQ(calls.replaced[0].second, path_to_utf8(file));
  EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"state.json"}) << "no temporary file is left";
  auto read = read_state_file(file, 3);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "two");
}

TEST(StateFile, ReadFailuresSayWhatHappened) {
  testing::TempFolder temp;
  auto missing = read_state_file(temp / "none.json", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  temp.file("big.json", 11);
  auto big = read_state_file(temp / "big.json", 10);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::other);
  EXPECT_EQ(big.error().message, "the file is larger than 10 bytes");
  temp.folder("folder.json");
  EXPECT_FALSE(read_state_file(temp / "folder.json", 10));
}

// Nothing is ever written that the reader would refuse: the write fails naming the file, and the
// old file and the folder stay as they were.
TEST(StateFile, ATextLargerThanItsReaderTakesIsNotWritten) {
  testing::TempFolder temp;
  const fs::path file = temp / "state.json";
  ASSERT_TRUE(write_state_file(file, "old", 10));
  auto refused = write_state_file(file, std::string(11, 'x'), 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, path_to_utf8(file) + " would hold 11 bytes, more than the 10 bytes it may hold");
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(names_in(temp.root()), std::set<std::string>{"state.json"});
  EXPECT_TRUE(write_state_file(file, std::string(10, 'x'), 10)) << "the cap itself is allowed";
}

// A damaged file is copied aside before it is replaced, and an earlier copy is never replaced.
TEST(StateFile, ADamagedFileIsKeptAsideUnderAFreeBadName) {
  testing::TempFolder temp;
  const fs::path file = temp / "j.json";
  write_file(file, "first damage");
  ASSERT_TRUE(write_state_file(file, "new", 100, Damaged::keep_aside));
  write_file(file, "second damage");
  ASSERT_TRUE(write_state_file(file, "newer", 100, Damaged::keep_aside));
  EXPECT_EQ(read_file(file), "newer");
  EXPECT_EQ(read_file(temp / "j.json.bad"), "first damage");
  EXPECT_EQ(read_file(temp / "j.json.1.bad"), "second damage");
  ASSERT_TRUE(write_state_file(file, "plain", 100));
  EXPECT_EQ(names_in(temp.root()), (std::set<std::string>{"j.json", "j.json.bad", "j.json.1.bad"}));
  // Nothing to keep when no regular file stands there; the file stays until the write replaces it.
  EXPECT_TRUE(keep_aside(temp / "none.json"));
  ASSERT_TRUE(keep_aside(file));
  EXPECT_EQ(read_file(file), "plain");
  EXPECT_EQ(read_file(temp / "j.json.2.bad"), "plain");
}

TEST(StateFile, AWriteThatCannotCreateItsFolderFails) {
  testing::TempFolder temp;
  temp.file("blocker", 1);
  EXPECT_FALSE(write_state_file(temp / "blocker/state.json", "x", 10));
}

// The temporary files that killed writes left are removed by the next write of their file: those
// of processes that no longer run, and any older than kStaleTemporaryAge, also in the forms that
// earlier versions wrote. A fresh one of a running process, links and other files stay.
TEST(StateFile, TheNextWriteRemovesStaleTemporaryFiles) {
  testing::TempFolder temp;
  FakeOs fake;
  const std::uint32_t own = current_process_id();
  fake.process_list = {{own, "norvel", std::nullopt, true}, {1, "systemd", std::nullopt, true},
                       {4000002, "zombie", std::nullopt, false}};
  ScopedOs use(fake);
  struct Case {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"tweaks-journal.4000001.77-3.json.tmp", false, true},       // its process no longer runs
      {"tweaks-journal.4000002.77-3.json.tmp", false, true},       // its process has ended (a zombie)
      {"tweaks-journal.1.55-0.json.tmp", false, false},            // a running process, fresh
      {"tweaks-journal.1.56-0.json.tmp", true, true},              // a running process, old
      {"tweaks-journal.0123456789abcdef-4.json.tmp", true, true},  // an earlier form, old
      {"tweaks-journal.0123456789abcdef-5.json.tmp", false, false},// an earlier form, fresh
      {"tweaks-journal.json.0123456789abcdef.0.tmp", true, true},  // the other earlier form, old
      {"tweaks-journal.json.0123456789abcdef.1.tmp", false, false},
      {"tweaks-journal.backup.json.tmp", true, false},             // not a unique part of ours
      {"tweaks-journal.json.backup.tmp", true, false},
      {"debloat-journal.4000001.1-1.json.tmp", true, false},       // another state file's
      {"tweaks-journal.json.bad", true, false},
      {"tweaks-journal.json.lock", true, false},
  };
  const auto old = fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(1);
  for (const Case& c : cases) {
    write_file(temp / c.name, "[");
    if (c.old) fs::last_write_time(temp / c.name, old);
  }
  if (testing::kMakesSymlinks) {  // a link stays
    fs::create_directory_symlink(temp.root(), temp / "tweaks-journal.4000003.1-1.json.tmp");
  }
  ASSERT_TRUE(write_state_file(temp / "tweaks-journal.json", "{}", 10));
  const std::set<std::string> left = names_in(temp.root());
  for (const Case& c : cases) EXPECT_EQ(!left.contains(c.name), c.removed) << c.name;
  EXPECT_EQ(left.contains("tweaks-journal.4000003.1-1.json.tmp"), testing::kMakesSymlinks);
  EXPECT_TRUE(left.contains("tweaks-journal.json"));
}

// An unreadable process list proves nothing: only age makes another process's file stale then.
TEST(StateFile, WithoutAProcessListOnlyAgeCounts) {
  testing::TempFolder temp;
  FakeOs fake;
  ScopedOs use(fake);
  write_file(temp / "x.4000001.77-3.desktop.tmp", "[");
  ASSERT_TRUE(write_state_file(temp / "x.desktop", "[Desktop Entry]\n", 100));
  EXPECT_TRUE(fs::exists(temp / "x.4000001.77-3.desktop.tmp"));
}

#ifndef _WIN32  // another process comes from fork, Linux's own (the Windows lock: tests/platform/windows/storage_test)
// Whether another process could take the file's advisory lock now.
bool another_process_can_lock(const fs::path& file) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(FileLock::try_acquire(lock_path(file)) ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The hold excludes other processes until it ends; a thread that holds it and takes it again stops
// at once instead of waiting on itself, and the first hold goes on.
TEST(StateFileLock, ExcludesOtherProcessesUntilTheHoldEnds) {
  testing::TempFolder temp;
  const fs::path file = temp / "data/Norvel/tweaks-journal.json";
  {
    StateFileLock outer(file);
    EXPECT_FALSE(outer.problem()) << outer.problem()->message;
    EXPECT_TRUE(fs::exists(lock_path(file))) << "the folder and the lock file are made";
    EXPECT_FALSE(another_process_can_lock(file));
    EXPECT_THROW({ StateFileLock inner(file); }, std::logic_error);
    EXPECT_FALSE(another_process_can_lock(file)) << "the refused second taking keeps the lock";
  }
  EXPECT_TRUE(another_process_can_lock(file));
  // The same file by another spelling is the same lock.
  StateFileLock spelled(temp / "data/./Norvel/tweaks-journal.json");
  EXPECT_FALSE(another_process_can_lock(file));
}

// Threads of one process wait for each other: every increment of a counter file kept under the
// lock lands.
#endif

TEST(StateFileLock, OrdersTheThreadsOfThisProcess) {
  testing::TempFolder temp;
  const fs::path file = temp / "counter";
  ASSERT_TRUE(write_state_file(file, "0", 20));
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        StateFileLock hold(file);
        const int value = std::stoi(*read_state_file(file, 20));
        (void)write_state_file(file, std::to_string(value + 1), 20);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read_file(file), std::to_string(kThreads * kEach));
}

#ifndef _WIN32  // processes of their own come from fork, Linux's own (the Windows lock: tests/platform/windows/storage_test)
// Two processes that each add to a counter file under the lock lose no increment.
TEST(StateFileLock, OrdersTwoProcesses) {
  testing::TempFolder temp;
  const fs::path file = temp / "counter";
  ASSERT_TRUE(write_state_file(file, "0", 20));
  constexpr int kEach = 100;
  EXPECT_TRUE(testing::in_processes(2, [&](int) {
    for (int i = 0; i < kEach; ++i) {
      StateFileLock hold(file);
      const int value = std::stoi(*read_state_file(file, 20));
      if (!write_state_file(file, std::to_string(value + 1), 20)) return false;
    }
    return true;
  }));
  EXPECT_EQ(read_file(file), std::to_string(2 * kEach));
}
#endif

// A lock file that cannot be made still orders this process, and says why other processes are not
// kept out.
TEST(StateFileLock, WithoutALockFileTheProblemIsTold) {
  testing::TempFolder temp;
  temp.file("blocker", 1);
  StateFileLock hold(temp / "blocker/state.json");
  ASSERT_TRUE(hold.problem());
  EXPECT_FALSE(hold.problem()->message.empty());
  NORVEL_NEEDS_SYMLINKS();
  fs::create_directories(temp / "folder");
  fs::create_symlink(temp / "elsewhere", lock_path(temp / "folder/state.json"));
  StateFileLock linked(temp / "folder/state.json");
  ASSERT_TRUE(linked.problem()) << "a link at the lock file's name is never followed";
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
}

}  // namespace
}  // namespace norvel::platform
