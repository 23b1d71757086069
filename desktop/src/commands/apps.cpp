// Installed-app commands: the inventory, uninstalling an app with its leftovers and closing its
// processes. Until the inventory lands each replies the explicit "not available yet" error.
#include "commands/commands.h"

namespace norvel::commands {

Reply close_app_by_id(const CloseAppByIdArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply uninstall_app(const UninstallAppArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply apps(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
