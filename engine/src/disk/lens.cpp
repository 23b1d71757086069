// The space map walk: one listing per folder, sizes summed bottom-up from the returned nodes, nodes
// and path texts built only within the displayed depth.
#include "disk/lens.h"

#include <algorithm>

#include <oneapi/tbb/parallel_for.h>

#include "json.h"  // std::optional written as null
#include "paths.h"
#include "platform/walk.h"
#include "progress.h"
#include "text.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using platform::DirHandle;
using platform::EntryKind;
using platform::ListedEntry;
using platform::NativeName;

using platform::WalkFrame;

// The node's name: the final component, or the whole path text when there is none (C:\, /).
std::string display_name(const fs::path& path) {
  std::string text = path_text(path);
  auto parts = paths::split(text);
  return parts.names.empty() ? text : parts.names.back();
}

std::uint64_t child_cap(std::uint64_t top, std::uint64_t level) {
  return level == 0 ? top : std::max<std::uint64_t>(top / 4, 8);
}

// Walks one folder. `shown` is its full path when its node is displayed (the root, or a child of a
// folder with depth left), else none: such a folder only reports its totals.
LensNode walk_folder(WalkState& state, const DirHandle& dir, const WalkFrame& frame, const fs::path* shown,
                     std::uint64_t depth, std::uint64_t top, std::uint64_t level) {
  LensNode node;
  node.is_dir = true;
  if (state.cancel.load(std::memory_order_relaxed)) return node;

  std::vector<ListedEntry> entries;
  if (!dir.valid() || !dir.list(entries)) {
    node.unreadable = true;
    state.record_unreadable(path_text(shown != nullptr ? *shown : frame.path()));
    return node;
  }

  std::vector<LensNode> file_nodes;
  std::vector<NativeName> subfolders;
  std::uint64_t counted = 0;
  for (auto& entry : entries) {
    if (entry.kind == EntryKind::folder) {
      subfolders.push_back(std::move(entry.name));
      continue;
    }
    // Files and links of every kind count as files of their own listed length.
    if (!dir.stat(entry)) continue;  // vanished since the listing
    if (entry.kind == EntryKind::folder) {
      subfolders.push_back(std::move(entry.name));
      continue;
    }
    ++counted;
    node.bytes += entry.bytes;
    if (depth > 0) {
      LensNode file;
      fs::path path = *shown / entry.name;
      file.name = platform::name_text(entry.name);
      file.path = path_text(path);
      file.bytes = entry.bytes;
      file.files = 1;
      file_nodes.push_back(std::move(file));
    }
  }
  entries.clear();
  entries.shrink_to_fit();
  node.files = counted;
  state.progress.add(counted);
  if (level == 1 && frame.name != nullptr) state.progress.set_detail(platform::name_text(*frame.name));

  std::vector<LensNode> folder_nodes(subfolders.size());
  std::uint64_t below_depth = depth > 0 ? depth - 1 : 0;
  auto walk_child = [&](std::size_t index) {
    WalkFrame child = frame.below(subfolders[index]);
    // A folder too deep to enter is shown as one whose listing failed.
    DirHandle child_dir = frame.may_enter_child() ? dir.open_child(subfolders[index]) : DirHandle();
    if (depth > 0) {
      fs::path path = *shown / subfolders[index];
      LensNode child_node = walk_folder(state, child_dir, child, &path, below_depth, top, level + 1);
      child_node.name = platform::name_text(subfolders[index]);
      child_node.path = path_text(path);
      folder_nodes[index] = std::move(child_node);
    } else {
      folder_nodes[index] = walk_folder(state, child_dir, child, nullptr, 0, top, level + 1);
    }
  };
  if (subfolders.size() == 1) {
    walk_child(0);
  } else if (!subfolders.empty()) {
    tbb::parallel_for(std::size_t{0}, subfolders.size(), walk_child);
  }
  for (const auto& child : folder_nodes) {
    node.bytes += child.bytes;
    node.files += child.files;
  }
  if (depth == 0) return node;

  std::vector<LensNode> children = std::move(folder_nodes);
  children.reserve(children.size() + file_nodes.size());
  std::move(file_nodes.begin(), file_nodes.end(), std::back_inserter(children));
  std::stable_sort(children.begin(), children.end(), [](const LensNode& a, const LensNode& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.name < b.name;
  });
  std::uint64_t cap = child_cap(top, level);
  if (children.size() > cap) {
    LensNode merged;
    merged.name = "Otros";
    merged.path = path_text(*shown);
    merged.other_count = children.size() - cap;
    for (std::size_t i = static_cast<std::size_t>(cap); i < children.size(); ++i) {
      merged.bytes += children[i].bytes;
      merged.files += children[i].files;
    }
    children.resize(static_cast<std::size_t>(cap));
    children.push_back(std::move(merged));
  }
  node.children = std::move(children);
  return node;
}

}  // namespace

void WalkState::record_unreadable(std::string path) {
  std::lock_guard lock(unreadable_mutex);
  ++unreadable_count;
  if (unreadable.size() < kUnreadableKept) unreadable.push_back(std::move(path));
}

LensNode walk_dir(WalkState& state, const fs::path& dir, std::uint64_t depth, std::uint64_t top, std::uint64_t level) {
  platform::raise_open_file_limit();
  WalkFrame frame{nullptr, &dir, nullptr, 0};
  DirHandle handle = state.cancel.load(std::memory_order_relaxed) ? DirHandle() : DirHandle::open(dir);
  LensNode node = walk_folder(state, handle, frame, &dir, depth, top, level);
  node.name = display_name(dir);
  node.path = path_text(dir);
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
  };
  auto walked = run_with_progress("lens", sink, [&](Progress& progress) {
    progress.set_detail(path_text(root));
    WalkState state{cancel, progress, {}, {}, 0};
    Walked result;
    result.root = walk_dir(state, root, options.depth, top, 0);
    std::lock_guard lock(state.unreadable_mutex);
    result.unreadable = std::move(state.unreadable);
    result.unreadable_count = state.unreadable_count;
    return result;
  });
  if (!walked) return Error{walked.error()};
  LensReport report;
  report.root = std::move(walked->root);
  report.total_files = report.root.files;
  report.unreadable = std::move(walked->unreadable);
  report.unreadable_count = walked->unreadable_count;
  report.duration_ms = elapsed_ms(start);
  report.cancelled = cancel.load();
  return report;
}

void to_json(json::Value& j, const LensNode& node) {
  j = json::Value::object();
  j["name"] = node.name;
  j["path"] = node.path;
  j["bytes"] = node.bytes;
  j["files"] = node.files;
  j["is_dir"] = node.is_dir;
  j["children"] = json::Value::array();
  for (const auto& child : node.children) j["children"].push_back(child);
  j["other_count"] = node.other_count;
  j["unreadable"] = node.unreadable;
}

void to_json(json::Value& j, const LensReport& report) {
  j = json::Value::object();
  j["root"] = report.root;
  j["total_files"] = report.total_files;
  j["unreadable"] = report.unreadable;
  j["unreadable_count"] = report.unreadable_count;
  j["duration_ms"] = report.duration_ms;
  j["cancelled"] = report.cancelled;
}

}  // namespace norvel::disk
