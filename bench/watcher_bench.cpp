// The cost of one game-mode watcher step over a process table of 1,000 processes (served by the
// platform layer's fake, with real library folders in a temporary home): processor time per step
// with automatic game mode on and no game running (the full detection and learning pass), and
// with a session whose game runs (the status check only); and the full pass over this machine's own
// process table read live. Compared with what a user would run to look at the table: `ps -e`.
//
//   watcher_bench [steps]   (default 200)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_mode.h"
#include "game_settings.h"
#include "games/session.h"
#include "cli.h"
#include "cpu_time.h"
#include "platform/fake.h"

namespace {

namespace fs = std::filesystem;

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// 1,000 processes of about 60 names under /usr/bin and the home folder; `with_game` puts the
// executable of a game folder of the Steam library among them.
std::vector<norvel::platform::ProcessInfo> table(const fs::path& steam, bool with_game) {
  std::vector<norvel::platform::ProcessInfo> out;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    norvel::platform::ProcessInfo p;
    p.pid = 100 + i;
    p.name = "proc" + std::to_string(i % 60);
    p.executable = fs::path(i % 2 ? "/usr/bin" : "/home/bench/.local/bin") / p.name;
    out.push_back(std::move(p));
  }
  if (with_game) {
    out[500].name = "Celeste";
    out[500].executable = steam / "Celeste" / "Celeste";
  }
  return out;
}

double per_step(norvel::game_mode::GameState& state, int steps) {
  norvel::game_mode::tick(state);  // the first step creates the settings and the session file
  const double before = cpu_seconds();
  for (int i = 0; i < steps; ++i) norvel::game_mode::tick(state);
  return (cpu_seconds() - before) / steps;
}

void report(const char* what, double seconds) {
  std::printf("%-58s %8.3f ms CPU/step  %6.3f %% of one core at a 3 s pause\n", what, seconds * 1e3,
              seconds / 3.0 * 100.0);
}

int measure(int steps) {
  using namespace norvel;
  const bench::ScratchFolder scratch("norvel-watcher-bench");
  const fs::path& root = scratch.path();
  const fs::path home = root / "home";
  const fs::path steam = home / ".local/share/Steam/steamapps/common";
  for (int i = 0; i < 40; ++i) fs::create_directories(steam / ("Game " + std::to_string(i)));
  fs::create_directories(steam / "Celeste");
  fs::create_directories(home / "Games");

  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::home] = home;
  fake.folders[platform::KnownFolder::config] = home / ".config";
  fake.folders[platform::KnownFolder::data] = home / ".local/share";
  fake.variables = {{"HOME", home.string()}};
  // Neither powerprofilesctl nor busctl answers: the session's steps are "unsupported".
  fake.tool_handler = [](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    return platform::OsError{2, platform::ErrorKind::not_found, "No such file or directory"};
  };
  platform::ScopedOs use(fake);
  write(home / ".config/app.norvel.desktop/game-mode.json", "{\"auto\": true, \"power\": true}");

  game_mode::GameState state;
  state.set_laptop_probe([](const Env&) { return false; });

  fake.process_list = table(steam, false);
  report("auto on, no game among 1,000 processes (full pass)", per_step(state, steps));

  fake.process_list = table(steam, true);
  game_mode::tick(state);  // starts the session for the game
  if (state.steps().empty()) throw bench::Failure("no session was started for the stand-in game");
  report("a session whose game runs, 1,000 processes (status only)", per_step(state, steps));

  // The same full pass over this machine's own process table, read live (a scratch home, so that
  // nothing of the user's is read or written).
  const fs::path live_home = root / "live-home";
  write(live_home / "config/app.norvel.desktop/game-mode.json", "{\"auto\": true, \"power\": true}");
  ::setenv("HOME", live_home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (live_home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (live_home / "data").c_str(), 1);
  std::size_t live_processes = 0;
  {
    platform::ScopedOs live(platform::live());
    live_processes = platform::os().processes().size();
    game_mode::GameState live_state;
    live_state.set_laptop_probe([](const Env&) { return false; });
    const std::string label = "auto on, this machine's " + std::to_string(live_processes) + " processes read live";
    report(label.c_str(), per_step(live_state, steps));
  }

  // What a user would run instead to see the process table: ps -e, over this machine's processes.
  platform::ScopedOs live(platform::live());
  std::size_t lines = 0;
  const int runs = std::max(1, steps / 4);
  const double before_self = cpu_seconds();
  const double before_children = children_cpu_seconds();
  for (int i = 0; i < runs; ++i) {
    auto out = platform::os().run_tool({"ps", "-e"});
    if (!out) throw bench::Failure("ps -e: " + out.error().message);
    lines = static_cast<std::size_t>(std::count(out->out.begin(), out->out.end(), '\n'));
  }
  const double ps = (children_cpu_seconds() - before_children + cpu_seconds() - before_self) / runs;
  const std::string label = "ps -e over this machine's " + std::to_string(lines > 0 ? lines - 1 : 0) + " processes";
  report(label.c_str(), ps);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "watcher_bench [steps]", [&] {
    const auto args = bench::arguments(argc, argv, 0, 1);
    return measure(args.empty() ? 200 : static_cast<int>(bench::count(args[0], "steps", 1, 1000000)));
  });
}
