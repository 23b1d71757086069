// Tweak and restore-point commands. Until the tweak engine lands each replies the explicit
// "not available yet" error.
#include "commands/commands.h"

namespace norvel::commands {

Reply restore_point_enable(JobContext&) { return make_error(kNotAvailable); }
Reply restore_point_create(const RestorePointCreateArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply restore_points(JobContext&) { return make_error(kNotAvailable); }
Reply tweak_journal(JobContext&) { return make_error(kNotAvailable); }
Reply tweak_undo(const TweakIdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply tweak_apply(const TweakApplyArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply tweaks_status(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
