// The file walk behind the large-files finder and the duplicate finder, the folder tests that say
// which folders the walk never enters and which count as one document, file kinds, the large-files
// finder itself, and moving chosen files to the Recycle Bin.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "env.h"
#include "events.h"
#include "progress.h"

namespace norvel::files {

using TimePoint = std::chrono::system_clock::time_point;

// One file, or one document package, found by the walk. Internal to the engine.
struct Candidate {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file_id;  // (device, inode) on Linux; empty on Windows
  std::filesystem::path path;
  std::uint64_t bytes = 0;               // listed length; a package's measured total
  std::optional<TimePoint> modified;
  std::optional<TimePoint> accessed;     // always empty for a package
  bool is_package = false;
};

enum class FileKind { video, image, audio, archive, disk_image, installer, document, other };

// "video", "image", "audio", "archive", "disk_image", "installer", "document", "other".
std::string_view kind_name(FileKind kind);

// Walks every root (all in parallel, each root listed whatever its name) and returns the files of
// at least `min_bytes` that are not hidden, plus document packages when `include_packages`: the
// first root's results, then the second's, and so on. Every file met is added to
// `progress.done()`, once per folder. Folders not yet entered when `cancel` is set add nothing,
// nor do folders deeper than platform::kMaxWalkDepth levels below their root.
// Call from inside the walking pool (run_with_progress); folders are walked as pool tasks.
std::vector<Candidate> walk_candidates(const Env& env, const std::vector<std::filesystem::path>& roots,
                                       std::uint64_t min_bytes, bool include_packages,
                                       const std::atomic<bool>& cancel, Progress& progress);

// The walk of one folder and everything below it: its own files in listing order, then everything
// below its first subfolder, then its second, and so on. Empty when the folder cannot be listed.
std::vector<Candidate> walk_dir(const Env& env, const std::filesystem::path& dir, std::uint64_t min_bytes,
                                bool include_packages, const std::atomic<bool>& cancel, Progress& progress);

// A folder the walk never enters: hidden name; home's Library, Applications, go (and AppData on
// windows); Pods, __pycache__, DerivedData, node_modules, site-packages; a bundle extension; or a
// folder holding "pyvenv.cfg". Reads the file system for the last test only.
bool is_excluded_dir(const Env& env, const std::filesystem::path& dir);

// The path's extension is one of the document package extensions (the extension alone is looked at).
bool is_doc_package(const std::filesystem::path& path);

FileKind kind_of(const std::filesystem::path& path);

// The final name's extension, lower-cased; "" when there is none (".profile" has none).
std::string extension(const std::filesystem::path& path);

// Whole seconds since the Unix epoch; empty when absent or before 1970.
std::optional<std::uint64_t> secs(const std::optional<TimePoint>& time);

// --- Large files -------------------------------------------------------------------------------

struct LargeFilesOptions {
  std::uint64_t min_bytes = 0;
  std::uint64_t limit = 300;
  std::uint32_t min_age_days = 0;  // 0: no age filter
};

struct LargeFile {
  std::string path;
  std::string name;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> modified;
  std::optional<std::uint64_t> accessed;
  FileKind kind = FileKind::other;
  bool is_package = false;
};

struct LargeFilesReport {
  std::vector<LargeFile> files;
  std::uint64_t total_count = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t scanned_files = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};

void to_json(nlohmann::ordered_json& json, const LargeFile& file);
void to_json(nlohmann::ordered_json& json, const LargeFilesReport& report);

// The command's minimum: `megabytes` × 1,000,000 bytes, saturating at the largest size.
std::uint64_t megabytes_to_bytes(std::uint64_t megabytes);

// Lists the largest files below the home folder, largest first (ties by path), cut to `limit`.
// Sends "progress" events of the task "large_files" through `sink`, from the calling thread.
// Fails only when the walk itself fails ("walk thread panicked: ...").
Result<LargeFilesReport> large_files_cancellable(const Env& env, const LargeFilesOptions& options,
                                                 const std::atomic<bool>& cancel, EventSink& sink);

// --- Moving chosen files to the Recycle Bin ----------------------------------------------------

struct TrashFailure {
  std::string path;
  std::string error;
};

struct TrashReport {
  std::vector<std::string> removed;
  std::vector<TrashFailure> failures;
  std::uint64_t freed_bytes = 0;
};

void to_json(nlohmann::ordered_json& json, const TrashFailure& failure);
void to_json(nlohmann::ordered_json& json, const TrashReport& report);

// The path may be moved to the Recycle Bin: absolute, strictly inside home, not protected, no
// hidden component below home, no excluded folder, document package or link between home and the
// item, the item itself present and no link, and a folder only when it is a document package.
bool is_walkable_item(const Env& env, const std::filesystem::path& path);

// Checks, measures and moves each path in the caller's order; refusals are "not_allowed", move
// failures carry the Recycle Bin's own text. Reports "item_removed" / "item_failed" with the rule
// id "files". Not cancellable; one path at a time on the calling thread.
TrashReport trash_files(const Env& env, const std::vector<std::string>& paths, EventSink& sink);

}  // namespace norvel::files
