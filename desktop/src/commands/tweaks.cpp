// Tweak and restore-point commands: each job builds a fresh tweak engine for its environment, makes
// one engine call and replies with the engine's record.
#include "commands/commands.h"
#include "tweaks/engine.h"

namespace norvel::commands {

Reply restore_point_enable(JobContext&) { return make_error(kNotAvailable); }
Reply restore_point_create(const RestorePointCreateArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply restore_points(JobContext&) { return make_error(kNotAvailable); }
Reply tweak_journal(JobContext&) { return make_error(kNotAvailable); }
Reply tweak_undo(const TweakIdsArgs& args, JobContext& job) {
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  return json::Value(engine.undo(args.ids, job.on_event));
}
Reply tweak_apply(const TweakApplyArgs& args, JobContext& job) {
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  return json::Value(engine.apply(args.ids, args.restore_point, job.on_event));
}
Reply tweaks_status(JobContext& job) {
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  return json::Value(engine.status());
}

}  // namespace norvel::commands
