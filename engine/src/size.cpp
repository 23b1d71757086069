// Size measurement without following links.
#include "size.h"

#include <vector>

#include "platform/platform.h"

namespace norvel {

Measure measure(const std::filesystem::path& path) {
  platform::Os& system = platform::os();
  auto own = system.file_info(path);
  if (!own) return Measure{};
  Measure result;
  result.modified = own->modified;
  if (!own->is_walkable_dir()) {
    result.bytes = own->size;
    result.files = 1;
    return result;
  }
  result.is_dir = true;
  // Folder entries add 0 bytes on every platform (what a folder's record reports as its size
  // differs between systems and file systems), so only the entries that are not folders count.
  std::vector<std::filesystem::path> pending{path};
  while (!pending.empty()) {
    std::filesystem::path folder = std::move(pending.back());
    pending.pop_back();
    auto listing = system.list_directory(folder);
    if (!listing) continue;
    for (auto& entry : *listing) {
      if (!entry.info) continue;
      if (entry.info->is_walkable_dir()) {
        pending.push_back(std::move(entry.path));
      } else {
        // Files, and links of every kind (a junction too): one file of its own size.
        result.bytes += entry.info->size;
        result.files += 1;
      }
    }
  }
  return result;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  return floor<seconds>(time.time_since_epoch()).count();
}

}  // namespace norvel
