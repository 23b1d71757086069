// Uninstall check, leftover removal, starting a registered uninstaller and the flow around it.
#include "apps/uninstall.h"

#include <algorithm>
#include <chrono>

#include "apps/inventory.h"
#include "apps/inventory_windows.h"
#include "apps/leftovers.h"
#include "command_line.h"
#include "folders.h"
#include "guard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "recycle_bin.h"
#include "size.h"
#include "text.h"

namespace norvel::apps {
namespace {

// Removes an application by one of two routes. uninstall_app takes registry applications through
// their registered uninstaller and then polls the inventory until the entry is gone; everything
// else goes to uninstall, which runs its checks and either names the command to use or moves the
// files to the Recycle Bin. Both routes finish with remove_leftovers, which filters the chosen
// paths and passes them to trash_targets, where the moves are made. One UninstallReport travels
// along the whole path and collects status, reason, sizes and failures.
EventSink dropping() {
  return [](Event) {};
}

// An application without a bundle id is never taken for this program itself.
bool is_self(const AppInfo& app) { return app.bundle_id && folders::is_norvel_bundle_id(*app.bundle_id); }

// The install folder of a registry entry as a folder on the disk to measure: none when the entry
// names no folder, when the folder has fewer than three components (a drive's root and a folder
// directly on it hold far more than one program), or when it is no folder (or a link) now.
std::optional<std::filesystem::path> measurable_install_folder(const Env& env, const AppInfo& app) {
  if (app.path.empty() || app.path == app.id) return std::nullopt;
  const std::string folder = expand_leading_variable(env, app.path);
  if (windows::component_count(folder) < 3) return std::nullopt;
  const std::filesystem::path path = text_path(folder);
  auto info = platform::os().file_info(path);
  if (!info || info->is_link || info->kind != platform::FileKind::directory) return std::nullopt;
  return path;
}

}  // namespace

void trash_targets(const Env& env, const std::vector<TrashTarget>& targets, UninstallReport& report,
                   EventSink& on_event) {
  for (const auto& target : targets) {
    Result<void> moved = to_trash(env, text_path(target.path));
    if (moved) {
      // The size comes from the target, taken before the move, because the path can no longer be
      // measured once it has gone.
      report.moved_bytes += target.bytes;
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
  // Walks the application's own list and uses chosen only as a filter, so a path from the request
  // can never widen what is moved, and a path chosen twice still goes once.
  for (const auto& leftover : app.leftovers) {
    if (std::find(chosen.begin(), chosen.end(), leftover.path) == chosen.end()) continue;
    const std::filesystem::path path = text_path(leftover.path);
    if (is_protected(path, env)) continue;
    auto info = platform::os().file_info(path);
    // Only a confirmed link is skipped. If file_info fails, the path stays a target and the
    // outcome of to_trash is what gets reported.
    if (info && info->is_link) continue;
    // Measured again: an uninstaller that ran since the listing may have taken part of it.
    targets.push_back({leftover.path, measure(path).bytes});
  }
  trash_targets(env, targets, report, on_event);
}

UninstallReport uninstall(const Env& env, const UninstallRequest& request, EventSink& on_event) {
  UninstallReport report;
  report.app = request.app;
  std::optional<AppInfo> app = app_by_id(env, request.app);
  if (!app) {
    // Refusals in this function set only reason and leave status at the value a new
    // UninstallReport has, so that default has to mean refused.
    report.reason = "not_found";
    return report;
  }
  // The source is judged before the checks below, so a registry or Flatpak application gets its
  // command even while it is running.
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
  // All requested leftovers are checked before the first move, so one unlisted path refuses the
  // whole request while everything is still in place.
  for (const auto& path : request.leftovers) {
    bool listed = std::any_of(app->leftovers.begin(), app->leftovers.end(),
                              [&](const Leftover& leftover) { return leftover.path == path; });
    if (!listed) {
      report.reason = "leftover_not_allowed";
      return report;
    }
  }
  // Set before the moves and not changed by them: when a move fails, the status is still removed
  // and only failures tells of it.
  report.status = UninstallStatus::removed;
  std::vector<TrashTarget> targets{{app->path, app->bytes}};
  // For a desktop entry, id can be a second file next to the program in path. It is added with 0
  // bytes, and only when the two differ, since moving the same path twice would report a failure
  // for the second attempt.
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
  // The command filled in above stays in the report on a refusal, so the caller still has it.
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
  // What the uninstaller frees is what leaves the install folder; an entry that names no folder
  // on the disk has only its recorded size to go by.
  const std::optional<std::filesystem::path> folder = measurable_install_folder(env, *app);
  const std::uint64_t before = folder ? measure(*folder).bytes : app->bytes;
  Result<void> ran = run_uninstaller(*app->uninstall_command);
  // The text "cancelled" is a contract with run_uninstaller, which returns exactly this word when
  // the prompt is declined; any other error becomes uninstaller_failed.
  if (!ran) return refuse(ran.error() == "cancelled" ? "cancelled" : "uninstaller_failed");

  platform::Clock& clock = platform::clock();
  // Taken after run_uninstaller has returned, so the time spent in the uninstaller does not count
  // towards the 45 seconds.
  const auto deadline = clock.now() + std::chrono::seconds(45);
  for (;;) {
    // The lookup comes before the deadline test, so there is at least one, and an entry found gone
    // by a late lookup still counts as removed.
    if (!app_by_id(env, request.app)) {
      report.status = UninstallStatus::removed;
      const std::uint64_t after = folder ? measure(*folder).bytes : 0;
      // With 500 MB before and 20 MB after, 480 MB were freed. Without a measurable folder, after
      // is 0 and the listed size is the result. The comparison keeps the unsigned subtraction from
      // wrapping when the folder has grown.
      report.freed_bytes = before > after ? before - after : 0;
      // Uses the record taken before the uninstaller ran: the entry is gone now, and its list of
      // leftovers could not be looked up again.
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

Result<void> run_uninstaller(const std::string& line) {
  std::string_view text = trim_ascii(line);
  // Only an unquoted line without ".exe" is ambiguous. For C:\Program Files\App\remove.bat the
  // text before the first blank is C:\Program, a path that names no program, so the line is
  // refused. A bare command such as "msiexec /x" has no path character before the blank and
  // passes.
  if (!text.empty() && text.front() != '"' && ascii_lower(text).find(".exe") == std::string::npos) {
    auto space = text.find(' ');
    if (space != std::string_view::npos) {
      std::string_view first = text.substr(0, space);
      bool is_path = first.find_first_of("\\/:") != std::string_view::npos;
      const auto program = text_path(first);
      auto own = platform::os().file_info(program);
      // A plain directory does not count as a program, so an existing folder C:\Program would not
      // make the split above acceptable. If file_info fails, existence alone decides.
      bool is_program = platform::os().exists(program) && (!own || own->kind != platform::FileKind::directory || own->is_link);
      if (is_path && !is_program) {
        return make_error("La orden de desinstalación no dice dónde acaba el programa.");
      }
    }
  }
  auto [program, arguments] = split_command(text);
  auto ran = platform::os().shell_execute_and_wait("open", program, arguments);
  if (!ran) {
    if (ran.error().kind == platform::ErrorKind::cancelled) return make_error("cancelled");
    return platform::to_result(ran.error());
  }
  return success();
}

}  // namespace norvel::apps
