// Startup-item commands. Each body builds nothing beyond its job's snapshot, calls one engine
// operation and replies with its report.
#include "apps/startup.h"
#include "commands/commands.h"

namespace norvel::commands {

Reply startup_toggle(const StartupToggleArgs& args, JobContext& job) {
  return json::Value(apps::startup_toggle(job.env, args.id, args.enabled));
}

Reply startup_remove(const StartupRemoveArgs& args, JobContext& job) {
  return json::Value(apps::startup_remove(job.env, args.id));
}

Reply startup(JobContext& job) { return json::Value(apps::startup(job.env)); }

}  // namespace norvel::commands
