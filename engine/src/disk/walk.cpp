// The candidate walk, folder tests and file kinds.
#include "disk/walk.h"

#include <algorithm>
#include <array>
#include <memory>

#include <oneapi/tbb/parallel_for.h>

#include "disk/tree_walk.h"
#include "paths.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "platform/walk.h"
#include "size.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using platform::DirHandle;
using platform::EntryKind;
using platform::ListedEntry;
using platform::NativeName;
using platform::NativeView;

struct PackageRow {
  std::string_view extension;
  FileKind kind;
};

constexpr std::array<PackageRow, 13> kPackages = {{
    {"vmwarevm", FileKind::disk_image}, {"pvm", FileKind::disk_image},       {"utm", FileKind::disk_image},
    {"sparsebundle", FileKind::disk_image}, {"xcarchive", FileKind::archive}, {"fcpbundle", FileKind::video},
    {"imovielibrary", FileKind::video},   {"logicx", FileKind::audio},        {"band", FileKind::audio},
    {"pages", FileKind::document},        {"key", FileKind::document},        {"numbers", FileKind::document},
    {"rtfd", FileKind::document},
}};

constexpr std::array<std::string_view, 16> kBundleExtensions = {
    "app",        "xpc",         "kext",        "appex",        "bundle",        "plugin",
    "prefpane",   "framework",   "tvlibrary",   "aplibrary",    "mdimporter",    "qlgenerator",
    "photolibrary", "musiclibrary", "photoslibrary", "migratedphotolibrary"};

constexpr std::array<std::string_view, 5> kToolFolders = {"Pods", "__pycache__", "DerivedData", "node_modules",
                                                          "site-packages"};

struct KindRow {
  FileKind kind;
  std::vector<std::string_view> extensions;
};

const std::array<KindRow, 7>& kind_table() {
  static const std::array<KindRow, 7> table = {{
      {FileKind::video, {"mp4", "mov", "m4v", "mkv", "avi", "wmv", "flv", "webm", "mpeg", "mpg", "3gp", "mts"}},
      {FileKind::image, {"jpg", "jpeg", "png", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp", "raw", "cr2",
                         "cr3", "nef", "arw", "dng", "psd"}},
      {FileKind::audio, {"mp3", "m4a", "aac", "wav", "flac", "aiff", "aif", "ogg", "opus", "wma"}},
      {FileKind::archive, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst"}},
      {FileKind::disk_image, {"dmg", "iso", "img", "vhd", "vhdx", "vmdk", "vdi", "qcow2", "toast", "sparseimage"}},
      {FileKind::installer, {"pkg", "mpkg", "exe", "msi", "deb", "rpm", "apk", "appimage"}},
      {FileKind::document, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "csv", "odt", "ods",
                            "epub"}},
  }};
  return table;
}

// The lower-cased extension of a final name: the text after its last dot, none when the only dot
// is the first character. ASCII names (nearly all) skip the Unicode case mapping.
std::string name_extension(NativeView name) {
  auto dot = name.rfind(static_cast<fs::path::value_type>('.'));
  if (dot == NativeView::npos || dot == 0) return {};
  NativeView tail = name.substr(dot + 1);
  std::string text;
  text.reserve(tail.size());
  bool ascii = true;
  for (auto c : tail) {
    if (static_cast<std::uint32_t>(c) >= 0x80) {
      ascii = false;
      break;
    }
    char byte = static_cast<char>(c);
    text.push_back(ascii_lower(byte));
  }
  if (ascii) return text;
  return lower_case(platform::name_text(tail));
}

const PackageRow* package_row(std::string_view extension) {
  for (const auto& row : kPackages)
    if (row.extension == extension) return &row;
  return nullptr;
}

bool is_bundle_extension(std::string_view extension) {
  return std::find(kBundleExtensions.begin(), kBundleExtensions.end(), extension) != kBundleExtensions.end();
}

bool equals_ascii(NativeView name, std::string_view text) {
  if (name.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<std::uint32_t>(name[i]) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

bool is_hidden_name(NativeView name) { return !name.empty() && name[0] == '.'; }

// Folder rules that need only the name and its extension: hidden, tool folders, bundles.
bool excluded_by_name(NativeView name, std::string_view extension) {
  if (is_hidden_name(name)) return true;
  for (auto tool : kToolFolders)
    if (equals_ascii(name, tool)) return true;
  return is_bundle_extension(extension);
}

bool excluded_in_home(NativeView name, Platform platform) {
  return equals_ascii(name, "Library") || equals_ascii(name, "Applications") || equals_ascii(name, "go") ||
         (platform == Platform::windows && equals_ascii(name, "AppData"));
}

// One folder being walked, and how many components of the home folder its path matches as a
// leading run (-1 once it has left the home folder's line; equal to the home's count: this folder
// is home).
struct CandidatePlace {
  platform::WalkFrame frame;
  int home_match = -1;
  bool holds_remote = false;  // a network or FUSE share is mounted somewhere below this folder
  std::size_t root_names = 0;  // the walk root's count of path components
};

int root_home_match(const fs::path& root, const paths::Parts& home) {
  auto parts = paths::split(path_text(root));
  if (parts.root != home.root || parts.names.size() > home.names.size()) return -1;
  for (std::size_t i = 0; i < parts.names.size(); ++i)
    if (parts.names[i] != home.names[i]) return -1;
  return static_cast<int>(parts.names.size());
}

int child_home_match(const CandidatePlace& parent, const NativeName& name, const paths::Parts& home) {
  if (parent.home_match < 0 || static_cast<std::size_t>(parent.home_match) >= home.names.size()) return -1;
  return platform::name_text(name) == home.names[static_cast<std::size_t>(parent.home_match)]
             ? parent.home_match + 1
             : -1;
}

// Moves the candidates of every part, in order, to the end of `into` (one allocation).
void append_all(std::vector<Candidate>& into, std::vector<std::vector<Candidate>>& parts) {
  std::size_t total = into.size();
  for (const auto& part : parts) total += part.size();
  into.reserve(total);
  for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(into));
}

// The candidate walk over the skeleton of tree_walk.h: what every folder of one walk shares, and
// what it does with each folder. A folder's node is its candidates: its own files in listing
// order, then those below its first subfolder, then its second, and so on.
struct CandidateWalk {
  // A folder opened as the cancel came is still listed.
  static constexpr bool kStopsOpenedFolder = false;
  using Node = std::vector<Candidate>;
  using Place = CandidatePlace;

  const Env& env;
  std::uint64_t min_bytes;
  bool include_packages;
  const std::atomic<bool>& cancel_flag;
  Progress& counts;
  paths::Parts home;
  std::shared_ptr<const platform::RemoteMounts> remote_mounts;  // read when the walk starts

  // One folder's listing taken: its files that count go to `found`, the subfolders the walk enters
  // to the skeleton.
  class Folder {
   public:
    Folder(const CandidateWalk& walk, const DirHandle& dir, const Place& place)
        : walk_(walk), dir_(dir), place_(place),
          is_home_(place.home_match == static_cast<int>(walk.home.names.size())) {}

    Taken take(ListedEntry& entry) {
      switch (entry.kind) {
        case EntryKind::link:
        case EntryKind::special:  // a fifo, socket or device holds no data of its own
          return Taken::skipped;
        case EntryKind::folder: {
          // A share below is never entered, not even opened, nor measured as a package: its root
          // may never answer.
          if (place_.holds_remote && walk_.remote_mounts->is_remote(path_of(entry.name))) return Taken::skipped;
          std::string ext = name_extension(entry.name);
          if (package_row(ext) != nullptr) {
            if (walk_.include_packages) {
              fs::path path = path_of(entry.name);
              Measure measured = measure(path);
              if (measured.bytes >= walk_.min_bytes)
                found.push_back(Candidate{std::nullopt, std::move(path), measured.bytes, measured.modified,
                                          std::nullopt, true});
            }
            return Taken::skipped;
          }
          if (excluded_by_name(entry.name, ext)) return Taken::skipped;
          if (is_home_ && excluded_in_home(entry.name, walk_.env.platform)) return Taken::skipped;
          return Taken::folder;
        }
        case EntryKind::file:
          if (is_hidden_name(entry.name)) return Taken::file;
          if (!dir_.stat(entry)) return Taken::skipped;  // vanished since the listing
          if (entry.kind == EntryKind::link || entry.kind == EntryKind::special) return Taken::skipped;
          if (entry.kind == EntryKind::folder || entry.bytes < walk_.min_bytes) return Taken::file;
          found.push_back(Candidate{entry.file_id, path_of(entry.name), entry.bytes, entry.modified, entry.accessed,
                                    false});
          return Taken::file;
      }
      return Taken::skipped;
    }

    void taken(std::uint64_t) {}

    Node fold(std::vector<NativeName>&, std::vector<Node>& children) {
      append_all(found, children);
      return std::move(found);
    }

    Node found;

   private:
    fs::path path_of(const NativeName& name) {
      if (!own_path_) own_path_ = place_.frame.path();
      return *own_path_ / name;
    }

    const CandidateWalk& walk_;
    const DirHandle& dir_;
    const Place& place_;
    bool is_home_;
    std::optional<fs::path> own_path_;
  };

  // A Python environment (a folder holding "pyvenv.cfg") gives nothing; the root is walked
  // whatever it holds.
  std::optional<Folder> open(const DirHandle& dir, const Place& place, const std::vector<ListedEntry>& entries) const {
    if (place.frame.depth != 0) {
      static const NativeName kVenvMarker = fs::path("pyvenv.cfg").native();
      for (const auto& entry : entries)
        if (entry.name == kVenvMarker && dir.child_exists(entry.name)) return std::nullopt;
    }
    return std::optional<Folder>(std::in_place, *this, dir, place);
  }

  Node unlisted(const Place&) const { return {}; }
  Node untouched() const { return {}; }
  Node share() const { return {}; }  // never reached: take() leaves a share out before any package test

  // Deeper: on this thread, one folder after the other, with few folders open.
  Node deep(const DirHandle& dir, const Place& place, const NativeName& name) const {
    Node found;
    platform::walk_below(
        dir, place.frame, {name},
        [&](const DirHandle& below, const platform::WalkFrame& frame, bool listed, std::vector<ListedEntry>& entries,
            std::vector<NativeName>& enter) {
          if (!listed) return;
          const Place deep_place{frame, -1, may_hold_remote(frame, place.root_names), place.root_names};
          std::optional<Folder> folder = take_listing(*this, below, deep_place, entries, enter);
          if (folder) std::move(folder->found.begin(), folder->found.end(), std::back_inserter(found));
        },
        cancel_flag);
    return found;
  }

  Place below(const Place& place, const NativeName& name, bool holds_remote) const {
    return Place{place.frame.below(name), child_home_match(place, name, home), holds_remote, place.root_names};
  }

  const std::atomic<bool>& cancel() const { return cancel_flag; }
  const platform::RemoteMounts& remote() const { return *remote_mounts; }
  Progress& progress() const { return counts; }

  // Whether a share may be mounted below a folder this deep: only then is its path made for the test.
  bool may_hold_remote(const platform::WalkFrame& frame, std::size_t root_names) const {
    return !remote_mounts->empty() && root_names + frame.depth < remote_mounts->deepest() &&
           remote_mounts->holds_remote(frame.path());
  }
};

std::vector<Candidate> walk_root(const CandidateWalk& walk, const fs::path& root) {
  if (walk.cancel_flag.load(std::memory_order_relaxed)) return {};
  platform::raise_open_file_limit();
  DirHandle dir = DirHandle::open(root);
  if (!dir.valid()) return {};
  const CandidatePlace place{platform::WalkFrame{nullptr, &root, nullptr, 0}, root_home_match(root, walk.home),
                             walk.remote_mounts->holds_remote(root), paths::split(path_text(root)).names.size()};
  return walk_tree(walk, dir, place);
}

}  // namespace

std::vector<Candidate> walk_candidates(const Env& env, const std::vector<fs::path>& roots, std::uint64_t min_bytes,
                                       bool include_packages, const std::atomic<bool>& cancel, Progress& progress) {
  const CandidateWalk walk{env,      min_bytes, include_packages, cancel, progress, paths::split(path_text(env.home)),
                           platform::refresh_remote_mounts()};
  std::vector<std::vector<Candidate>> per_root(roots.size());
  tbb::parallel_for(std::size_t{0}, roots.size(),
                    [&](std::size_t index) { per_root[index] = walk_root(walk, roots[index]); });
  std::vector<Candidate> all;
  if (per_root.size() == 1) return std::move(per_root.front());
  append_all(all, per_root);
  return all;
}

std::vector<Candidate> walk_dir(const Env& env, const fs::path& dir, std::uint64_t min_bytes, bool include_packages,
                                const std::atomic<bool>& cancel, Progress& progress) {
  const CandidateWalk walk{env,      min_bytes, include_packages, cancel, progress, paths::split(path_text(env.home)),
                           platform::refresh_remote_mounts()};
  return walk_root(walk, dir);
}

std::string final_name(const fs::path& path) {
  auto parts = paths::split(path_text(path));
  return parts.names.empty() ? std::string() : parts.names.back();
}

bool is_excluded_dir(const Env& env, const fs::path& dir) {
  std::string name = final_name(dir);
  if (!name.empty() && name[0] == '.') return true;
  for (const char* home_name : {"Library", "Applications", "go"})
    if (paths::same_path(dir, env.home / home_name)) return true;
  if (env.platform == Platform::windows && paths::same_path(dir, env.home / "AppData")) return true;
  for (auto tool : kToolFolders)
    if (name == tool) return true;
  if (is_bundle_extension(extension(dir))) return true;
  return platform::os().exists(dir / "pyvenv.cfg");
}

bool is_doc_package(const fs::path& path) { return package_row(extension(path)) != nullptr; }

FileKind kind_of(const fs::path& path) {
  std::string ext = extension(path);
  if (const PackageRow* row = package_row(ext)) return row->kind;
  for (const auto& row : kind_table())
    if (std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end()) return row.kind;
  return FileKind::other;
}

std::string extension(const fs::path& path) {
  std::string name = final_name(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lower_case(name.substr(dot + 1));
}

std::string_view kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::video: return "video";
    case FileKind::image: return "image";
    case FileKind::audio: return "audio";
    case FileKind::archive: return "archive";
    case FileKind::disk_image: return "disk_image";
    case FileKind::installer: return "installer";
    case FileKind::document: return "document";
    case FileKind::other: return "other";
  }
  return "other";
}

}  // namespace norvel::disk
