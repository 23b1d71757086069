// The protection check, cloud-file and maintenance commands: each builds its environment and
// calls its shell module.
#include "apps/startup.h"
#include "cloud.h"
#include "commands/commands.h"
#include "maintenance.h"
#include "protection.h"

namespace norvel::commands {

Reply cloud_free(const PathsArgs& args, JobContext& job) {
  if (job.env.platform != Platform::windows) {
    return make_error("Liberar copias locales de archivos en la nube solo es posible en Windows.");
  }
  return json::Value(cloud::free(job.env, args.paths));
}

Reply cloud_scan(JobContext& job) {
  auto progress = [&job](std::uint64_t seen, const std::string& detail) {
    job.on_event(TaskProgress{"cloud", seen, std::nullopt, detail});
  };
  return json::Value(cloud::scan(job.env, *job.flag, progress));
}

Reply protection_check(JobContext& job) {
  std::vector<protection::StartupEntry> entries;
  for (apps::StartupItem& item : apps::startup(job.env).items) {
    entries.push_back({item.program, json::Value(item)});
  }
  return json::Value(protection::check(job.env, std::move(entries)));
}

Reply maintenance_run(const IdsArgs& args, JobContext& job) {
  return json::Value(maintenance::run_all(job.env, args.ids));
}

Reply maintenance_probe(JobContext& job) { return json::Value(maintenance::probe(job.env)); }

}  // namespace norvel::commands
