// Disk analysis commands: large files, duplicates, the space map and moving chosen files to the
// Recycle Bin. Each body receives its decoded arguments and the job's context; large_files and
// duplicates share the flag "clutter" (job.flag), lens has "spacemap".
#include "commands/commands.h"
#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "disk/trash.h"
#include "dispatcher.h"
#include "forward.h"
#include "text.h"

namespace norvel::commands {
namespace {

// A failure of the walk itself ("walk thread panicked: ...") fails the job as a panic does:
// "task N panicked with message ...".
template <class Report>
Reply reply_or_panic(Result<Report> report, const JobContext& job) {
  if (!report) return Error{panic_text(job.task, &report.error())};
  return json::Value(*report);
}

}  // namespace

Reply large_files(const LargeFilesArgs& args, JobContext& job) {
  disk::LargeFilesOptions options;
  options.min_bytes = disk::megabytes_to_bytes(args.min_mb);
  return reply_or_panic(disk::large_files_cancellable(job.env, options, *job.flag, job.on_event), job);
}

Reply duplicates(const DuplicatesArgs& args, JobContext& job) {
  disk::DupesOptions options;
  options.min_bytes = disk::kilobytes_to_bytes(args.min_kb);
  return reply_or_panic(disk::duplicates_cancellable(job.env, options, *job.flag, job.on_event), job);
}

Reply lens(const LensArgs& args, JobContext& job) {
  disk::LensOptions options;
  if (args.path) {
    // The argument reader refused a path that names none.
    if (Result<std::filesystem::path> root = path_of(*args.path)) options.root = *root;
  }
  options.depth = args.depth;
  options.top = args.top;
  Result<disk::LensReport> report = disk::lens_cancellable(job.env, options, *job.flag, job.on_event);
  // A root that is no folder is the command's own failure, in the user's words.
  if (!report && std::string_view(report.error()).starts_with(disk::kNotAFolder)) return Error{report.error()};
  return reply_or_panic(std::move(report), job);
}

Reply trash_files(const SentPathsArgs& args, JobContext& job) {
  EventSink ignore = ignore_events();
  return json::Value(disk::trash_files(job.env, args.paths, ignore));
}

}  // namespace norvel::commands
