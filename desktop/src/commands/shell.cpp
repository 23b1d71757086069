// The light commands' bodies: cancelling a job, restarting elevated, the settings, the main window,
// revealing a file, opening a system settings page, the game-mode choices and the activity record.
#include "commands/shell.h"

#include <cstdint>
#include <string>
#include <vector>

#include "history.h"
#include "preferences.h"
#include "shared.h"
#include "system_actions.h"

namespace norvel::light {

// Answers the light commands in one pattern: read the arguments, stop if the reader has failed,
// then make the call and turn its result into an Outcome. The empty Outcome returned after a
// failed read carries no reason; that stays in the ArgReader. The shell pointer in the context can
// be null, so each use is guarded.
Outcome cancel(ArgReader& args, LightContext& context) {
  auto task = args.optional<std::string>("task");
  if (args.failed()) return {};
  // Without a task the flag "cleanup" is raised, the one that scan and clean share. The flag only
  // asks: the reply does not wait for the job to stop.
  context.shared.jobs.flag(task.value_or("cleanup"))->store(true);
  return Outcome::reply(nullptr);
}

Outcome relaunch_elevated(ArgReader&, LightContext& context) {
  Result<void> relaunched = system_actions::relaunch_elevated();
  // This instance exits only once the relaunch has succeeded; otherwise the user would be left
  // with no running program.
  if (relaunched && context.shell) context.shell->exit(0);
  return outcome_of(std::move(relaunched));
}

Outcome set_settings(ArgReader& args, LightContext& context) {
  auto wanted = args.required<preferences::Settings>("settings");
  if (args.failed()) return {};
  // Saving comes first, so an error from the tray below leaves the new settings already stored.
  if (auto saved = preferences::save(wanted); !saved) return Outcome::error(saved.error());
  if (context.shell) {
    if (auto shown = context.shell->set_tray_visible(wanted.tray); !shown) return Outcome::error(shown.error());
  }
  return Outcome::reply(json::Value(wanted));
}

Outcome open_main(ArgReader& args, LightContext& context) {
  bool scan = args.required<bool>("scan");
  if (args.failed()) return {};
  if (context.shell) context.shell->show_main(scan);
  return Outcome::reply(nullptr);
}

Outcome reveal_path(ArgReader& args, LightContext&) {
  auto path = args.path("path");
  if (args.failed()) return {};
  return outcome_of(system_actions::reveal(path));
}

Outcome open_settings(ArgReader& args, LightContext&) {
  auto uri = args.required<std::string>("uri");
  if (args.failed()) return {};
  return outcome_of(system_actions::open_settings(uri));
}

Outcome game_mode_settings(ArgReader& args, LightContext&) {
  bool automatic = args.required<bool>("auto");
  bool power = args.required<bool>("power");
  // All three are read before the check; after a first fault the later reads return false
  // untouched.
  bool priority = args.required<bool>("priority");
  if (args.failed()) return {};
  return outcome_of(commands::game_mode_settings(automatic, power, priority));
}

Outcome history_record(ArgReader& args, LightContext&) {
  auto freed = args.required<std::uint64_t>("freedBytes");
  auto removed = args.required<std::uint64_t>("removed");
  auto ids = args.required<std::vector<std::string>>("ids");
  auto moved = args.optional<std::uint64_t>("movedBytes");
  if (args.failed()) return {};
  // A call without "movedBytes" counts as 0 bytes moved.
  return outcome_of(history::history_record(freed, removed, std::move(ids), moved.value_or(0)));
}

}  // namespace norvel::light
