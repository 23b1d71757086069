// The cleanup commands: the built-in rules that apply to this system, the scan and the clean, and
// closing an application that a rule names.
#include "apps/close.h"
#include "cleanup/clean.h"
#include "commands/commands.h"
#include "cleanup/rules.h"
#include "cleanup/scan.h"
#include "history.h"

namespace norvel::commands {

// Runs the cleanup engine for the page and turns its results into JSON. Each command takes the
// rules afresh from cleanup::builtin(). The scan and the clean hand the job's flag and event sink
// to the engine, and the clean passes its report through record_clean, which writes the history
// before the reply goes out.
Reply list_rules() { return json::Value(cleanup::with_targets(cleanup::builtin(), platform::kSystem)); }

Reply scan(const ScanArgs& args, JobContext& job) {
  std::vector<cleanup::Rule> catalogue = cleanup::builtin();
  cleanup::ScanOptions options;
  options.only = args.rule_ids;
  return json::Value(cleanup::scan_cancellable(job.env, catalogue, options, *job.flag, job.on_event));
}

Reply clean(const cleanup::CleanRequest& request, JobContext& job) {
  std::vector<cleanup::Rule> catalogue = cleanup::builtin();
  return record_clean(request.rule_ids, cleanup::clean_cancellable(job.env, catalogue, request, *job.flag, job.on_event));
}

json::Value record_clean(const std::vector<std::string>& rule_ids, const cleanup::CleanReport& report) {
  json::Value reply(report);
  // Set before the early return, so that the reply has this key in every case.
  reply["history_error"] = nullptr;
  if (report.freed_bytes == 0 && report.moved_bytes == 0 && report.removed == 0) return reply;
  auto recorded = history::history_record(report.freed_bytes, report.removed, rule_ids, report.moved_bytes);
  // The clean has already happened, so a failed append is reported beside its numbers and does not
  // fail the command.
  if (!recorded) reply["history_error"] = recorded.error();
  return reply;
}

Reply close_app(const CloseAppArgs& args, JobContext&) {
  return reply_of(apps::close_app(args.name, cleanup::closable_apps(cleanup::builtin())));
}

}  // namespace norvel::commands
