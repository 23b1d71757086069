// Removing an installed application: the engine's own check and removal (desktop entries,
// AppImages and bundles go to the Recycle Bin), the hand-over to the package manager, and the
// flow around a registered application's own uninstaller (started through the system shell),
// after which its chosen leftovers go.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apps/records.h"
#include "env.h"
#include "events.h"
#include "result.h"

namespace norvel::apps {

// Looks the application up afresh and answers: "refused" ("not_found", "system_app", "self",
// "running", "not_removable", "leftover_not_allowed", checked in that order), "use_system_uninstaller"
// with the registered command for a registry application, "use_package_manager" with its command
// for a Flatpak or a system desktop entry; otherwise moves the application's `path` (and a desktop
// entry's file) and then the chosen leftovers to the Recycle Bin: "removed". Never fails.
UninstallReport uninstall(const Env& env, const UninstallRequest& request, EventSink& on_event);

// Moves to the Recycle Bin each of the application's listed leftovers whose path is one of
// `chosen` (exact text), in listed order, once each, adding to `removed` / `moved_bytes` or to
// `failures`, with "item_removed" / "item_failed" events of the rule "apps". A chosen text that is
// no listed leftover, and a listed one that the guard now protects or that has become a link, is
// neither moved nor reported.
void remove_leftovers(const Env& env, const AppInfo& app, const std::vector<std::string>& chosen,
                      UninstallReport& report, EventSink& on_event);

// One path to move and the bytes it takes.
struct TrashTarget {
  std::string path;
  std::uint64_t bytes = 0;
};
// Moves each target in order; a failure is recorded and the next target still goes.
void trash_targets(const Env& env, const std::vector<TrashTarget>& targets, UninstallReport& report,
                   EventSink& on_event);

// Starts one registered uninstall command line and waits until the started program ends. Its
// error text is "cancelled" when the user declined the elevation prompt.
using Uninstaller = std::function<Result<void>(const std::string& command_line)>;

// The uninstaller the commands use: starts a registered uninstall command line ("open", so an
// uninstaller that needs administrator rights goes through the system shell and shows the
// elevation prompt) and waits until the started program and every process it started have ended
// (an uninstaller that hands over to a copy of itself ends at once); success without waiting when
// the shell hands the command to a running program. Errors: "cancelled" when the user declined the prompt, else the system's
// text. An unquoted line without ".exe" whose first blank falls inside a path (the text before it
// names no file) is refused: it cannot be split into program and arguments safely. Blocks; pool
// threads only.
Result<void> run_uninstaller(const std::string& line);

// The whole removal behind the `uninstall_app` command. A registry application (as a fresh
// listing gives it) that is not running, has a command and is removable gets its uninstaller
// started through `run_uninstaller`; then it is looked up at once and every 2 s (platform::clock)
// until it is gone ("removed", then its chosen leftovers of that same listing go, each measured
// again as it goes) or the first lookup that ends more than 45 s after the uninstaller ended
// ("use_system_uninstaller", "still_installed"). `freed_bytes` is what left the install folder
// while the uninstaller ran (measured before the start and once the entry is gone), or the listed
// size of an entry that names no folder on the disk; moved leftovers count in `moved_bytes` only. Refusals: "running", "no_uninstaller", "not_removable" (a quiet uninstall
// string alone is never run), "cancelled", "uninstaller_failed". Any other id goes to uninstall().
// Blocks for as long as the uninstaller runs; a job thread.
UninstallReport uninstall_app(const Env& env, const UninstallRequest& request, const Uninstaller& run_uninstaller);

}  // namespace norvel::apps
