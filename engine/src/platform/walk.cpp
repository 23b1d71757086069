// The deep part of a walk, shared by both faces: an explicit stack of folders with a bounded
// number of them open, as fts keeps it.
#include "platform/walk.h"

#include <deque>

namespace norvel::platform {
namespace {

// One folder on the deep walk's stack. Kept in a deque, whose elements never move while others
// are added or taken at its end: the frames below point at this one's name and frame.
struct DeepLevel {
  NativeName name;
  WalkFrame frame;
  DirHandle dir;                  // closed while the walk is far below it
  std::optional<FileId> id;       // to check it when it is opened again
  std::vector<NativeName> enter;  // its subfolders still to walk, from `next` on
  std::size_t next = 0;
};

}  // namespace

void walk_below(const DirHandle& top, const WalkFrame& frame, std::vector<NativeName> enter, const DeepVisit& visit,
                const std::atomic<bool>& cancel) {
  std::deque<DeepLevel> stack;
  std::size_t top_next = 0;
  std::vector<ListedEntry> entries;
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return;
    DeepLevel* at = stack.empty() ? nullptr : &stack.back();
    std::vector<NativeName>& pending = at != nullptr ? at->enter : enter;
    std::size_t& next = at != nullptr ? at->next : top_next;
    if (next >= pending.size()) {
      // Done with this folder: back to the one holding it, opened again if it was closed.
      if (at == nullptr) return;
      DirHandle leaving = std::move(at->dir);
      stack.pop_back();
      if (!stack.empty() && !stack.back().dir.valid()) {
        DeepLevel& above = stack.back();
        above.dir = leaving.open_parent(above.id);
        if (!above.dir.valid()) above.next = above.enter.size();  // moved meanwhile: the rest is left out
      }
      continue;
    }
    const DirHandle& parent = at != nullptr ? at->dir : top;
    const WalkFrame& parent_frame = at != nullptr ? at->frame : frame;
    DeepLevel& level = stack.emplace_back();
    level.name = std::move(pending[next++]);
    level.frame = parent_frame.below(level.name);
    level.dir = parent.open_child(level.name);
    const bool listed = level.dir.valid() && level.dir.list(entries);
    if (!listed) entries.clear();
    visit(level.dir, level.frame, listed, entries, level.enter);
    if (!listed || level.enter.empty()) {
      level.enter.clear();
      continue;
    }
    level.id = level.dir.identity();
    // The open folders stay bounded: the one kDeepWalkOpenFolders levels up is closed.
    if (stack.size() > kDeepWalkOpenFolders) stack[stack.size() - 1 - kDeepWalkOpenFolders].dir = DirHandle();
  }
}

}  // namespace norvel::platform
