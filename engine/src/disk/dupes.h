// The duplicate finder: files below the home folder with identical content, in groups, largest
// waste first, with the copy to keep first in each group. Narrows candidates by size (from the
// listing), then a partial key (size and at most two 64 KiB blocks, BLAKE3), then the full BLAKE3
// hash of the content. Never changes a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/walk.h"
#include "env.h"
#include "events.h"
#include "json.h"
#include "progress.h"
#include "result.h"

namespace norvel::disk {

struct DupesOptions {
  std::vector<std::filesystem::path> roots;  // empty: the home folder
  std::uint64_t min_bytes = 1;               // 0 counts as 1: empty files never take part
  std::size_t max_groups = 500;
};

struct DupFile {
  std::string path;
  std::optional<std::string> path_bytes;  // reply_path.h: where `path` cannot name the file
  std::string name;
  std::optional<std::uint64_t> modified;
  bool in_downloads = false;
  bool keep = false;
};

struct DupGroup {
  std::uint64_t bytes = 0;
  std::string hash;  // 64 lower-case hexadecimal digits
  std::vector<DupFile> files;
  std::uint64_t wasted = 0;
};

struct DupesReport {
  std::vector<DupGroup> groups;
  std::uint64_t group_count = 0;
  std::uint64_t wasted_bytes = 0;
  std::uint64_t scanned_files = 0;
  std::uint64_t hashed_files = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};

void to_json(json::Value& j, const DupFile& file);
void to_json(json::Value& j, const DupGroup& group);
void to_json(json::Value& j, const DupesReport& report);

// The command's minimum: `kilobytes` × 1024 bytes, saturating at the largest size.
std::uint64_t kilobytes_to_bytes(std::uint64_t kilobytes);

// A key function of the hashing phases: the key of one candidate, or none when its file cannot be
// read (the candidate is then dropped without a report).
using KeyFunction = std::function<std::optional<std::string>(const Candidate&)>;

// Splits one list by a key; keeps the keys shared by two or more files, with their files in list
// order (the keys themselves in no particular order). Adds 1 to the progress count per candidate
// before anything else; once `cancel` is set the remaining candidates are dropped unread.
std::vector<std::pair<std::string, std::vector<Candidate>>> regroup_keyed(std::vector<Candidate> candidates,
                                                                          Progress& progress,
                                                                          const std::atomic<bool>& cancel,
                                                                          const KeyFunction& key);
// The same, keys dropped.
std::vector<std::vector<Candidate>> regroup(std::vector<Candidate> candidates, Progress& progress,
                                            const std::atomic<bool>& cancel, const KeyFunction& key);

// The partial key as 32 raw bytes: BLAKE3 of the recorded size (8 bytes, least significant
// first), the first 64 KiB and, only above 128 KiB, the last 64 KiB. None when the file cannot be
// opened, sought or read.
std::optional<std::string> partial_key(const Candidate& candidate);
// Reads the next bytes of a file into `buffer`: the count read (0 at the end), none on an error.
using ReadFunction = std::function<std::optional<std::size_t>(std::uint8_t* buffer, std::size_t size)>;
// BLAKE3 of the content that `read` gives, as 64 lower-case hexadecimal digits. None on a read
// error; none as soon as more than `listed` bytes have been read (the file grew after it was
// listed, so it is no longer what it was grouped by: the read stops there rather than follow a
// file that keeps growing); none once `cancel` is set, seen before each block of the read.
std::optional<std::string> content_key(const ReadFunction& read, std::uint64_t listed, const std::atomic<bool>& cancel);
// The full key: content_key of the candidate's file and its listed size; none when it cannot be
// opened. The second form stops when `cancel` is set.
std::optional<std::string> full_key(const Candidate& candidate);
std::optional<std::string> full_key_cancellable(const Candidate& candidate, const std::atomic<bool>& cancel);

// The places the keep rule looks at: the Downloads folder, whose copies are kept last, and the
// user's own folders (desktop, documents, music, pictures, videos), whose copies win a tie.
struct KeepPlaces {
  std::filesystem::path downloads;
  std::vector<std::filesystem::path> own;
};
// The environment's: each own folder as the platform names it, else the home folder's
// "Desktop", "Documents", "Music", "Pictures" or "Videos".
KeepPlaces keep_places(const Env& env);

// The name is one that a file manager, a browser or a phone gives a copy: " - copia", " copy" or
// " (N)" at the end of the name or before an extension (" - Copy (2).txt", " copy 3.jpg"
// included), or "Copia de ", "Copia (N) de " or "Copy of " at its start. Letter case is ignored.
bool is_copy_name(std::string_view name);

// Orders one group: oldest first, undated first; equal times put a name that is no copy's
// (is_copy_name) first, then a copy inside one of the own folders, then path order. Puts the copy
// to keep (the first outside Downloads, else the first) in front and builds the records.
DupGroup group(std::string hash, std::vector<Candidate> candidates, const KeepPlaces& places);

// The finder. Sends "progress" events of the task "duplicates" (details "walk", "partial", "full")
// from the calling thread. A cancel is seen between files and within the read of one. Fails only
// when the pipeline itself fails ("walk thread panicked: ...").
Result<DupesReport> duplicates_cancellable(const Env& env, const DupesOptions& options,
                                           const std::atomic<bool>& cancel, EventSink& sink);
// The same with a cancellation flag that nothing sets.
Result<DupesReport> duplicates(const Env& env, const DupesOptions& options, EventSink& sink);

}  // namespace norvel::disk
