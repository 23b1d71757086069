// Preinstalled-app and startup-item commands. Each body builds nothing beyond its job's snapshot,
// calls one engine operation and replies with its report.
#include "apps/startup.h"
#include "commands/commands.h"

namespace norvel::commands {

Reply preinstalled_restore(const IdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply preinstalled_remove(const IdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply preinstalled_report(JobContext&) { return make_error(kNotAvailable); }
Reply startup_toggle(const StartupToggleArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply startup_remove(const StartupRemoveArgs& args, JobContext& job) {
  return json::Value(startup::startup_remove(job.env, args.id));
}

Reply startup(JobContext& job) { return json::Value(startup::startup(job.env)); }

}  // namespace norvel::commands
