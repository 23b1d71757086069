// Tweak and restore-point commands. The change journal and restore points answer from the
// settings-access layer; until the tweak engine lands the others reply "not available yet".
#include "commands/commands.h"
#include "tweaks/access.h"
#include "tweaks/journal.h"

namespace norvel::commands {

Reply restore_point_enable(JobContext& job) {
  return json::Value(tweaks::access::RealSystem(job.env.platform).enable_restore_points());
}
Reply restore_point_create(const RestorePointCreateArgs& args, JobContext& job) {
  return json::Value(tweaks::access::RealSystem(job.env.platform).create_restore_point(args.description));
}
Reply restore_points(JobContext& job) { return json::Value(tweaks::access::RealSystem(job.env.platform).restore_points()); }
Reply tweak_journal(JobContext& job) {
  return json::Value(tweaks::journal::Journal::load(tweaks::journal::path(job.env)));
}
Reply tweak_undo(const TweakIdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply tweak_apply(const TweakApplyArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply tweaks_status(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
