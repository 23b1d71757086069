// The space map: where the space below a folder goes, as a tree of folders and files with their
// sizes, largest first, a few levels deep, the smaller entries of each folder merged into "Otros".
// Unlike the candidate walk it excludes nothing; links count as files and are never followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "events.h"
#include "json.h"
#include "platform/mounts.h"
#include "progress.h"
#include "result.h"

namespace norvel::disk {

struct LensOptions {
  std::optional<std::filesystem::path> root;  // none: the home folder
  std::uint64_t depth = 3;                    // levels below the root that get child nodes
  std::uint64_t top = 40;                     // children kept at the root; deeper max(top / 4, 8); 0 counts as 1
};

struct LensNode {
  std::string name;
  std::string path;  // for "Otros", its folder's
  std::optional<std::string> path_bytes;  // reply_path.h: where `path` cannot name the entry
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool is_dir = false;
  std::vector<LensNode> children;
  std::optional<std::uint64_t> other_count;  // merged nodes only
  bool unreadable = false;
  // Why the walk left this folder alone: "network" for a network or FUSE share mounted below the
  // map's root (never entered: a share may never answer); omitted otherwise.
  std::optional<std::string> skipped;
};

struct LensReport {
  LensNode root;
  std::uint64_t total_files = 0;
  std::vector<std::string> unreadable;  // the first 200 recorded
  std::uint64_t unreadable_count = 0;   // all of them
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};

void to_json(json::Value& j, const LensNode& node);
void to_json(json::Value& j, const LensReport& report);

// What every folder of one map walk shares. The unreadable list keeps its first 200 paths and
// counts all of them, under its own lock.
struct WalkState {
  static constexpr std::size_t kUnreadableKept = 200;

  const std::atomic<bool>& cancel;
  Progress& progress;
  std::mutex unreadable_mutex;  // guards unreadable and unreadable_count
  std::vector<std::string> unreadable;
  std::uint64_t unreadable_count = 0;
  // The shares the walk leaves alone: read by walk_dir when the walk starts, unless set before.
  std::shared_ptr<const platform::RemoteMounts> remote;

  void record_unreadable(std::string path);
};

// The node of one folder with `depth` levels of children below it (sizes always complete), `top`
// as the root's cap and `level` 0 for the root, to any depth. Call from inside the walking pool;
// subfolders are walked as pool tasks.
LensNode walk_dir(WalkState& state, const std::filesystem::path& dir, std::uint64_t depth, std::uint64_t top,
                  std::uint64_t level);

// The start of the refusal of a root that exists and is no folder (a file, a fifo, a device),
// followed by the root's path.
inline constexpr std::string_view kNotAFolder = "No es una carpeta: ";

// The map of `options.root` (else home). Sends "progress" events of the task "lens" from the
// calling thread. Fails when the root exists and is no folder (kNotAFolder and its path), and
// when the walk itself fails ("walk thread panicked: ...").
Result<LensReport> lens_cancellable(const Env& env, const LensOptions& options, const std::atomic<bool>& cancel,
                                    EventSink& sink);

}  // namespace norvel::disk
