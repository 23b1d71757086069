// Commands of the subsystems that have not landed yet: tweaks and restore points, apps and startup
// items, games and game mode, protection, cloud files and maintenance. Each replies the explicit
// "not available yet" error until its subsystem replaces it.
#include "commands.h"

namespace norvel::commands {
namespace {
Reply not_available() { return make_error(kNotAvailable); }
}  // namespace

Reply restore_point_enable(JobContext&) { return not_available(); }
Reply restore_point_create(const RestorePointCreateArgs&, JobContext&) { return not_available(); }
Reply restore_points(JobContext&) { return not_available(); }
Reply tweak_journal(JobContext&) { return not_available(); }
Reply tweak_undo(const TweakIdsArgs&, JobContext&) { return not_available(); }
Reply tweak_apply(const TweakApplyArgs&, JobContext&) { return not_available(); }
Reply tweaks_status(JobContext&) { return not_available(); }

Reply close_app_by_id(const CloseAppByIdArgs&, JobContext&) { return not_available(); }
Reply preinstalled_restore(const IdsArgs&, JobContext&) { return not_available(); }
Reply preinstalled_remove(const IdsArgs&, JobContext&) { return not_available(); }
Reply preinstalled_report(JobContext&) { return not_available(); }
Reply startup_toggle(const StartupToggleArgs&, JobContext&) { return not_available(); }
Reply startup_remove(const StartupRemoveArgs&, JobContext&) { return not_available(); }
Reply startup(JobContext&) { return not_available(); }
Reply uninstall_app(const UninstallAppArgs&, JobContext&) { return not_available(); }
Reply apps(JobContext&) { return not_available(); }

Reply game_network(const GameNetworkArgs&, JobContext&) { return not_available(); }
Reply game_mode_settings(bool, bool, bool) { return not_available(); }
Reply game_mode_stop(JobContext&) { return not_available(); }
Reply game_mode_start(const GameModeStartArgs&, JobContext&) { return not_available(); }
Reply games_report(JobContext&) { return not_available(); }

Reply cloud_free(const PathsArgs&, JobContext&) { return not_available(); }
Reply cloud_scan(JobContext&) { return not_available(); }
Reply protection_check(JobContext&) { return not_available(); }
Reply maintenance_run(const IdsArgs&, JobContext&) { return not_available(); }
Reply maintenance_probe(JobContext&) { return not_available(); }

}  // namespace norvel::commands
