// Machine profile, system health and live monitor commands. machine_info answers from the profile
// detected once per run (job.shared.machine) and system_live samples the shared sampler
// (job.shared.sampler); system_info probes afresh on each call with the job's fresh environment.
#include "commands/commands.h"
#include "machine/machine.h"
#include "shared.h"
#include "machine/system.h"

namespace norvel::commands {

Reply machine_info(JobContext& job) { return json::Value(job.shared.machine.get(job.env)); }

Reply system_info(const SystemInfoArgs& args, JobContext& job) {
  return json::Value(machine::system_report(job.env, args.junk_bytes));
}

Reply system_live(JobContext& job) { return reply_of(job.shared.sampler.sample()); }

}  // namespace norvel::commands
