// Disk analysis commands: large files, duplicates, the space map and moving chosen files to the
// Recycle Bin. Each body receives its decoded arguments and the job's context; large_files and
// duplicates share the flag "clutter" (job.flag), lens has "spacemap".
#include "commands.h"

namespace norvel::commands {

Reply large_files(const LargeFilesArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply duplicates(const DuplicatesArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply lens(const LensArgs&, JobContext&) { return make_error(kNotAvailable); }

Reply trash_files(const PathsArgs&, JobContext&) { return make_error(kNotAvailable); }

}  // namespace norvel::commands
