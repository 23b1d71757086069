// The disk walks beside a share that never answers, for bench/share_cancel_bench.sh: how long each
// walk of a home holding the share takes (it never enters it), and how long a cancel takes to be
// answered while a walk that started on the share is stuck in it (the goal: within one second).
//
//   share_cancel_bench <home> <share>    prints one line per measurement: "<what> <seconds>"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "cli.h"
#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "env.h"

namespace fs = std::filesystem;
using namespace norvel;

namespace {

using Walk = std::function<bool(const fs::path& root, const std::atomic<bool>& cancel)>;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::vector<std::string>& args) {
  const fs::path home = bench::existing_folder(args[0]);
  const fs::path share = args[1];
  const struct {
    const char* name;
    Walk walk;
  } walks[] = {
      {"lens",
       [](const fs::path& root, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         disk::LensOptions options;
         options.root = root;
         return disk::lens_cancellable(Env::make(Platform::linux, root, {}), options, cancel, sink).ok();
       }},
      {"large_files",
       [](const fs::path& root, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         return disk::large_files_cancellable(Env::make(Platform::linux, root, {}), disk::LargeFilesOptions{}, cancel, sink)
             .ok();
       }},
      {"duplicates",
       [](const fs::path& root, const std::atomic<bool>& cancel) {
         EventSink sink = [](Event) {};
         return disk::duplicates_cancellable(Env::make(Platform::linux, root, {}), disk::DupesOptions{}, cancel, sink)
             .ok();
       }},
  };
  for (const auto& walk : walks) {
    const std::atomic<bool> never{false};
    const auto start = std::chrono::steady_clock::now();
    if (!walk.walk(home, never)) throw bench::Failure(std::string(walk.name) + " of the home failed");
    std::printf("%s_home %.3f\n", walk.name, seconds_since(start));
  }
  for (const auto& walk : walks) {
    // Left behind with the stuck worker, as the shell's named flags are kept.
    auto* cancel = new std::atomic<bool>(false);
    auto reply = std::async(std::launch::async, [&] { return walk.walk(share, *cancel); });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the walk is stuck on the share by now
    const auto start = std::chrono::steady_clock::now();
    cancel->store(true);
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::printf("%s_cancel none\n", walk.name);
      std::fflush(stdout);
      std::_Exit(1);  // the stuck walk cannot be waited for
    }
    std::printf("%s_cancel %.3f\n", walk.name, seconds_since(start));
  }
  std::fflush(stdout);
  std::_Exit(0);  // workers stuck on the share stay behind; the share's end frees them
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "share_cancel_bench <home> <share>",
                         [&] { return run(bench::arguments(argc, argv, 2, 2)); });
}
