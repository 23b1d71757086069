// Preinstalled-app and startup-item commands. Until their modules land each replies the explicit
// "not available yet" error.
#include "commands/commands.h"

namespace norvel::commands {

Reply preinstalled_restore(const IdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply preinstalled_remove(const IdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply preinstalled_report(JobContext&) { return make_error(kNotAvailable); }
Reply startup_toggle(const StartupToggleArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply startup_remove(const StartupRemoveArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply startup(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
