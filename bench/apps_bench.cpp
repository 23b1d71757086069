// The installed-app listing on this machine against what a user would run instead: "dpkg-query -W"
// over the packages that own the listed system entries (and "dpkg-query -S" over their entry
// files, the part of the listing that finds those packages). Prints the median of a few runs.
//   apps_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "apps/inventory.h"
#include "cli.h"
#include "env.h"
#include "platform/platform.h"

using namespace norvel;

namespace {

// Times each call of step on its own and returns the middle of the sorted times, so one slow run
// barely moves the figure. With an even count it takes the upper middle: 4 runs give index 2, the
// third fastest. runs must be at least 1, since an empty vector has no element to return.
template <class F>
double median_ms(int runs, F&& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    // The steady clock never jumps when the system time is changed, and it counts waiting for a
    // child process too.
    auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int run(int runs) {
  const Env env = Env::from_system();
  EventSink ignore = [](Event) {};
  // This first listing is not timed; it supplies the names for the dpkg-query commands below.
  Result<apps::AppsReport> first = apps::apps(env, ignore);
  if (!first) throw bench::Failure("apps failed: " + first.error());
  std::vector<std::string> entries;
  // A set, because several entries can name the same package and each should be asked for once.
  std::set<std::string> packages;
  for (const auto& app : first->apps) {
    if (!app.is_system) continue;
    entries.push_back(app.id);
    // An entry without a publisher still counts as an entry and goes to the -S query.
    if (app.publisher) packages.insert(*app.publisher);
  }
  std::printf("apps listed: %zu (%zu system entries, %zu owning packages)\n", first->apps.size(), entries.size(),
              packages.size());

  // Checked before timing because the timed calls discard their results, so a failing tool would
  // still yield a figure.
  const auto probe = platform::os().run_tool({"dpkg-query", "--version"});
  if (!probe || probe->exit_code != 0)
    throw bench::Failure("dpkg-query does not run here: " + (probe ? probe->err : probe.error().message));

  const double listing = median_ms(runs, [&] { (void)apps::apps(env, ignore); });
  // dpkg-query itself expands the ${...} fields. Given no package names, -W lists every installed
  // package.
  std::vector<std::string> versions{"dpkg-query", "-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"};
  versions.insert(versions.end(), packages.begin(), packages.end());
  std::vector<std::string> owners{"dpkg-query", "-S"};
  owners.insert(owners.end(), entries.begin(), entries.end());
  const double dpkg_w = median_ms(runs, [&] { (void)platform::os().run_tool(versions); });
  const double dpkg_s = median_ms(runs, [&] { (void)platform::os().run_tool(owners); });
  const double dpkg_all = median_ms(runs, [&] { (void)platform::os().run_tool({"dpkg-query", "-W"}); });
  std::printf("median of %d runs:\n", runs);
  std::printf("  apps (whole listing)                    %8.1f ms\n", listing);
  std::printf("  dpkg-query -W over the %3zu packages      %8.1f ms\n", packages.size(), dpkg_w);
  std::printf("  dpkg-query -S over the %3zu entry files   %8.1f ms\n", entries.size(), dpkg_s);
  std::printf("  dpkg-query -W (every package)           %8.1f ms\n", dpkg_all);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main(argc, argv, "apps_bench [runs]", [&] {
    const auto args = bench::arguments(argc, argv, 0, 1);
    // The default of 5 is odd, so the median is a true middle value, index 2.
    return run(args.empty() ? 5 : static_cast<int>(bench::count(args[0], "runs", 1, 1000)));
  });
}
