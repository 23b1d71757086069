// The games report: its JSON form byte for byte, from fixtures in a temporary home and the fake
// process table; and a real process, a renamed copy of a small program started by the test, found
// as a known game with its session appearing and going away.
#include "games/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/fake.h"
#include "portable.h"
#include "settings/journal.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

std::string compact(const GamesReport& report) { return json::compact(json::Value(report)); }

TEST(GamesReport, NothingFound) {
  testing::TempFolder temp;
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  fake.process_list = {{1, "systemd", fs::path("/usr/lib/systemd/systemd"), true}};
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, temp.folder("home"), {});
  EXPECT_EQ(compact(games(env)), R"({"running":[],"libraries":[],"network_priority":[],"session":null})");
}

TEST(GamesReport, RunningGamesLibrariesPriorityAndSession) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  const fs::path common = temp.folder("home/.local/share/Steam/steamapps/common");
  temp.folder("home/.local/share/Steam/steamapps/common/Hades");
  temp.folder("home/Games");
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::data] = temp / "data";
  fake.process_list = {
      {101, "hades", common / "Hades" / "hades", true},
      {100, "hades", common / "Hades" / "hades", true},  // a second instance: one entry, the smaller pid
      {200, "cs2", home / "Games" / "cs2" / "cs2", true},
      {300, "Hades-tools", common / "Hades" / "tools" / "Hades-tools", true},
  };
  platform::ScopedOs use(fake);
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  const Env env = Env::make(Platform::linux, home, {});

  settings::journal::Journal journal;
  journal.entries.push_back({"qos:hades", 1, {}});
  journal.entries.push_back({"startup:x", 1, {}});
  {
    auto held = settings::journal::hold(settings::journal::path(env));
    ASSERT_TRUE(held) << held.error();
    held->value() = journal;
    ASSERT_TRUE(held->save().ok());
  }
  ASSERT_TRUE(start(env, 200, false, false).session);

  // The paths as they stand in the JSON text.
  auto text = [](fs::path path) { return testing::json_escaped(path_text(path.make_preferred())); };
  const std::string hades = text(common / "Hades/hades");
  const std::string tools = text(common / "Hades/tools/Hades-tools");
  const std::string cs2 = text(home / "Games/cs2/cs2");
  const std::string cs2_game =
      R"({"pid":200,"name":"Counter-Strike 2","process":"cs2","exe":")" + cs2 + R"(","source":"known"})";
  EXPECT_EQ(compact(games(env)),
            R"({"running":[)" + cs2_game + "," +
                R"({"pid":100,"name":"Hades","process":"hades","exe":")" + hades + R"(","source":"library"},)" +
                R"({"pid":300,"name":"Hades","process":"Hades-tools","exe":")" + tools + R"(","source":"library"}],)" +
                R"("libraries":[")" + text(common) + R"(",")" + text(home / "Games") + R"("],)" +
                R"("network_priority":["hades"],)" +
                R"("session":{"game":)" + cs2_game +
                R"(,"started_at":1700000000,"previous_power":null,"gamemode_registered":false}})");
}

TEST(GamesReport, WindowsPathsKeepTheirBackslashes) {
  GamesReport report;
  report.libraries = {"C:\\Program Files (x86)\\Steam\\steamapps\\common"};
  EXPECT_EQ(compact(report),
            R"({"running":[],"libraries":["C:\\Program Files (x86)\\Steam\\steamapps\\common"],)"
            R"("network_priority":[],"session":null})");
}

// The fake face with the machine's real process table, so a process the test starts is seen
// while the data folder stays in the temporary folder. Only the processes whose program lies in
// `root` are listed: another run of this suite on the machine starts its own copy of the same
// game, and one game's copies are listed once, under the lowest process id.
class LiveProcesses final : public platform::FakeOs {
 public:
  explicit LiveProcesses(fs::path root) : root_(std::move(root)) {}
  std::vector<platform::ProcessInfo> processes() override {
    std::vector<platform::ProcessInfo> own;
    for (platform::ProcessInfo& process : platform::live().processes()) {
      const fs::path inside = process.executable ? process.executable->lexically_relative(root_) : fs::path();
      if (!inside.empty() && *inside.begin() != "..") {
        own.push_back(std::move(process));
      }
    }
    return own;
  }

 private:
  fs::path root_;
};

std::optional<std::uint32_t> pid_of(const fs::path& exe) {
  for (const platform::ProcessInfo& process : platform::live().processes()) {
    if (process.alive && process.executable == exe) return process.pid;
  }
  return std::nullopt;
}

bool alive(std::uint32_t pid) {
  for (const platform::ProcessInfo& process : platform::live().processes()) {
    if (process.pid == pid) return process.alive;
  }
  return false;
}

TEST(GamesReport, ARenamedCopyOfAProgramRunsAsAKnownGame) {
  if (platform::kSystem != Platform::linux) GTEST_SKIP() << "the copied program is a Linux one";
  testing::TempFolder temp;
  const fs::path game = temp.folder("opt/cs2") / "cs2";
  fs::copy_file("/bin/sleep", game);
  fs::permissions(game, fs::perms::owner_all);
  ASSERT_TRUE(platform::live().start_detached({game.string(), "600"}).ok());

  // The program is started by an intermediate child; wait until it runs as itself (a minute at
  // most: a loaded machine may take its time).
  std::optional<std::uint32_t> pid;
  for (int tries = 0; tries < 6000 && !pid; ++tries) {
    pid = pid_of(game);
    if (!pid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(pid) << "the copied program did not start";
  // Whatever the test finds, the copy does not run on for its ten minutes: another test that looks
  // for a running game would meet it.
  struct Ender {
    std::uint32_t pid;
    ~Ender() { (void)platform::live().run_tool({"kill", "-KILL", std::to_string(pid)}); }
  } ender{*pid};

  LiveProcesses fake(temp.root());
  fake.folders[platform::KnownFolder::data] = temp / "data";
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, temp.folder("home"), {});

  const RunningGame expected{"Counter-Strike 2", "cs2", game.string(), *pid, GameSource::known};
  const GamesReport before = games(env);
  EXPECT_NE(std::find(before.running.begin(), before.running.end(), expected), before.running.end());
  EXPECT_FALSE(before.session);

  const GameModeReport started = start(env, *pid, false, false);
  ASSERT_TRUE(started.session);
  EXPECT_EQ(started.session->game, expected);
  EXPECT_EQ(games(env).session, started.session);
  EXPECT_TRUE(status(env).running);

  const auto killed = platform::live().run_tool({"kill", "-KILL", std::to_string(*pid)});
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->exit_code, 0);
  for (int tries = 0; tries < 6000 && alive(*pid); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(alive(*pid));

  const GameModeStatus gone = status(env);
  ASSERT_TRUE(gone.session);
  EXPECT_FALSE(gone.running);
  const GamesReport after = games(env);
  EXPECT_EQ(std::find(after.running.begin(), after.running.end(), expected), after.running.end());
  EXPECT_TRUE(stop(env).steps.empty());
  EXPECT_FALSE(games(env).session);
}

}  // namespace
}  // namespace norvel::games
