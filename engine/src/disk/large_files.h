// The large-files finder: the largest files below the home folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/walk.h"
#include "env.h"
#include "events.h"
#include "json.h"
#include "result.h"

namespace norvel::disk {

struct LargeFilesOptions {
  std::uint64_t min_bytes = 0;
  std::uint64_t limit = 300;
  std::uint32_t min_age_days = 0;  // 0: no age filter
};

struct LargeFile {
  std::string path;
  std::optional<std::string> path_bytes;  // reply_path.h: where `path` cannot name the file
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

void to_json(json::Value& j, const LargeFile& file);
void to_json(json::Value& j, const LargeFilesReport& report);

// The command's minimum: `megabytes` × 1,000,000 bytes, saturating at the largest size.
std::uint64_t megabytes_to_bytes(std::uint64_t megabytes);

// Lists the largest files below the home folder, largest first (ties by path), cut to `limit`.
// Sends "progress" events of the task "large_files" through `sink`, from the calling thread.
// Fails only when the walk itself fails ("walk thread panicked: ...").
Result<LargeFilesReport> large_files_cancellable(const Env& env, const LargeFilesOptions& options,
                                                 const std::atomic<bool>& cancel, EventSink& sink);

}  // namespace norvel::disk
