// The file walk behind the large-files finder and the duplicate finder, the folder tests that say
// which folders the walk never enters and which count as one document, and file kinds.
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

#include "env.h"
#include "progress.h"

namespace norvel::disk {

using TimePoint = std::chrono::system_clock::time_point;

// One file, or one document package, found by the walk. Internal to the engine.
struct Candidate {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file_id;  // (device, inode) on Linux; (volume serial, file id) on Windows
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
// `progress.done()`, once per folder. Folders not yet entered when `cancel` is set add nothing.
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

// The final component of a path as text (both separators split), "" when it has none.
std::string final_name(const std::filesystem::path& path);

// The final name's extension, lower-cased; "" when there is none (".profile" has none).
std::string extension(const std::filesystem::path& path);

}  // namespace norvel::disk
