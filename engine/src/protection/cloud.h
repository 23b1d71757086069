// Cloud files: the folders that cloud storage services keep synchronised (the sync roots), how much
// of each is stored locally, the large local copies, and turning chosen copies into online-only
// files. Windows only: elsewhere the scan answers "not supported" and freeing is refused. Runs on
// the calling thread (a job of the blocking pool); nothing is kept between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "json.h"
#include "result.h"

namespace norvel::protection::cloud {

// Windows file attribute bits the scan reads.
inline constexpr std::uint32_t kOnlineOnlyMask = 0x441000;  // offline, recall on open, recall on data access
inline constexpr std::uint32_t kPinned = 0x80000;
inline constexpr std::uint32_t kFolder = 0x10;

// Local copies of this size or more are listed.
inline constexpr std::uint64_t kLargeFileBytes = 5'000'000;

struct CloudProvider {
  std::string id;    // the root folder, without trailing backslashes
  std::string name;  // the service's display name
};

struct CloudFile {
  std::string path;
  std::string name;
  std::uint64_t bytes = 0;
  std::string provider_id;
  std::optional<std::uint64_t> modified;  // seconds since the Unix epoch; none before it
  bool pinned = false;
};

struct CloudSummary {
  CloudProvider provider;
  std::uint64_t local_bytes = 0;
  std::uint64_t local_files = 0;
  std::uint64_t cloud_only_files = 0;
};

struct CloudReport {
  bool supported = false;
  std::vector<CloudSummary> summaries;
  std::vector<CloudFile> files;  // largest first
  bool cancelled = false;
};

struct CloudFreeResult {
  std::uint64_t freed_bytes = 0;
  std::vector<std::string> freed;
  std::vector<std::string> failures;
};

void to_json(json::Value& json, const CloudProvider& provider);
void to_json(json::Value& json, const CloudFile& file);
void to_json(json::Value& json, const CloudSummary& summary);
void to_json(json::Value& json, const CloudReport& report);
void to_json(json::Value& json, const CloudFreeResult& result);

// Called with the number of files seen so far and the display name of the root being walked (the
// empty text in the final call).
using ScanProgress = std::function<void(std::uint64_t seen, const std::string& detail)>;

// The sync roots of the current user: the sync-root manager's roots in registry order, then those
// the OneDrive variables name; each an existing folder inside the profile folder (compared
// component by component), without duplicates. Empty off Windows.
std::vector<CloudProvider> providers(const Env& env);

// Walks every root, reading listings only (no file is opened, so nothing is downloaded). Checks
// `cancel` before each entry; once it is set the remaining roots report zero counts. Progress
// every 500 files and once at the end. Off Windows: not supported, nothing walked.
CloudReport scan(const Env& env, const std::atomic<bool>& cancel, const ScanProgress& progress);

// Turns each path into an online-only file with attrib, after checking it is a local regular file
// strictly inside a current sync root, reached from the root through no link or junction (every
// folder between them read without following links), with no "." or ".." component and no double
// quote. Every path lands in `freed` or `failures`, in the order given. Windows only: elsewhere
// fails with "Liberar copias locales de archivos en la nube solo es posible en Windows." and runs
// nothing.
Result<CloudFreeResult> free(const Env& env, const std::vector<std::string>& paths);

}  // namespace norvel::protection::cloud
