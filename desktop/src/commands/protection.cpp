// The protection check, cloud-file and maintenance commands. Until their modules land each replies
// the explicit "not available yet" error.
#include "commands/commands.h"

namespace norvel::commands {

Reply cloud_free(const PathsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply cloud_scan(JobContext&) { return make_error(kNotAvailable); }
Reply protection_check(JobContext&) { return make_error(kNotAvailable); }
Reply maintenance_run(const IdsArgs&, JobContext&) { return make_error(kNotAvailable); }
Reply maintenance_probe(JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
