// Listing and lookup over the platform inventories.
#include "apps/inventory.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <oneapi/tbb/parallel_for_each.h>

#include "apps/inventory_linux.h"
#include "apps/inventory_macos.h"
#include "apps/inventory_windows.h"
#include "elapsed.h"
#include "paths.h"
#include "platform/platform.h"
#include "progress.h"
#include "text.h"

namespace norvel::apps {
namespace {

// Lists the platform's applications, orders them by size and finds a single one by id.
// apps_cancellable runs list_platform under run_with_progress, then sorts and totals what comes
// back. Only the macOS branch is handed the cancel flag and the progress: it inspects bundles in
// parallel, each task writing its own slot of a vector sized beforehand, so the slots need no lock
// and the found order is kept. Slots left empty, by a cancel or because inspect gave nothing, are
// dropped at the end.
std::vector<AppInfo> list_mac(const Env& env, const std::atomic<bool>& cancel, Progress& progress) {
  const std::vector<std::filesystem::path> found = mac::bundles(env);
  progress.set_total(found.size());
  const std::vector<std::filesystem::path> running = running_executables();
  std::vector<std::optional<AppInfo>> inspected(found.size());
  std::vector<std::size_t> indexes(found.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  tbb::parallel_for_each(indexes.begin(), indexes.end(), [&](std::size_t i) {
    if (cancel.load(std::memory_order_relaxed)) return;
    inspected[i] = mac::inspect(env, found[i], running);
    progress.add(1);
    progress.set_detail(path_text(found[i].filename()));
  });
  std::vector<AppInfo> apps;
  for (auto& app : inspected) {
    if (app) apps.push_back(std::move(*app));
  }
  return apps;
}

std::vector<AppInfo> list_platform(const Env& env, const std::atomic<bool>& cancel, Progress& progress) {
  switch (env.platform) {
    case Platform::windows:
      return windows::list(env);
    case Platform::linux:
      return linux::list(env);
    case Platform::macos:
      return list_mac(env, cancel, progress);
  }
  // Reached only when the platform holds none of the three values above.
  return {};
}

}  // namespace

Result<AppsReport> apps_cancellable(const Env& env, const std::atomic<bool>& cancel, EventSink& on_event) {
  const auto started = std::chrono::steady_clock::now();
  auto listed = run_with_progress("apps", on_event, [&](Progress& progress) { return list_platform(env, cancel, progress); });
  if (!listed) return Error{listed.error()};
  AppsReport report;
  report.apps = std::move(*listed);
  // Totals of 300, 500 and 300 come out as 500 first, then the two of 300 by name. The sort is
  // stable, so applications equal in both keep their listing order.
  std::stable_sort(report.apps.begin(), report.apps.end(), [](const AppInfo& a, const AppInfo& b) {
    const std::uint64_t ta = total_size(a), tb = total_size(b);
    if (ta != tb) return ta > tb;
    return a.name < b.name;
  });
  for (const auto& app : report.apps) report.total_bytes += total_size(app);
  report.duration_ms = elapsed_ms(started);
  // Because the flag is read this late, a cancel that arrives after the last bundle was inspected
  // is still reported, although the list is complete.
  report.cancelled = cancel.load(std::memory_order_relaxed);
  return report;
}

Result<AppsReport> apps(const Env& env, EventSink& on_event) {
  std::atomic<bool> never{false};
  return apps_cancellable(env, never, on_event);
}

std::optional<AppInfo> app_by_id(const Env& env, const std::string& id) {
  std::vector<AppInfo> listed;
  switch (env.platform) {
    case Platform::windows:
      listed = windows::list(env);
      break;
    case Platform::linux:
      listed = linux::list(env);
      break;
    // A macOS id is the bundle's path, so the paths are compared first and only the matching
    // bundle is inspected, which spares measuring the others.
    case Platform::macos: {
      for (const auto& bundle : mac::bundles(env)) {
        if (paths::same(path_text(bundle), id)) return mac::inspect(env, bundle, running_executables());
      }
      return std::nullopt;
    }
  }
  for (auto& app : listed) {
    if (app.id == id) return std::move(app);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> running_executables() {
  std::vector<std::filesystem::path> paths;
  for (const auto& process : platform::os().processes()) {
    if (process.alive && process.executable) paths.push_back(*process.executable);
  }
  return paths;
}

}  // namespace norvel::apps
