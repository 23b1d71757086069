// Installed-app commands: the inventory, uninstalling an app with its leftovers (a registered app
// through its own uninstaller) and closing its processes.
#include <stdexcept>

#include "apps/close.h"
#include "apps/inventory.h"
#include "apps/uninstall.h"
#include "commands/commands.h"

namespace norvel::commands {

Reply close_app_by_id(const CloseAppByIdArgs& args, JobContext& job) {
  return reply_of(apps::close_app_by_id(job.env, args.id));
}

Reply uninstall_app(const UninstallAppArgs& args, JobContext& job) {
  apps::UninstallRequest request{args.app, args.leftovers};
  return json::Value(apps::uninstall_app(job.env, request, apps::run_uninstaller));
}

Reply apps(JobContext& job) {
  Result<apps::AppsReport> report = apps::apps_cancellable(job.env, *job.flag, job.on_event);
  // A failure of the listing's worker ("walk thread panicked: ...") is the job's panic.
  if (!report) throw std::runtime_error(report.error());
  return json::Value(*report);
}

}  // namespace norvel::commands
