// The skeleton both parallel folder walks share, the candidate walk (walk.cpp) and the space map
// (lens.cpp): list a folder once, take each entry (a file it counts, a subfolder to enter, or
// neither), count the files, then walk the subfolders, one pool task each, and fold what they gave
// into the folder's own result. What a walk keeps of an entry and how it folds its children are
// its own; the order of the steps, the shares left alone and the hand-over to walk_below past
// platform::kMaxWalkDepth levels are the skeleton's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <oneapi/tbb/parallel_for.h>

#include "platform/mounts.h"
#include "platform/walk.h"
#include "progress.h"

namespace norvel::disk {

// What a walk made of one listed entry.
enum class Taken {
  skipped,  // nothing: not counted, not entered
  file,     // a file it counted
  folder,   // a subfolder to walk; the skeleton moves the entry's name away
};

// A walk over the skeleton provides:
//   kStopsOpenedFolder  a constexpr bool: a folder that was being opened as the walk was
//           cancelled gives `untouched()` (true) or is still listed (false);
//   Node    what one folder's walk gives; Place: where a folder sits, with the members
//           `platform::WalkFrame frame` and `bool holds_remote` (a share is mounted somewhere below);
//   Folder  one folder while its listing is taken, with
//             Taken take(platform::ListedEntry& entry);
//             void taken(std::uint64_t files);   // after the last entry: the files it counted
//             Node fold(std::vector<platform::NativeName>& subfolders, std::vector<Node>& children);
//                                                // children[i]: what subfolders[i] gave
//   std::optional<Folder> open(const DirHandle&, const Place&, const std::vector<ListedEntry>&) const;
//                                                // none: the folder is passed over, as if empty
//   Node unlisted(const Place&) const;           // a folder that cannot be opened or listed
//   Node untouched() const;                      // a subfolder not walked: the walk was cancelled
//   Node share() const;                          // a subfolder that is a network or FUSE share
//   Node deep(const DirHandle& dir, const Place& place, const NativeName& name) const;
//                                                // the subfolder `name` of a folder at the depth
//                                                // limit, walked on this thread with walk_below
//   Place below(const Place& place, const NativeName& name, bool holds_remote) const;
//   const std::atomic<bool>& cancel() const; const platform::RemoteMounts& remote() const;
//   Progress& progress() const;
// All of them may be called from several pool threads at once, each on its own folder.

// Takes one folder's listing: `walk.open` starts the folder, each entry is taken in listing order,
// the subfolders to walk are moved to `subfolders`, and the files counted go to the progress.
// Returns the folder for its fold, or none when the walk passes it over (nothing is taken then).
// A walk's visitor of walk_below may call it for the folders past the depth limit.
template <class Walk>
std::optional<typename Walk::Folder> take_listing(const Walk& walk, const platform::DirHandle& dir,
                                                  const typename Walk::Place& place,
                                                  std::vector<platform::ListedEntry>& entries,
                                                  std::vector<platform::NativeName>& subfolders) {
  std::optional<typename Walk::Folder> folder = walk.open(dir, place, entries);
  if (!folder) return folder;
  std::uint64_t files = 0;
  for (platform::ListedEntry& entry : entries) {
    switch (folder->take(entry)) {
      case Taken::skipped: break;
      case Taken::file: ++files; break;
      case Taken::folder: subfolders.push_back(std::move(entry.name)); break;
    }
  }
  walk.progress().add(files);
  folder->taken(files);
  return folder;
}

// Walks the folder `dir` at `place` and everything below it: the node of the folder with the
// nodes of its subfolders folded in. Subfolders are walked as tasks of the calling pool, one
// after the other when there is only one; past the depth limit each is handed to `walk.deep`.
// A share below is neither entered nor opened (its root may never answer): only the few folders
// above one make path texts for the test. Once `walk.cancel()` is set, subfolders not yet
// opened give `walk.untouched()`.
template <class Walk>
typename Walk::Node walk_tree(const Walk& walk, const platform::DirHandle& dir, const typename Walk::Place& place) {
  using Node = typename Walk::Node;
  if constexpr (Walk::kStopsOpenedFolder) {
    if (walk.cancel().load(std::memory_order_relaxed)) return walk.untouched();
  }
  std::vector<platform::NativeName> subfolders;
  std::vector<platform::ListedEntry> entries;
  if (!dir.valid() || !dir.list(entries)) return walk.unlisted(place);
  std::optional<typename Walk::Folder> folder = take_listing(walk, dir, place, entries, subfolders);
  std::vector<platform::ListedEntry>().swap(entries);  // the listing goes before the walk goes down
  if (!folder) return Node{};

  std::vector<Node> children(subfolders.size());
  std::optional<std::filesystem::path> own_path;
  if (place.holds_remote) own_path = place.frame.path();
  auto walk_child = [&](std::size_t index) {
    const platform::NativeName& name = subfolders[index];
    bool child_holds_remote = false;
    if (own_path) {
      const std::filesystem::path child_path = *own_path / name;
      if (walk.remote().is_remote(child_path)) {
        children[index] = walk.share();
        return;
      }
      child_holds_remote = walk.remote().holds_remote(child_path);
    }
    if (walk.cancel().load(std::memory_order_relaxed)) {
      children[index] = walk.untouched();
      return;
    }
    if (!place.frame.may_enter_child()) {
      children[index] = walk.deep(dir, place, name);
      return;
    }
    const platform::DirHandle child_dir = dir.open_child(name);
    children[index] = walk_tree(walk, child_dir, walk.below(place, name, child_holds_remote));
  };
  if (subfolders.size() == 1) {
    walk_child(0);
  } else if (!subfolders.empty()) {
    tbb::parallel_for(std::size_t{0}, subfolders.size(), walk_child);
  }
  return folder->fold(subfolders, children);
}

}  // namespace norvel::disk
