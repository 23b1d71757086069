// The cleanup commands: the built-in rules that apply to Windows, the scan and the clean, and
// closing an application that a rule names.
#include "apps/close.h"
#include "cleanup/clean.h"
#include "commands/commands.h"
#include "cleanup/rules.h"
#include "cleanup/scan.h"

namespace norvel::commands {

Reply list_rules() { return json::Value(rules::with_windows_targets(rules::builtin())); }

Reply scan(const ScanArgs& args, JobContext& job) {
  std::vector<rules::Rule> catalogue = rules::builtin();
  scan::ScanOptions options;
  options.only = args.rule_ids;
  options.max_items = 200;
  return json::Value(scan::scan_cancellable(job.env, catalogue, options, *job.flag, job.on_event));
}

Reply clean(const clean::CleanRequest& request, JobContext& job) {
  std::vector<rules::Rule> catalogue = rules::builtin();
  return json::Value(clean::clean_cancellable(job.env, catalogue, request, *job.flag, job.on_event));
}

Reply close_app(const CloseAppArgs& args, JobContext&) {
  std::vector<std::string> names;
  for (const auto& rule : rules::builtin()) names.insert(names.end(), rule.requires_closed.begin(), rule.requires_closed.end());
  Result<std::uint64_t> closed = apps::close_app(args.name, names);
  if (!closed) return Error{closed.error()};
  return json::Value(*closed);
}

}  // namespace norvel::commands
