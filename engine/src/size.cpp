// Size measurement without following links.
#include "size.h"

#include <vector>

#include "platform/platform.h"

namespace norvel {

namespace {

bool stop_requested(const MeasureControl& control) {
  return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// Measures the path; with `one_mount`, entries on another mount than the path's folder add nothing.
// Each folder is read as a stream, so that a folder of a million files is never held at once.
Measure measure_path(const std::filesystem::path& path, bool one_mount, const MeasureControl& control) {
  platform::Os& system = platform::os();
  auto own = system.file_info(path);
  if (!own) return Measure{};
  Measure result;
  result.modified = own->modified;
  std::optional<std::uint64_t> mount;
  if (one_mount && own->mount) {
    auto folder = system.file_info(path.has_filename() ? path.parent_path() : path.parent_path().parent_path());
    mount = folder && folder->mount ? folder->mount : own->mount;
    if (*mount != *own->mount) {
      result.is_dir = own->is_walkable_dir();
      return result;
    }
  }
  if (!own->is_walkable_dir()) {
    result.bytes = own->size;
    result.files = 1;
    return result;
  }
  result.is_dir = true;
  // Folder entries add 0 bytes on every platform (what a folder's record reports as its size
  // differs between systems and file systems), so only the entries that are not folders count.
  // The walk goes to any depth, relative to open folders, never holding a path longer than needed.
  constexpr std::uint64_t kCheckEvery = 4096;  // entries between two looks at the cancel flag
  std::uint64_t unreported = 0;
  if (stop_requested(control)) return result;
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
    return Step::go_on;
  });
  if (control.entries != nullptr && unreported != 0) control.entries->fetch_add(unreported, std::memory_order_relaxed);
  return result;
}

}  // namespace

Measure measure(const std::filesystem::path& path) { return measure_path(path, false, {}); }

Measure measure_removable(const std::filesystem::path& path, const MeasureControl& control) {
  return measure_path(path, true, control);
}

}  // namespace norvel
