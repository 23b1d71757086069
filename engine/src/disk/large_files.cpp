// The large-files finder: walk, age filter, order and cut.
#include "disk/large_files.h"

#include <algorithm>
#include <limits>

#include "elapsed.h"
#include "paths.h"
#include "platform/clock.h"
#include "progress.h"
#include "reply_path.h"
#include "text.h"
#include "size.h"

namespace norvel::disk {

namespace {

}  // namespace

// Finds which files below the home folder take the most space. large_files_cancellable gets the
// candidates and the scanned count from one abandonable walk, then filters, sorts and totals them
// itself, and builds records only for the entries within the limit. The totals are taken after the
// age filter but before the cut, so they also cover matches that the list leaves out. The to_json
// functions write the report and its records as JSON.
void to_json(json::Value& j, const LargeFile& file) {
  j = {{"path", file.path},
       {"path_bytes", file.path_bytes},
       {"name", file.name},
       {"bytes", file.bytes},
       {"modified", file.modified},
       {"accessed", file.accessed},
       {"kind", std::string(kind_name(file.kind))},
       {"is_package", file.is_package}};
}

void to_json(json::Value& j, const LargeFilesReport& report) {
  j = {{"files", report.files},
       {"total_count", report.total_count},
       {"total_bytes", report.total_bytes},
       {"scanned_files", report.scanned_files},
       {"duration_ms", report.duration_ms},
       {"cancelled", report.cancelled}};
}

std::uint64_t megabytes_to_bytes(std::uint64_t megabytes) {
  constexpr std::uint64_t kMega = 1000000;
  // Dividing the maximum tests for overflow without causing it: 18446744073709 still multiplies,
  // one more gives the largest size.
  if (megabytes > std::numeric_limits<std::uint64_t>::max() / kMega) return std::numeric_limits<std::uint64_t>::max();
  return megabytes * kMega;
}

Result<LargeFilesReport> large_files_cancellable(const Env& env, const LargeFilesOptions& options,
                                                 const std::atomic<bool>& cancel, EventSink& sink) {
  auto start = std::chrono::steady_clock::now();
  struct Walked {
    std::vector<Candidate> candidates;
    std::uint64_t scanned = 0;
  };
  // The work owns copies of what it reads: a walk blocked on a share that stopped answering is
  // left behind when the caller cancels.
  auto walked = run_abandonable("large_files", sink, cancel,
                                [env, min_bytes = options.min_bytes](Progress& progress, const std::atomic<bool>& stop) {
                                  Walked result;
                                  result.candidates = walk_candidates(env, {env.home}, min_bytes, true, stop, progress);
                                  result.scanned = progress.done();
                                  return result;
                                });
  if (!walked) return Error{walked.error()};
  // An empty inner value means the walk was left behind on a cancel: there are no results to use,
  // so the reply is an empty report marked cancelled, not an error.
  if (!*walked) {
    LargeFilesReport report;
    report.duration_ms = elapsed_ms(start);
    report.cancelled = true;
    return report;
  }
  std::vector<Candidate>& candidates = (*walked)->candidates;

  if (options.min_age_days != 0) {
    // Compare in whole seconds first: the cutoff may lie before what the clock can represent, and
    // then no time is before it.
    using namespace std::chrono;
    std::int64_t now_secs = duration_cast<seconds>(platform::clock().wall_now().time_since_epoch()).count();
    // Widened before multiplying: the largest 32-bit day count times 86400 is about 3.7e14, too
    // big for 32 bits.
    std::int64_t cutoff_secs = now_secs - static_cast<std::int64_t>(options.min_age_days) * 86400;
    std::int64_t earliest_secs = duration_cast<seconds>(system_clock::time_point::min().time_since_epoch()).count();
    std::optional<system_clock::time_point> cutoff;
    if (cutoff_secs > earliest_secs + 1) cutoff = system_clock::time_point(seconds(cutoff_secs));
    std::erase_if(candidates, [&](const Candidate& candidate) {
      std::optional<TimePoint> latest = candidate.modified;
      // The later time decides: a file modified 400 days ago but opened yesterday is one day old.
      if (candidate.accessed && (!latest || *candidate.accessed > *latest)) latest = candidate.accessed;
      // Drops undated entries too, and one exactly at the cutoff: with 30 days, only a file last
      // used before that instant stays.
      return !latest || !cutoff || !(*latest < *cutoff);
    });
  }

  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    // Without the path tie-break, the walk's order would decide which files of equal size survive
    // the cut.
    return a.path.compare(b.path) < 0;
  });

  LargeFilesReport report;
  report.total_count = candidates.size();
  for (const auto& candidate : candidates) report.total_bytes = saturating_add(report.total_bytes, candidate.bytes);
  report.scanned_files = (*walked)->scanned;
  // The minimum is taken in 64 bits before narrowing, so a huge limit cannot wrap. A limit of 0
  // lists nothing but keeps the totals.
  std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(options.limit, candidates.size()));
  report.files.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const Candidate& candidate = candidates[i];
    report.files.push_back(LargeFile{path_text(candidate.path), path_bytes(candidate.path), final_name(candidate.path), candidate.bytes,
                                     platform::unix_seconds(candidate.modified),
                                     platform::unix_seconds(candidate.accessed), kind_of(candidate.path),
                                     candidate.is_package});
  }
  report.duration_ms = elapsed_ms(start);
  // Read last, so a report with files can also be marked cancelled, and its list may then be
  // partial.
  report.cancelled = cancel.load();
  return report;
}

}  // namespace norvel::disk
