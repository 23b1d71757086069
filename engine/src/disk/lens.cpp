// The space map walk: one listing per folder, sizes summed bottom-up from the returned nodes. The
// walk keeps entries' native names only; the name and path texts are made once it is done, for
// the nodes that survive every folder's cap.
#include "disk/lens.h"

#include <algorithm>

#include "disk/tree_walk.h"
#include "elapsed.h"
#include "json.h"  // std::optional written as null
#include "paths.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "platform/walk.h"
#include "progress.h"
#include "reply_path.h"
#include "text.h"
#include "size.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using platform::DirHandle;
using platform::EntryKind;
using platform::ListedEntry;
using platform::NativeName;

using platform::WalkFrame;

// A node of the map while the walk runs: its entry's native name and no text.
struct MapNode {
  NativeName name;  // empty for the root and for "Otros"
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t other_count = 0;  // merged nodes only
  bool is_dir = false;
  bool unreadable = false;
  bool remote = false;  // a network or FUSE share, left alone
  bool merged = false;
  std::vector<MapNode> children;
};

// A file of a shown folder that may still be one of its children.
struct ShownFile {
  std::uint64_t bytes = 0;
  std::size_t position = 0;  // among the folder's files, in listing order
  NativeName name;
};

// A child of a shown folder in the race for its places: subfolders take positions 0.. in listing
// order, files follow them, so that equal sizes and names keep the order of the listing.
struct MapRanked {
  std::uint64_t bytes = 0;
  std::size_t position = 0;
  std::size_t slot = 0;  // index in the subfolders or the shown files
  bool is_file = false;
};

// The node's name: the final component, or the whole path text when there is none (C:\, /).
std::string display_name(const fs::path& path) {
  std::string text = path_text(path);
  auto parts = paths::split(text);
  return parts.names.empty() ? text : parts.names.back();
}

std::uint64_t child_cap(std::uint64_t top, std::uint64_t level) {
  return level == 0 ? top : std::max<std::uint64_t>(top / 4, 8);
}

bool larger_first(const MapRanked& a, const MapRanked& b) { return a.bytes > b.bytes; }

// Keeps the `cap` children that sort first (larger first, then by name text, then by position),
// in that order; the rest become the sums the caller merges. Name texts are made only for the
// children whose place their name decides: those of the size at the cut.
std::vector<MapRanked> first_children(std::vector<MapRanked> ranked, std::size_t cap,
                                      const std::vector<NativeName>& subfolders, const std::vector<ShownFile>& files) {
  auto name_of = [&](const MapRanked& r) -> const NativeName& {
    return r.is_file ? files[r.slot].name : subfolders[r.slot];
  };
  std::vector<MapRanked> kept;
  if (ranked.size() > cap) {
    std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(cap - 1), ranked.end(), larger_first);
    const std::uint64_t cut = ranked[cap - 1].bytes;
    std::vector<MapRanked> at_cut;
    for (const MapRanked& r : ranked) {
      if (r.bytes > cut) {
        kept.push_back(r);
      } else if (r.bytes == cut) {
        at_cut.push_back(r);
      }
    }
    const std::size_t wanted = cap - kept.size();
    if (at_cut.size() > wanted) {
      std::vector<std::pair<std::string, MapRanked>> named;
      named.reserve(at_cut.size());
      for (const MapRanked& r : at_cut) named.emplace_back(platform::name_text(name_of(r)), r);
      std::partial_sort(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(wanted), named.end(),
                        [](const auto& a, const auto& b) {
                          if (a.first != b.first) return a.first < b.first;
                          return a.second.position < b.second.position;
                        });
      at_cut.clear();
      for (std::size_t i = 0; i < wanted; ++i) at_cut.push_back(named[i].second);
    }
    kept.insert(kept.end(), at_cut.begin(), at_cut.end());
  } else {
    kept = std::move(ranked);
  }
  std::vector<std::pair<std::string, MapRanked>> named;
  named.reserve(kept.size());
  for (const MapRanked& r : kept) named.emplace_back(platform::name_text(name_of(r)), r);
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    if (a.second.bytes != b.second.bytes) return a.second.bytes > b.second.bytes;
    if (a.first != b.first) return a.first < b.first;
    return a.second.position < b.second.position;
  });
  for (std::size_t i = 0; i < named.size(); ++i) kept[i] = named[i].second;
  return kept;
}

// The totals of the subfolder `name` of `dir` (at `frame`), walked on this thread one folder after
// the other with few folders open, to any depth: a node without children.
MapNode deep_totals(WalkState& state, const DirHandle& dir, const WalkFrame& frame, const NativeName& name) {
  MapNode node;
  node.is_dir = true;
  const std::size_t top_depth = frame.depth + 1;
  // A share can be mounted only above the depth of the deepest mount point: below that no path is made.
  const std::size_t names_here = state.remote->empty() ? 0 : paths::split(path_text(frame.path())).names.size();
  platform::walk_below(
      dir, frame, {name},
      [&](const DirHandle& folder, const WalkFrame& at, bool listed, std::vector<ListedEntry>& entries,
          std::vector<NativeName>& enter) {
        bool denied = !listed;
        std::uint64_t counted = 0;
        for (ListedEntry& entry : entries) {
          if (entry.kind != EntryKind::folder) {
            if (!folder.stat(entry)) {
              denied = denied || entry.denied;
              continue;
            }
          }
          if (entry.kind == EntryKind::folder) {
            if (!state.remote->empty() && names_here + (at.depth - frame.depth) < state.remote->deepest() &&
                state.remote->is_remote(at.path() / entry.name))
              continue;
            enter.push_back(std::move(entry.name));
            continue;
          }
          ++counted;
          node.bytes = saturating_add(node.bytes, entry.bytes);
        }
        node.files += counted;
        state.progress.add(counted);
        if (denied) {
          if (at.depth == top_depth) node.unreadable = true;
          state.record_unreadable(path_text(at.path()));
        }
      },
      state.cancel);
  return node;
}

// Where a folder of the map sits: `depth` levels of children below it (none: only its totals),
// `level` 0 for the root.
struct MapPlace {
  WalkFrame frame;
  std::uint64_t depth = 0;
  std::uint64_t level = 0;
  bool holds_remote = false;  // a share is mounted somewhere below it
};

// The map walk over the skeleton of tree_walk.h. A folder's node holds its totals (always
// complete) and, with depth left, its largest children, the rest merged into "Otros".
struct MapWalk {
  // A folder opened as the cancel came shows zero sizes, nothing below it walked.
  static constexpr bool kStopsOpenedFolder = true;
  using Node = MapNode;
  using Place = MapPlace;

  WalkState& state;
  std::uint64_t top;

  // One folder's listing taken: its files counted into its node, those that may be shown kept.
  class Folder {
   public:
    Folder(const MapWalk& walk, const DirHandle& dir, const Place& place)
        : walk_(walk), dir_(dir), place_(place), cap_(static_cast<std::size_t>(child_cap(walk.top, place.level))) {
      node_.is_dir = true;
    }

    Taken take(ListedEntry& entry) {
      if (entry.kind == EntryKind::folder) return Taken::folder;
      // Files and links of every kind count as files of their own listed length.
      if (!dir_.stat(entry)) {
        // Vanished since the listing, or the folder lists its names but cannot be entered.
        denied_ = denied_ || entry.denied;
        return Taken::skipped;
      }
      if (entry.kind == EntryKind::folder) return Taken::folder;
      if (place_.depth > 0) shown_files_.push_back(ShownFile{entry.bytes, counted_, std::move(entry.name)});
      ++counted_;
      node_.bytes = saturating_add(node_.bytes, entry.bytes);
      return Taken::file;
    }

    void taken(std::uint64_t files) {
      if (denied_) {
        node_.unreadable = true;
        walk_.state.record_unreadable(path_text(place_.frame.path()));
      }
      // A file smaller than `cap` other files can never be one of the children: keep the names of
      // the others only.
      if (shown_files_.size() > cap_) {
        std::nth_element(shown_files_.begin(), shown_files_.begin() + static_cast<std::ptrdiff_t>(cap_ - 1),
                         shown_files_.end(), [](const ShownFile& a, const ShownFile& b) { return a.bytes > b.bytes; });
        const std::uint64_t cut = shown_files_[cap_ - 1].bytes;
        std::erase_if(shown_files_, [cut](const ShownFile& file) { return file.bytes < cut; });
      }
      node_.files = files;
      if (place_.level == 1 && place_.frame.name != nullptr)
        walk_.state.progress.set_detail(platform::name_text(*place_.frame.name));
    }

    MapNode fold(std::vector<NativeName>& subfolders, std::vector<MapNode>& folder_nodes) {
      MapNode node = std::move(node_);
      for (const auto& child : folder_nodes) {
        node.bytes = saturating_add(node.bytes, child.bytes);
        node.files += child.files;
      }
      if (place_.depth == 0) return node;

      std::vector<MapRanked> ranked;
      ranked.reserve(folder_nodes.size() + shown_files_.size());
      for (std::size_t i = 0; i < folder_nodes.size(); ++i)
        ranked.push_back(MapRanked{folder_nodes[i].bytes, i, i, false});
      for (std::size_t i = 0; i < shown_files_.size(); ++i) {
        ranked.push_back(MapRanked{shown_files_[i].bytes, folder_nodes.size() + shown_files_[i].position, i, true});
      }
      const std::uint64_t child_count = folder_nodes.size() + counted_;
      const std::vector<MapRanked> kept = first_children(std::move(ranked), cap_, subfolders, shown_files_);
      std::vector<MapNode> children;
      children.reserve(kept.size() + 1);
      std::uint64_t kept_bytes = 0;
      std::uint64_t kept_files = 0;
      for (const MapRanked& r : kept) {
        if (r.is_file) {
          MapNode file;
          file.name = std::move(shown_files_[r.slot].name);
          file.bytes = r.bytes;
          file.files = 1;
          children.push_back(std::move(file));
        } else {
          MapNode& folder = folder_nodes[r.slot];
          folder.name = std::move(subfolders[r.slot]);
          children.push_back(std::move(folder));
        }
        kept_bytes = saturating_add(kept_bytes, children.back().bytes);
        kept_files += children.back().files;
      }
      if (child_count > kept.size()) {
        MapNode merged;
        merged.merged = true;
        merged.other_count = child_count - kept.size();
        merged.bytes = node.bytes - kept_bytes;
        merged.files = node.files - kept_files;
        children.push_back(std::move(merged));
      }
      node.children = std::move(children);
      return node;
    }

   private:
    const MapWalk& walk_;
    const DirHandle& dir_;
    const Place& place_;
    std::size_t cap_;
    MapNode node_;
    std::vector<ShownFile> shown_files_;
    std::size_t counted_ = 0;  // the files taken so far
    bool denied_ = false;
  };

  std::optional<Folder> open(const DirHandle& dir, const Place& place, const std::vector<ListedEntry>&) const {
    return std::optional<Folder>(std::in_place, *this, dir, place);
  }

  MapNode unlisted(const Place& place) const {
    MapNode node = untouched();
    node.unreadable = true;
    state.record_unreadable(path_text(place.frame.path()));
    return node;
  }

  MapNode untouched() const {
    MapNode node;
    node.is_dir = true;
    return node;
  }

  // A share below is shown, never entered nor opened: its root may never answer.
  MapNode share() const {
    MapNode node = untouched();
    node.remote = true;
    return node;
  }

  MapNode deep(const DirHandle& dir, const Place& place, const NativeName& name) const {
    return deep_totals(state, dir, place.frame, name);
  }

  Place below(const Place& place, const NativeName& name, bool holds_remote) const {
    return Place{place.frame.below(name), place.depth > 0 ? place.depth - 1 : 0, place.level + 1, holds_remote};
  }

  const std::atomic<bool>& cancel() const { return state.cancel; }
  const platform::RemoteMounts& remote() const { return *state.remote; }
  Progress& progress() const { return state.progress; }
};

// The map node with its texts: `path` is the node's own path, the folder's for "Otros".
LensNode lens_with_texts(MapNode& node, const fs::path& path) {
  LensNode out;
  if (node.merged) {
    out.name = "Otros";
    out.other_count = node.other_count;
  } else {
    out.name = platform::name_text(node.name);
  }
  out.path = path_text(path);
  out.path_bytes = path_bytes(path);
  out.bytes = node.bytes;
  out.files = node.files;
  out.is_dir = node.is_dir;
  out.unreadable = node.unreadable;
  if (node.remote) out.skipped = std::string(platform::kRemoteSkipped);
  out.children.reserve(node.children.size());
  for (MapNode& child : node.children) {
    out.children.push_back(child.merged ? lens_with_texts(child, path) : lens_with_texts(child, path / child.name));
  }
  return out;
}

}  // namespace

void WalkState::record_unreadable(std::string path) {
  std::lock_guard lock(unreadable_mutex);
  ++unreadable_count;
  if (unreadable.size() < kUnreadableKept) unreadable.push_back(std::move(path));
}

LensNode walk_dir(WalkState& state, const fs::path& dir, std::uint64_t depth, std::uint64_t top, std::uint64_t level) {
  platform::raise_open_file_limit();
  if (!state.remote) state.remote = platform::refresh_remote_mounts();
  const MapWalk walk{state, top};
  const MapPlace place{WalkFrame{nullptr, &dir, nullptr, 0}, depth, level, state.remote->holds_remote(dir)};
  MapNode walked = walk.untouched();
  if (!state.cancel.load(std::memory_order_relaxed)) walked = walk_tree(walk, DirHandle::open(dir), place);
  LensNode node = lens_with_texts(walked, dir);
  node.name = display_name(dir);
  return node;
}

Result<LensReport> lens_cancellable(const Env& env, const LensOptions& options, const std::atomic<bool>& cancel,
                                    EventSink& sink) {
  auto start = std::chrono::steady_clock::now();
  fs::path root = options.root.value_or(env.home);
  std::uint64_t top = std::max<std::uint64_t>(options.top, 1);
  struct Walked {
    LensNode root;
    std::vector<std::string> unreadable;
    std::uint64_t unreadable_count = 0;
    bool not_a_folder = false;
  };
  // The work owns copies of what it reads: a walk blocked on a share that stopped answering is
  // left behind when the caller cancels.
  auto walked = run_abandonable("lens", sink, cancel, [root, depth = options.depth, top](Progress& progress,
                                                                                       const std::atomic<bool>& stop) {
    progress.set_detail(path_text(root));
    Walked result;
    // A fifo, device or file is no map: only a folder (or a link to one) is walked.
    if (platform::OsResult<platform::FileInfo> info = platform::os().target_info(root);
        info && info->kind != platform::FileKind::directory) {
      result.not_a_folder = true;
      return result;
    }
    WalkState state{stop, progress, {}, {}, 0, {}};
    result.root = walk_dir(state, root, depth, top, 0);
    std::lock_guard lock(state.unreadable_mutex);
    result.unreadable = std::move(state.unreadable);
    result.unreadable_count = state.unreadable_count;
    return result;
  });
  if (!walked) return Error{walked.error()};
  LensReport report;
  if (!*walked) {
    // Cancelled while the walk was stuck: the root alone, as far as it is known.
    report.root.name = display_name(root);
    report.root.path = path_text(root);
    report.root.is_dir = true;
    report.duration_ms = elapsed_ms(start);
    report.cancelled = true;
    return report;
  }
  auto& done = **walked;
  if (done.not_a_folder) return Error{std::string(kNotAFolder) + path_text(root)};
  report.root = std::move(done.root);
  report.total_files = report.root.files;
  report.unreadable = std::move(done.unreadable);
  report.unreadable_count = done.unreadable_count;
  report.duration_ms = elapsed_ms(start);
  report.cancelled = cancel.load();
  return report;
}

void to_json(json::Value& j, const LensNode& node) {
  j = {{"name", node.name},
       {"path", node.path},
       {"path_bytes", node.path_bytes},
       {"bytes", node.bytes},
       {"files", node.files},
       {"is_dir", node.is_dir},
       {"children", node.children},
       {"other_count", node.other_count},
       {"unreadable", node.unreadable}};
  if (node.skipped) j["skipped"] = *node.skipped;  // omitted for a folder the walk entered
}

void to_json(json::Value& j, const LensReport& report) {
  j = {{"root", report.root},
       {"total_files", report.total_files},
       {"unreadable", report.unreadable},
       {"unreadable_count", report.unreadable_count},
       {"duration_ms", report.duration_ms},
       {"cancelled", report.cancelled}};
}

}  // namespace norvel::disk
