// Removing files, links, empty folders and whole trees: what both faces share. Whole trees are
// removed relative to open folders and never through a link (remove_linux.cpp, remove_windows.cpp).
#include "platform/remove.h"

namespace norvel::platform {

std::optional<OsError> Os::removal_fault(const std::filesystem::path&) { return std::nullopt; }

namespace removal {

namespace {

std::vector<NativeName> names_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::vector<NativeName> root_names;
  std::vector<NativeName> path_names;
  std::filesystem::path root_part;
  std::filesystem::path path_part;
  for (const std::filesystem::path& name : root.relative_path()) {
    if (!name.empty()) root_names.push_back(name.native());
  }
  for (const std::filesystem::path& name : path.relative_path()) {
    if (!name.empty()) path_names.push_back(name.native());
  }
  if (root.root_path() != path.root_path() || path_names.size() <= root_names.size()) return {};
  for (std::size_t i = 0; i < root_names.size(); ++i) {
    if (root_names[i] != path_names[i]) return {};
  }
  std::vector<NativeName> below(path_names.begin() + static_cast<std::ptrdiff_t>(root_names.size()), path_names.end());
  for (const NativeName& name : below) {
    const std::filesystem::path as_path(name);
    if (as_path == "." || as_path == "..") return {};
  }
  return below;
}

}  // namespace

Target target_of(const std::filesystem::path& path, const std::filesystem::path& root) {
  Target target;
  target.entry = path.has_filename() ? path : path.parent_path();
  target.top = root.empty() ? target.entry.parent_path() : root;
  target.names = names_below(target.top, target.entry);
  return target;
}

}  // namespace removal

}  // namespace norvel::platform
