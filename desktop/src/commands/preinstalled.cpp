// Preinstalled-app commands. Each body builds nothing beyond its job's snapshot, calls one engine
// operation and replies with its report.
#include "apps/debloat.h"
#include "commands/commands.h"

namespace norvel::commands {

Reply preinstalled_restore(const IdsArgs& args, JobContext& job) {
  return json::Value(apps::restore(job.env, args.ids));
}

Reply preinstalled_remove(const IdsArgs& args, JobContext& job) { return json::Value(apps::remove(job.env, args.ids)); }

Reply preinstalled_report(JobContext& job) { return reply_of(apps::preinstalled(job.env)); }

}  // namespace norvel::commands
