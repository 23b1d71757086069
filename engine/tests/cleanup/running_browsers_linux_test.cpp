// Debian's own browsers, running headless in a scratch home: while one runs, no rule of the
// built-in catalogue offers or removes its caches, whichever rules are chosen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/clean.h"
#include "cleanup/collect.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"
#include "glob.h"
#include "paths.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup_testing::TempHome;

// A browser started in its own process group with the scratch home as HOME, ended with its group.
class Browser {
 public:
  Browser(const std::vector<std::string>& argv, const fs::path& home) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::setenv("HOME", home.c_str(), 1);
      for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) {
        ::unsetenv(name);
      }
      ::setenv("MOZ_HEADLESS", "1", 1);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

 private:
  pid_t pid_ = -1;
};

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (::access((fs::path(folders.substr(start, end - start)) / program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Waits until `ready` holds, for up to two minutes (a browser's first start on a loaded machine).
bool wait_for(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

struct BrowserCase;
void PrintTo(const BrowserCase& c, std::ostream* out);

struct BrowserCase {
  const char* program;
  const char* rule;          // the browser's own rule
  const char* process;       // the name the running browser has
  const char* cache_folder;  // below the home: the browser's folder of the user caches
  const char* cache_glob;    // below the home: a cache folder the running browser makes
  std::vector<std::string> args;
};

void PrintTo(const BrowserCase& c, std::ostream* out) { *out << c.program; }

class RunningBrowser : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(RunningBrowser, ItsCachesStayWhicheverRulesAreChosen) {
  const BrowserCase& c = GetParam();
  if (!on_path(c.program)) GTEST_SKIP() << c.program << " is not installed (Debian package " << c.program << ")";
  TempHome home;
  std::ofstream(home / "page.html") << "<html><body>hola</body></html>";
  std::vector<std::string> argv{c.program};
  for (const std::string& arg : c.args) {
    std::string expanded = arg;
    if (const auto at = expanded.find("HOME"); at != std::string::npos) expanded.replace(at, 4, home.root().string());
    argv.push_back(expanded);
  }
  Browser browser(argv, home.root());
  const std::string pattern = home.text(c.cache_glob);
  ASSERT_TRUE(wait_for([&] {
    const auto found = glob::walk(pattern);
    if (!found || found->empty()) return false;
    const std::vector<std::string> running = cleanup::running_process_names();
    return std::find(running.begin(), running.end(), c.process) != running.end();
  })) << c.program << " made no " << c.cache_glob << " within two minutes";

  const Env env = cleanup_testing::linux_env(home.root());
  const std::vector<cleanup::Rule> rules = cleanup::builtin();
  EventSink sink = [](Event) {};
  const cleanup::ScanReport report = cleanup::scan(env, rules, cleanup::ScanOptions{}, sink);
  cleanup::ConfirmedAnalysis analysis;
  analysis.started = report.started;
  cleanup::CleanRequest request;
  const std::string folder = home.text(c.cache_folder);
  for (const cleanup::RuleReport& rule : report.rules) {
    if (rule.rule_id == c.rule) {
      EXPECT_FALSE(rule.running_apps.empty()) << rule.rule_id;
    }
    request.rule_ids.push_back(rule.rule_id);
    if (rule.items_truncated) analysis.cut.push_back(rule.rule_id);
    for (const cleanup::Item& item : rule.items) {
      analysis.items.push_back({item.path, item.is_dir});
      // Nothing in the browser's folder, nor the folder itself, is offered as ready to go: only
      // the browser's own rule shows its caches, with the notice that the browser runs.
      if (!rule.running_apps.empty()) continue;
      EXPECT_FALSE(paths::starts_with(item.path, folder) || paths::starts_with(folder, item.path))
          << rule.rule_id << " offers " << item.path;
    }
  }
  request.analysis = analysis;
  std::atomic<bool> never{false};
  cleanup::clean_cancellable(env, rules, request, never, sink);
  const auto left = glob::walk(pattern);
  EXPECT_TRUE(left && !left->empty()) << c.cache_glob << " went while " << c.program << " ran";

  // Without the analysis (every candidate of every rule), the same.
  cleanup::CleanRequest everything;
  everything.rule_ids = request.rule_ids;
  cleanup::clean_cancellable(env, rules, everything, never, sink);
  const auto still = glob::walk(pattern);
  EXPECT_TRUE(still && !still->empty()) << c.cache_glob << " went while " << c.program << " ran";
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RunningBrowser,
    ::testing::Values(
        BrowserCase{"chromium", "browser.chromium", "chromium", ".cache/chromium", ".cache/chromium/*/Cache",
                    {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--user-data-dir=HOME/.config/chromium", "--remote-debugging-port=0", "file://HOME/page.html"}},
        BrowserCase{"firefox-esr", "browser.firefox", "firefox-esr", ".cache/mozilla",
                    ".cache/mozilla/firefox/*/startupCache", {"--headless", "--no-remote", "file://HOME/page.html"}}),
    [](const ::testing::TestParamInfo<BrowserCase>& info) {
      std::string name = info.param.program;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace norvel
