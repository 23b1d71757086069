// Uninstall check, leftover removal, the registered-uninstaller flow and closing an app.
#include "apps/uninstall.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "apps/inventory.h"
#include "apps/windows.h"
#include "guard.h"
#include "paths.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "recycle_bin.h"
#include "text.h"

namespace norvel::apps {
namespace {

EventSink dropping() {
  return [](Event) {};
}

bool is_self(const AppInfo& app) {
  return app.bundle_id && (*app.bundle_id == "app.norvel.desktop" || *app.bundle_id == "app.norvel.mac");
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void trash_targets(const Env& env, const std::vector<TrashTarget>& targets, UninstallReport& report,
                   EventSink& on_event) {
  for (const auto& target : targets) {
    Result<void> moved = to_trash(text_path(target.path));
    if (moved) {
      report.freed_bytes += target.bytes;
      on_event(ItemRemoved{"apps", target.path, target.bytes});
      report.removed.push_back(target.path);
    } else {
      on_event(ItemFailed{"apps", target.path, moved.error()});
      report.failures.push_back(Failure{target.path, moved.error()});
    }
  }
}

void remove_leftovers(const Env& env, const AppInfo& app, const std::vector<std::string>& chosen,
                      UninstallReport& report, EventSink& on_event) {
  std::vector<TrashTarget> targets;
  for (const auto& leftover : app.leftovers) {
    if (std::find(chosen.begin(), chosen.end(), leftover.path) == chosen.end()) continue;
    const std::filesystem::path path = text_path(leftover.path);
    if (is_protected(path, env)) continue;
    auto info = platform::os().file_info(path);
    if (info && info->is_link) continue;
    targets.push_back({leftover.path, leftover.bytes});
  }
  trash_targets(env, targets, report, on_event);
}

UninstallReport uninstall(const Env& env, const UninstallRequest& request, EventSink& on_event) {
  UninstallReport report;
  report.app = request.app;
  std::optional<AppInfo> app = app_by_id(env, request.app);
  if (!app) {
    report.reason = "not_found";
    return report;
  }
  switch (app->source) {
    case AppSource::registry:
      report.status = UninstallStatus::use_system_uninstaller;
      report.command = app->uninstall_command;
      return report;
    case AppSource::flatpak:
      report.status = UninstallStatus::use_package_manager;
      report.command = app->uninstall_command;
      return report;
    case AppSource::desktop:
      if (app->is_system) {
        report.status = UninstallStatus::use_package_manager;
        report.command = app->uninstall_command;
        return report;
      }
      break;
    case AppSource::bundle:
      if (app->is_system) {
        report.reason = "system_app";
        return report;
      }
      break;
  }
  if (is_self(*app)) {
    report.reason = "self";
    return report;
  }
  if (app->is_running) {
    report.reason = "running";
    return report;
  }
  if (!app->removable) {
    report.reason = "not_removable";
    return report;
  }
  for (const auto& path : request.leftovers) {
    bool listed = std::any_of(app->leftovers.begin(), app->leftovers.end(),
                              [&](const Leftover& leftover) { return leftover.path == path; });
    if (!listed) {
      report.reason = "leftover_not_allowed";
      return report;
    }
  }
  report.status = UninstallStatus::removed;
  std::vector<TrashTarget> targets{{app->path, app->bytes}};
  if (app->source == AppSource::desktop && app->id != app->path) targets.push_back({app->id, 0});
  trash_targets(env, targets, report, on_event);
  remove_leftovers(env, *app, request.leftovers, report, on_event);
  return report;
}

UninstallReport uninstall_app(const Env& env, const UninstallRequest& request, const Uninstaller& run_uninstaller) {
  EventSink ignore = dropping();
  std::optional<AppInfo> app = app_by_id(env, request.app);
  if (!app || app->source != AppSource::registry) return uninstall(env, request, ignore);

  UninstallReport report;
  report.app = request.app;
  report.status = UninstallStatus::use_system_uninstaller;
  report.command = app->uninstall_command;
  auto refuse = [&](const char* reason) {
    report.status = UninstallStatus::refused;
    report.reason = reason;
    return report;
  };
  if (app->is_running) return refuse("running");
  if (!app->uninstall_command) return refuse("no_uninstaller");
  // An entry with a quiet uninstall string only is not removable: running that string would
  // remove it silently, without the uninstaller's own questions.
  if (!app->removable) return refuse("not_removable");
  Result<void> ran = run_uninstaller(*app->uninstall_command);
  if (!ran) return refuse(ran.error() == "cancelled" ? "cancelled" : "uninstaller_failed");

  platform::Clock& clock = platform::clock();
  const auto deadline = clock.now() + std::chrono::seconds(45);
  for (;;) {
    if (!app_by_id(env, request.app)) {
      report.status = UninstallStatus::removed;
      report.freed_bytes = app->bytes;
      remove_leftovers(env, *app, request.leftovers, report, ignore);
      return report;
    }
    if (clock.now() > deadline) {
      report.reason = "still_installed";
      return report;
    }
    clock.sleep_for(std::chrono::seconds(2));
  }
}

std::string process_name_key(std::string_view name) {
  while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  while (name.size() >= 4 && ascii_lower(name.substr(name.size() - 4)) == ".exe") name.remove_suffix(4);
  return lower_case(name);
}

Result<std::uint64_t> close_app_by_id(const Env& env, const std::string& id) {
  std::optional<AppInfo> app = app_by_id(env, id);
  if (!app) return make_error("Esa app ya no está instalada.");
  const std::string& folder = app->path;
  if (windows::component_count(folder) < 3) return std::uint64_t{0};
  auto info = platform::os().file_info(text_path(folder));
  if (!info) return std::uint64_t{0};
  const bool is_folder = info->kind == platform::FileKind::directory;

  std::map<std::string, std::vector<std::uint32_t>> by_name;  // name key -> pids, names ascending
  std::set<std::uint32_t> collected;
  for (const auto& process : platform::os().processes()) {
    if (!process.alive || !process.executable) continue;
    const std::string exe = path_text(*process.executable);
    bool belongs = paths::same(exe, folder) || (is_folder && paths::starts_with(exe, folder));
    if (!belongs) continue;
    collected.insert(process.pid);
    by_name[process_name_key(process.name)].push_back(process.pid);
  }
  if (collected.empty()) return std::uint64_t{0};

  for (const auto& [name, pids] : by_name) {
    std::vector<std::string> argv;
    if (env.platform == Platform::windows) {
      argv = {"taskkill"};
      for (auto pid : pids) {
        argv.push_back("/PID");
        argv.push_back(std::to_string(pid));
      }
    } else {
      argv = {"kill", "-TERM", "--"};
      for (auto pid : pids) argv.push_back(std::to_string(pid));
    }
    (void)platform::os().run_tool(argv);
  }

  platform::Clock& clock = platform::clock();
  std::size_t ended = 0;
  for (int check = 0; check < 20; ++check) {
    clock.sleep_for(std::chrono::milliseconds(250));
    std::size_t alive = 0;
    for (const auto& process : platform::os().processes()) {
      if (process.alive && collected.count(process.pid)) ++alive;
    }
    ended = collected.size() - alive;
    if (ended == collected.size()) break;
  }
  return static_cast<std::uint64_t>(ended);
}

}  // namespace norvel::apps
