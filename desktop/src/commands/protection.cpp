// The protection check, cloud-file and maintenance commands: each calls the protection wing with the
// job's environment.
#include "apps/startup.h"
#include "commands/commands.h"
#include "protection/cloud.h"
#include "protection/maintenance.h"
#include "protection/protection.h"

namespace norvel::commands {

// Connects the page to the protection engine, with the job's environment as the input of each
// call. The cloud scan turns the engine's progress calls into events, and the protection check
// first gathers the startup items that the engine is to judge.
Reply cloud_free(const PathsArgs& args, JobContext& job) {
  return reply_of(protection::cloud::free(job.env, args.paths));
}

Reply cloud_scan(JobContext& job) {
  auto progress = [&job](std::uint64_t seen, const std::string& detail) {
    // No total is known while scanning, so the event carries only the count so far.
    job.on_event(TaskProgress{"cloud", seen, std::nullopt, detail});
  };
  return json::Value(protection::cloud::scan(job.env, *job.flag, progress));
}

Reply protection_check(JobContext& job) {
  std::vector<protection::StartupEntry> entries;
  for (apps::StartupItem& item : apps::startup(job.env).items) {
    // The program is kept apart from the item's full JSON.
    entries.push_back({item.program, json::Value(item)});
  }
  return json::Value(protection::check(job.env, std::move(entries)));
}

Reply maintenance_run(const IdsArgs& args, JobContext& job) {
  return json::Value(protection::maintenance::run_all(job.env, args.ids));
}

Reply maintenance_probe(JobContext& job) { return json::Value(protection::maintenance::probe(job.env)); }

}  // namespace norvel::commands
