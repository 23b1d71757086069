// The program's six JSON state stores (state_store.h) through one table: the change journal, the
// preinstalled-app journal, the game-mode session, the history, the settings and the game-mode
// settings. Every case runs over every store, each changed through its own read -> change -> write
// entry (the tweak engine, the journal's cycle, a game-mode start, an append, a save, an update).
// The tests live with the shell's because three of the stores are the shell's.
#include "state_store.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/debloat.h"
#ifndef _WIN32
#include "cleanup/mounts_fixture.h"  // as root, the program's mounts stay its own
#endif
#include "env.h"
#include "game_settings.h"
#include "games/session.h"
#include "history.h"
#include "platform/platform.h"
#include "platform/state_file.h"
#include "preferences.h"
#include "processes.h"
#include "settings/fake_access.h"
#include "settings/journal.h"
#include "test_support.h"
#include "text.h"
#include "tweaks/engine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// One store of the table.
struct StoreRow {
  const char* name;
  fs::path file;
  // One read -> change -> write through the store's own entry, leaving the mark `n` in the file;
  // its failure text, or success. The game-mode session ignores a failed write, as its start does.
  std::function<Result<void>(int n)> change;
  // Whether the file's text carries the mark `n`.
  std::function<bool(const std::string& text, int n)> marked;
  std::string sample;         // a text the store reads as valid
  std::uint64_t max_bytes;    // its cap
  bool reports_write = true;  // a failed write is the change's failure (not the session's)
  bool keeps_each = true;     // the file gathers the marks of many changes (not one session or setting)
};

preferences::Settings settings_marked(int n) { return {n % 2 == 1, n % 4 >= 2}; }

std::string game_folder(int n) { return "game " + std::to_string(n); }

class StateStores : public testing::TempHome {
 protected:
  Env linux_env() const { return Env::make(Platform::linux, home_, {}); }

  std::vector<StoreRow> rows() {
    const Env data = linux_env();
    return {
        {"change journal", data_folder() / "tweaks-journal.json",
         [this](int n) -> Result<void> {
           const Env env = Env::make(Platform::windows, home_, {});
           // A system of its own for each change, so that changes may run on several threads.
           auto system = std::make_shared<settings::testing::FakeState>();
           tweaks::Tweaks engine = tweaks::Tweaks::make(env, std::make_unique<settings::testing::FakeAccess>(system),
                                                        data_folder(), machine::Machine{}, tweaks::Catalogue::none);
           const std::string id = "t." + std::to_string(n);
           Result<tweaks::Tweak> tweak = json::decode<tweaks::Tweak>(
               R"({"id":")" + id + R"(","platform":"windows","category":"privacy","title":{"es":"T","en":"T"},)"
               R"("description":{"es":"d","en":"d"},"impact":"low","actions":[{"kind":"registry","hive":"HKCU",)"
               R"("key":"K","name":"N)" + std::to_string(n) + R"(","value":{"type":"dword","data":1}}]})");
           if (!tweak) return Error{tweak.error()};
           engine.tweaks.push_back(std::move(*tweak));
           const tweaks::TweakReport report = engine.apply({id}, false, {});
           system_calls_ += system->calls.size();
           const tweaks::TweakOutcome& outcome = report.outcomes.at(0);
           if (outcome.error) return make_error(*outcome.error);
           return success();
         },
         [](const std::string& text, int n) {
           return text.find("\"tweak_id\": \"t." + std::to_string(n) + "\"") != std::string::npos;
         },
         R"({"version":1,"entries":[]})", settings::journal::kMaxFileBytes},
        {"preinstalled-app journal", apps::journal_path(data),
         [data](int n) -> Result<void> {
           Result<state_store::Held> held = apps::hold_removed(data);
           if (!held) return Error{held.error()};
           apps::LoadedJournal loaded = apps::load_removed(data);
           loaded.journal.entries.push_back({"app" + std::to_string(n), std::nullopt, std::nullopt, 1});
           return apps::save_removed(*held, loaded);
         },
         [](const std::string& text, int n) {
           return text.find("\"id\": \"app" + std::to_string(n) + "\"") != std::string::npos;
         },
         R"({"entries":[]})", apps::removed_store(data).max_bytes},
        {"game-mode session", games::session_path(data),
         [this, data](int n) -> Result<void> {
           const auto pid = static_cast<std::uint32_t>(1000 + n);
           fake_.process_list = {{pid, "factorio", fs::path("/opt/factorio/bin/x64/factorio"), true}};
           const games::GameModeReport report = games::start(data, pid, false, false);
           for (const games::Step& step : report.steps) {
             if (step.status == games::StepStatus::failed) return make_error(step.detail.value_or(step.id));
           }
           return success();
         },
         [](const std::string& text, int n) {
           return text.find("\"pid\": " + std::to_string(1000 + n) + ",") != std::string::npos;
         },
         R"({"game":{"pid":300,"name":"Factorio","process":"factorio","exe":"/opt/factorio/bin/x64/factorio",)"
         R"("source":"known"},"started_at":1,"previous_power":null,"gamemode_registered":false})",
         1 << 20 /* the session's cap */, false, false},
        {"history", history_file(),
         [](int n) -> Result<void> {
           auto appended = history::append({static_cast<std::uint64_t>(n), 0, 0, {"apps"}, {}, {}});
           if (!appended) return Error{appended.error()};
           return success();
         },
         [](const std::string& text, int n) {
           return text.find("{\"date\":" + std::to_string(n) + ",") != std::string::npos;
         },
         "[]", history::kMaxFileBytes},
        {"settings", settings_file(), [](int n) { return preferences::save(settings_marked(n)); },
         [](const std::string& text, int n) { return text == preferences::text(settings_marked(n)); },
         R"({"tray":false})", preferences::kMaxFileBytes, true, false},
        {"game-mode settings", home_ / ".config" / "app.norvel.desktop" / "game-mode.json",
         [](int n) {
           return game_mode::update([&](game_mode::GameSettings& settings) {
                    settings.processes.names[game_folder(n)] = "g.exe";
                    return true;
                  })
               .saved;
         },
         [](const std::string& text, int n) { return text.find("\"" + game_folder(n) + "\"") != std::string::npos; },
         R"({"auto":true})", game_mode::kMaxFileBytes},
    };
  }

  fs::path data_folder() const { return home_ / ".local" / "share" / "Norvel"; }

  // The names of the file's copies aside and temporary files: those in its folder that start with
  // its stem, other than the file itself and its lock.
  static std::set<std::string> beside(const fs::path& file) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      const fs::path path = entry.path();
      if (path == file || path == platform::lock_path(file)) continue;
      if (path.filename().string().starts_with(file.stem().string() + ".")) names.insert(path.filename().string());
    }
    return names;
  }

  std::atomic<std::size_t> system_calls_{0};  // reads and writes of the tweak engine's system
};

// A file that stands at the store's name but does not read is copied aside as "<name>.bad" before
// the change replaces it; a valid one is replaced without a copy; a later damaged file goes to
// ".1.bad" and leaves the first copy as it was.
TEST_F(StateStores, ADamagedFileIsKeptAsideBeforeTheChangeReplacesIt) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string name = row.file.filename().string();
    testing::write_file(row.file, "{\"damaged\":");
    Result<void> changed = row.change(1);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 1));
    EXPECT_EQ(testing::read_file(row.file.string() + ".bad"), "{\"damaged\":");
    ASSERT_TRUE(row.change(2));
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 2));
    EXPECT_EQ(beside(row.file), (std::set<std::string>{name + ".bad"}));
    testing::write_file(row.file, "garbage");
    ASSERT_TRUE(row.change(3));
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 3));
    EXPECT_EQ(testing::read_file(row.file.string() + ".bad"), "{\"damaged\":");
    EXPECT_EQ(testing::read_file(row.file.string() + ".1.bad"), "garbage");
    EXPECT_EQ(beside(row.file), (std::set<std::string>{name + ".bad", name + ".1.bad"}));
  }
}

// A file larger than its cap is damaged even when it holds a valid text: the change keeps it aside
// whole and starts afresh.
TEST_F(StateStores, AnOversizedFileIsDamagedAndKeptAside) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string oversized = row.sample + std::string(row.max_bytes, ' ');
    testing::write_file(row.file, oversized);
    Result<void> changed = row.change(1);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 1));
    EXPECT_EQ(fs::file_size(row.file.string() + ".bad"), oversized.size());
    fs::remove(row.file.string() + ".bad");
  }
}

// When the rename cannot be made (a folder with content stands at the file's name), the change
// fails with the system's text, the folder stays, and no temporary file is left behind.
TEST_F(StateStores, AFailedRenameLeavesWhatStoodThereAndNoTemporaryFile) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    fs::create_directories(row.file / "inside");
    Result<void> changed = row.change(1);
    if (row.reports_write) {
      ASSERT_FALSE(changed);
      EXPECT_NE(changed.error().find(" (os error "), std::string::npos) << changed.error();
    }
    EXPECT_TRUE(fs::is_directory(row.file / "inside"));
    EXPECT_TRUE(beside(row.file).empty());
    fs::remove_all(row.file);
  }
}

// A file where the store's folder goes: the change fails with the system's text.
TEST_F(StateStores, AFileWhereTheFolderGoesFailsWithTheSystemText) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    fs::remove_all(row.file.parent_path());
    testing::write_file(row.file.parent_path(), "a file where the folder goes");
    Result<void> changed = row.change(1);
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().find(" (os error "), std::string::npos) << changed.error();
    EXPECT_EQ(testing::read_file(row.file.parent_path()), "a file where the folder goes");
    fs::remove(row.file.parent_path());
  }
}

// Each write goes through a temporary file of its own beside the file, named for it, renamed over
// it; none is left.
TEST_F(StateStores, TemporaryFilesAreNamedForTheFileAndUniquePerWrite) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::size_t before = fake_.calls().replaced.size();
    ASSERT_TRUE(row.change(1));
    ASSERT_TRUE(row.change(2));
    const auto replaced = fake_.calls().replaced;
    ASSERT_EQ(replaced.size(), before + 2);
    for (std::size_t i = before; i < replaced.size(); ++i) {
      const auto& [source, target] = replaced[i];
      EXPECT_EQ(target, row.file.string());
      const fs::path temporary(source);
      EXPECT_EQ(temporary.parent_path(), row.file.parent_path());
      EXPECT_TRUE(temporary.filename().string().starts_with(row.file.stem().string() + ".")) << source;
      EXPECT_TRUE(temporary.filename().string().ends_with(row.file.extension().string() + ".tmp")) << source;
    }
    EXPECT_NE(replaced[before].first, replaced[before + 1].first);
    EXPECT_TRUE(beside(row.file).empty());
  }
}

// Threads changing one store at once (game mode's watcher while the page records, two tweak
// requests) lose nothing: every change's mark stays.
TEST_F(StateStores, ThreadsChangingAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  for (const StoreRow& row : rows()) {
    if (!row.keeps_each) continue;
    SCOPED_TRACE(row.name);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          Result<void> changed = row.change(t * 100 + i);
          EXPECT_TRUE(changed) << changed.error();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const std::string text = testing::read_file(row.file);
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(row.marked(text, t * 100 + i)) << t * 100 + i;
    }
    EXPECT_TRUE(beside(row.file).empty());
  }
}

#ifndef _WIN32  // processes of their own come from fork, Linux's own (the Windows lock: tests/platform/windows)
// Two running instances changing one store at once keep every change of both: the store's lock
// spans each load, change and save.
TEST_F(StateStores, TwoProcessesChangingAtOnceLoseNothing) {
  constexpr int kEach = 50;
  for (const StoreRow& row : rows()) {
    if (!row.keeps_each) continue;
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(testing::in_processes(2, [&](int p) {
      bool changed = true;
      for (int i = 0; i < kEach; ++i) changed = row.change(p * 1000 + i).ok() && changed;
      return changed;
    }));
    const std::string text = testing::read_file(row.file);
    for (int p = 0; p < 2; ++p) {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(row.marked(text, p * 1000 + i)) << p * 1000 + i;
    }
  }
}

// Writes killed in the middle leave temporary files; the next change removes them all.
TEST_F(StateStores, TheNextChangeRemovesWhatKilledWritesLeft) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.change(1));
    // Two marks in turn, so that every write of a writer changes the file (a session's start for
    // the game it already has writes nothing). The fake answers with the real process list, read
    // afresh by each write: a list read before the writers began may hold the id of a process that
    // has ended since and that a killed writer was given again (ids come round soon on a busy
    // machine), and that writer's temporary file would then look like a live one's.
    int writes = 0;
    const std::size_t left = testing::kill_writers(60, row.file.parent_path(), [&] {
      fake_.process_list = platform::live().processes();
      (void)row.change(10 + writes++ % 2);
    });
    EXPECT_LE(left, 1u) << "each write clears what the killed ones before it left";
    fake_.process_list = platform::live().processes();
    ASSERT_TRUE(row.change(3));
    const std::size_t after = testing::temporaries_in(row.file.parent_path()).size();
    std::printf("%s: 60 writes killed, %zu temporary files left, %zu after the next change\n", row.name, left, after);
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 3));
  }
}
#endif

// A folder at the lock file's name leaves the file itself writable, so nothing would keep another
// running instance out: the change is refused, naming the lock file, and the file keeps what it held.
TEST_F(StateStores, AFolderAtTheLocksNameRefusesTheChangeAndLosesNothing) {
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.change(1));
    const std::string before = testing::read_file(row.file);
    const fs::path lock = platform::lock_path(row.file);
    fs::remove(lock);
    fs::create_directories(lock / "inside");
    const std::size_t calls = system_calls_;
    Result<void> refused = row.change(2);
    ASSERT_FALSE(refused) << "changed without the lock";
    EXPECT_NE(refused.error().find(path_text(lock)), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("vuelve a intentarlo"), std::string::npos) << refused.error();
    EXPECT_EQ(testing::read_file(row.file), before);
    EXPECT_EQ(system_calls_, calls) << "the system was neither read nor written";
    EXPECT_TRUE(beside(row.file).empty());
    fs::remove_all(lock);
    ASSERT_TRUE(row.change(3));
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 3));
  }
}

// Copies aside are bounded: however many damaged files were kept before (here every name the
// earlier writer tried is taken), a change still keeps the new one aside, and only the five newest
// copies stay.
TEST_F(StateStores, CopiesAsideAreBoundedToTheFiveNewest) {
  ASSERT_EQ(platform::kKeptAside, 5u);
  for (const StoreRow& row : rows()) {
    SCOPED_TRACE(row.name);
    testing::write_file(row.file.string() + ".bad", "older");
    for (int n = 1; n < 1000; ++n) testing::write_file(row.file.string() + "." + std::to_string(n) + ".bad", "older");
    for (int n = 1; n <= 7; ++n) {
      testing::write_file(row.file, "{\"damaged\":" + std::to_string(n));
      Result<void> changed = row.change(n);
      ASSERT_TRUE(changed) << n << ": " << changed.error();
      EXPECT_TRUE(row.marked(testing::read_file(row.file), n));
    }
    std::set<std::string> expected;
    for (int n = 1002; n <= 1006; ++n) expected.insert(row.file.filename().string() + "." + std::to_string(n) + ".bad");
    EXPECT_EQ(beside(row.file), expected);
    EXPECT_EQ(testing::read_file(row.file.string() + ".1006.bad"), "{\"damaged\":7");
    EXPECT_EQ(testing::read_file(row.file.string() + ".1002.bad"), "{\"damaged\":3");
  }
}

#ifndef _WIN32  // a tmpfs of its own is Linux's
// Fills the disk that holds `folder` with a file of whole pages, then gives one page back: room for
// a small temporary file, none for a copy of a damaged file of a few pages.
void fill_but_one_page(const fs::path& filler) {
  const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string page(4096, 'f');
  off_t pages = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) ++pages;
  ASSERT_GT(pages, 1);
  ASSERT_EQ(::ftruncate(fd, (pages - 1) * 4096), 0) << std::strerror(errno);
  ::close(fd);
}

// A damaged file on a full disk: every change fails, since no copy of it can be kept, and says what
// the user can do; a failed copy is removed again, so a thousand failures leave nothing behind and
// block nothing: once there is space again, the next change keeps the copy and goes through.
TEST_F(StateStores, AThousandFailedCopiesOnAFullDiskBlockNoLaterSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for a full disk needs root";
  if (::mount("norvel-full-disk", home_.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
    GTEST_SKIP() << "a tmpfs could not be mounted for a full disk: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{home_};
  const std::string damaged = "{\"damaged\":\"" + std::string(40 * 1024, 'x');
  const std::vector<StoreRow> stores = rows();
  for (const StoreRow& row : stores) testing::write_file(row.file, damaged);
  fill_but_one_page(home_ / "filler");
  for (const StoreRow& row : stores) {
    SCOPED_TRACE(row.name);
    for (int n = 1; n <= 1000; ++n) {
      Result<void> changed = row.change(n);
      if (!row.reports_write) continue;
      ASSERT_FALSE(changed) << n;
      if (n == 1) {
        EXPECT_NE(changed.error().find(path_text(row.file)), std::string::npos) << changed.error();
        EXPECT_NE(changed.error().find("(os error 28)"), std::string::npos) << changed.error();
        EXPECT_NE(changed.error().find("Libera espacio en el disco"), std::string::npos) << changed.error();
      }
    }
    EXPECT_EQ(testing::read_file(row.file), damaged);
    EXPECT_TRUE(beside(row.file).empty()) << "a failed copy is removed";
  }
  fs::remove(home_ / "filler");
  for (const StoreRow& row : stores) {
    SCOPED_TRACE(row.name);
    Result<void> changed = row.change(2000);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(row.marked(testing::read_file(row.file), 2000));
    EXPECT_EQ(testing::read_file(row.file.string() + ".bad"), damaged);
  }
}
#endif

}  // namespace
}  // namespace norvel
