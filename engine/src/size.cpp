// Size measurement without following links.
#include "size.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace norvel {

namespace {

bool stop_requested(const MeasureControl& control) {
  return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// The three permission bits (read 4, write 2, search 1) that apply to the remover on an entry; all
// of them where the entry's mode or owner is not known (nothing is judged then) or for root.
unsigned permission_bits(const platform::FileInfo& info, const Remover& remover) {
  if (remover.uid == 0 || !info.mode || !info.owner) return 7;
  if (*info.owner == remover.uid) return (*info.mode >> 6) & 7;
  if (info.group && std::find(remover.groups.begin(), remover.groups.end(), *info.group) != remover.groups.end()) {
    return (*info.mode >> 3) & 7;
  }
  return *info.mode & 7;
}

// What a folder lets the remover do with its entries.
struct FolderAccess {
  bool writable = true;  // may write and search it: its entries can be unlinked
  bool listable = true;  // may read and search it: its entries can be found
  bool sticky = false;
  std::optional<std::uint32_t> owner;
};

FolderAccess folder_access(const platform::FileInfo& info, const Remover* remover) {
  FolderAccess access;
  if (remover == nullptr) return access;
  const unsigned bits = permission_bits(info, *remover);
  access.writable = (bits & 3) == 3;
  access.listable = (bits & 5) == 5;
  access.sticky = remover->uid != 0 && info.is_sticky();
  access.owner = info.owner;
  return access;
}

// Why the remover may not unlink `entry` from a folder of this access; none when it may.
std::optional<RemovalObstacle::Kind> unlink_obstacle(const FolderAccess& folder, const platform::FileInfo& entry,
                                                     const Remover& remover) {
  if (!folder.writable) return RemovalObstacle::Kind::folder_not_writable;
  if (folder.sticky && entry.owner && *entry.owner != remover.uid && folder.owner != remover.uid) {
    return RemovalObstacle::Kind::sticky_folder;
  }
  return std::nullopt;
}

// Measures the path; with `one_mount`, entries on another mount than the path's folder add nothing.
// Each folder is read as a stream, so that a folder of a million files is never held at once.
Measure measure_path(const std::filesystem::path& path, bool one_mount, const MeasureControl& control) {
  platform::Os& system = platform::os();
  platform::OsResult<platform::FileInfo> own =
      control.own != nullptr ? platform::OsResult<platform::FileInfo>(*control.own) : system.file_info(path);
  if (!own) return Measure{};
  Measure result;
  result.modified = own->modified;
  const Remover* remover = control.remover;
  auto note = [&result](RemovalObstacle::Kind kind, const std::filesystem::path& at) {
    if (!result.obstacle) result.obstacle = RemovalObstacle{kind, at};
  };
  auto keep_link = [&control](const platform::FileInfo& info) {
    if (control.linked != nullptr && info.links > 1 && info.identity && !info.is_walkable_dir()) {
      control.linked->push_back(LinkedName{*info.identity, info.size, info.links});
    }
  };
  std::optional<std::uint64_t> mount;
  if ((one_mount && own->mount) || remover != nullptr) {
    platform::OsResult<platform::FileInfo> folder =
        control.folder != nullptr
            ? platform::OsResult<platform::FileInfo>(*control.folder)
            : system.file_info(path.has_filename() ? path.parent_path() : path.parent_path().parent_path());
    if (remover != nullptr && folder) {
      if (auto kind = unlink_obstacle(folder_access(*folder, remover), *own, *remover)) note(*kind, path);
    }
    if (one_mount && own->mount) {
      mount = folder && folder->mount ? folder->mount : own->mount;
      if (*mount != *own->mount) {
        result.is_dir = own->is_walkable_dir();
        return result;
      }
    }
  }
  if (!own->is_walkable_dir()) {
    result.bytes = own->size;
    result.files = 1;
    keep_link(*own);
    return result;
  }
  result.is_dir = true;
  const Remover* judged = control.judge_below ? remover : nullptr;
  // Folder entries add 0 bytes on every platform (what a folder's record reports as its size
  // differs between systems and file systems), so only the entries that are not folders count.
  // Unless it judges removals, the walk goes to any depth, relative to open folders, never holding a
  // path longer than needed.
  constexpr std::uint64_t kCheckEvery = 4096;  // entries between two looks at the cancel flag
  std::uint64_t unreported = 0;
  if (stop_requested(control)) return result;
  if (judged == nullptr) {
    using Step = platform::Os::TreeStep;
    (void)system.visit_tree(path, [&](const std::filesystem::path::string_type&, const platform::FileInfo* info) {
      if (++unreported == kCheckEvery) {
        if (control.entries != nullptr) control.entries->fetch_add(unreported, std::memory_order_relaxed);
        unreported = 0;
        if (stop_requested(control)) return Step::stop;
      }
      if (info == nullptr) return Step::go_on;
      if (mount && info->mount && *info->mount != *mount) return Step::go_on;
      if (info->is_walkable_dir()) return Step::enter;
      // Files, and links of every kind (a junction too): one file of its own size.
      result.bytes = saturating_add(result.bytes, info->size);
      result.files += 1;
      keep_link(*info);
      return Step::go_on;
    });
    if (control.entries != nullptr && unreported != 0) control.entries->fetch_add(unreported, std::memory_order_relaxed);
    return result;
  }
  // Judging what the remover may take needs each entry's folder: this walk goes folder by folder,
  // by path.
  bool stopped = false;
  struct Pending {
    std::filesystem::path path;
    FolderAccess access;
  };
  std::vector<Pending> pending{Pending{path, folder_access(*own, judged)}};
  const Pending* folder_at = nullptr;
  std::vector<Pending> found;  // the subfolders of the folder being read
  const platform::Os::EntryVisitor visit = [&](const std::filesystem::path::string_type& name,
                                               const platform::FileInfo* info) {
    if (++unreported == kCheckEvery) {
      if (control.entries != nullptr) control.entries->fetch_add(unreported, std::memory_order_relaxed);
      unreported = 0;
      if (stop_requested(control)) {
        stopped = true;
        return false;
      }
    }
    if (info == nullptr) return true;
    if (mount && info->mount && *info->mount != *mount) return true;
    if (!result.obstacle) {
      if (auto kind = unlink_obstacle(folder_at->access, *info, *judged)) note(*kind, folder_at->path / name);
    }
    if (info->is_walkable_dir()) {
      found.push_back(Pending{folder_at->path / name, folder_access(*info, judged)});
    } else {
      // Files, and links of every kind (a junction too): one file of its own size.
      result.bytes = saturating_add(result.bytes, info->size);
      result.files += 1;
      keep_link(*info);
    }
    return true;
  };
  while (!pending.empty() && !stopped && !stop_requested(control)) {
    const Pending folder = std::move(pending.back());
    pending.pop_back();
    folder_at = &folder;
    found.clear();
    if (!folder.access.listable) note(RemovalObstacle::Kind::unreadable_folder, folder.path);
    platform::OsResult<void> listed = system.visit_directory(folder.path, visit);
    if (!listed && listed.error().kind == platform::ErrorKind::permission_denied) {
      note(RemovalObstacle::Kind::unreadable_folder, folder.path);
    }
    // Depth first, the first subfolder read first.
    for (auto it = found.rbegin(); it != found.rend(); ++it) pending.push_back(std::move(*it));
  }
  if (control.entries != nullptr && unreported != 0) control.entries->fetch_add(unreported, std::memory_order_relaxed);
  return result;
}

}  // namespace

std::optional<Remover> Remover::current() {
  platform::Os& system = platform::os();
  const std::optional<std::uint32_t> uid = system.user_id();
  // Root's removals are not held back by owners and modes: nothing to judge.
  if (!uid || *uid == 0) return std::nullopt;
  return Remover{*uid, system.user_groups()};
}

Measure measure(const std::filesystem::path& path) { return measure_path(path, false, {}); }

Measure measure(const std::filesystem::path& path, const MeasureControl& control) {
  return measure_path(path, false, control);
}

Measure measure_removable(const std::filesystem::path& path, const MeasureControl& control) {
  return measure_path(path, true, control);
}

}  // namespace norvel
