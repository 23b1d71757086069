// Tweak and restore-point commands. The change journal and restore points answer from the
// settings-access layer; the tweak commands build a fresh tweak engine for their environment (the
// status and apply with the run's machine profile, job.shared.machine), make one engine call and
// reply with the engine's record.
#include "commands/commands.h"
#include "settings/access.h"
#include "settings/journal.h"
#include "shared.h"
#include "tweaks/engine.h"

namespace norvel::commands {
namespace {

// The engine of the job's environment, checking requirements against the run's one machine profile.
tweaks::Tweaks engine_with_profile(JobContext& job) {
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  engine.set_machine(job.shared.machine.get(job.env));
  return engine;
}

}  // namespace

Reply restore_point_enable(JobContext& job) {
  return json::Value(settings::RealSystem(job.env.platform).enable_restore_points());
}
Reply restore_point_create(const RestorePointCreateArgs& args, JobContext& job) {
  return json::Value(settings::RealSystem(job.env.platform).create_restore_point(args.description));
}
Reply restore_points(JobContext& job) { return json::Value(settings::RealSystem(job.env.platform).restore_points()); }
Reply tweak_journal(JobContext& job) {
  return settings::journal::into_json(settings::journal::Journal::load(settings::journal::path(job.env)));
}
Reply tweak_undo(const TweakIdsArgs& args, JobContext& job) {
  tweaks::Tweaks engine = tweaks::Tweaks::for_env(job.env);
  return json::Value(engine.undo(args.ids, job.on_event));
}
Reply tweak_apply(const TweakApplyArgs& args, JobContext& job) {
  tweaks::Tweaks engine = engine_with_profile(job);
  return json::Value(engine.apply(args.ids, args.restore_point, job.on_event));
}
Reply tweaks_status(JobContext& job) {
  tweaks::Tweaks engine = engine_with_profile(job);
  return json::Value(engine.status());
}

}  // namespace norvel::commands
