// Cloud sync roots from the sync-root manager and the OneDrive variables, the listing-only walk of
// their files, and freeing local copies with attrib.
#include "protection/cloud.h"

#include <algorithm>

#include "paths.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/tools.h"
#include "text.h"

namespace norvel::protection::cloud {
namespace {

using platform::os;

constexpr std::string_view kSyncRootManager = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";

// A service is matched by how its registry name begins; `name` is the text shown to the user.
struct ServiceName {
  std::string_view prefix, name;
};
// Searched from the top, and the first matching prefix wins, with case respected. A new prefix
// that begins with an existing one must stand above it, or it is never reached.
constexpr ServiceName kServices[] = {
    {"OneDrive", "OneDrive"}, {"GoogleDrive", "Google Drive"}, {"DriveFS", "Google Drive"},
    {"Dropbox", "Dropbox"},   {"iCloudDrive", "iCloud Drive"}, {"Box", "Box"},
    {"ProtonDrive", "Proton Drive"}, {"pCloud", "pCloud"},
};

// Only the text before the first '!' counts: "GoogleDrive!abc" gives "GoogleDrive", shown as
// "Google Drive". With no '!' the whole subkey is used, and a service missing from the table keeps
// its own name.
std::string display_name(const std::string& subkey) {
  const std::string service = subkey.substr(0, subkey.find('!'));
  for (const ServiceName& row : kServices) {
    if (service.starts_with(row.prefix)) return std::string(row.name);
  }
  return service;
}

// Adds the root unless it is no existing folder or a root of the same path (ignoring ASCII case)
// is already listed.
void add_root(std::vector<CloudProvider>& roots, std::string path, std::string name) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) return;
  auto info = os().target_info(text_path(path));
  if (!info || info->kind != platform::FileKind::directory) return;
  // Lowered only for comparing; the stored id keeps its spelling. As the first entry for a path
  // stays, the order in which providers() adds roots decides the name.
  const std::string key = ascii_lower(path);
  for (const CloudProvider& root : roots) {
    if (ascii_lower(root.id) == key) return;
  }
  roots.push_back({std::move(path), std::move(name)});
}

// scan() and free() share this test, so a link or a folder is neither counted nor freed.
bool is_regular(const platform::FileInfo& info) {
  return info.kind == platform::FileKind::file && (info.attributes & kFolder) == 0 && !info.is_link;
}

// Walks one root. `seen` and `files` run on across all roots, while `summary` belongs to this root
// and must stay in place until the walk returns.
struct Walk {
  const std::atomic<bool>& cancel;
  const ScanProgress& progress;
  std::uint64_t& seen;
  std::vector<CloudFile>& files;
  CloudSummary& summary;
  // Carries a cancel up through the recursion, so the outer folders stop too even if the flag has
  // been cleared meanwhile.
  bool stopped = false;

  void folder(const std::filesystem::path& path) {
    auto listing = os().list_directory(path);
    // A folder that cannot be listed is skipped without an error, and its files are missing from
    // the totals.
    if (!listing) return;
    for (const platform::DirEntry& entry : *listing) {
      if (cancel.load()) {
        stopped = true;
        return;
      }
      if (!entry.info) continue;
      const platform::FileInfo& info = *entry.info;
      if (info.is_walkable_dir()) {
        folder(entry.path);
        if (stopped) return;
        continue;
      }
      if (!is_regular(info)) continue;
      ++seen;
      // The count spans all roots: 1,200 files give calls at 500 and 1,000, and scan() sends the
      // last one with 1,200. The callback may be empty.
      if (seen % 500 == 0 && progress) progress(seen, summary.provider.name);
      // Decided from the listing's attributes alone, without opening the file. Its size stays out
      // of the local bytes, since it takes no such space here.
      if ((info.attributes & kOnlineOnlyMask) != 0) {
        ++summary.cloud_only_files;
        continue;
      }
      ++summary.local_files;
      summary.local_bytes += info.size;
      // Smaller files still count in the summary, so the listed sizes can add up to less than
      // `local_bytes`.
      if (info.size >= kLargeFileBytes) {
        files.push_back({path_text(entry.path), path_text(entry.path.filename()), info.size, summary.provider.id,
                         platform::unix_seconds(info.modified), (info.attributes & kPinned) != 0});
      }
    }
  }
};

// Compares whole components, split at either slash: "a\..\b" is caught, "a..b" is not. A path
// without separators is one component.
bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name == "." || name == "..") return true;
    start = end + 1;
  }
  return false;
}

// Whether a folder between the root and the path (the root itself not counted, the path's own
// entry checked by its caller) is a link or a junction, read without following links: through one
// the path would name a file outside the root. A folder that cannot be read counts as one.
bool through_link(const std::string& root, const std::string& path) {
  // Climbs from the parent up to the root: for root C:\R and path C:\R\A\B\f.txt it checks
  // C:\R\A\B, then C:\R\A, and stops at C:\R.
  std::optional<std::string> folder = paths::parent(path);
  while (folder && paths::starts_with(*folder, root) && !paths::same(*folder, root)) {
    auto info = os().file_info(text_path(*folder));
    if (!info || info->is_link) return true;
    folder = paths::parent(*folder);
  }
  return false;
}

}  // namespace

void to_json(json::Value& json, const CloudProvider& provider) {
  json = {{"id", provider.id}, {"name", provider.name}};
}

void to_json(json::Value& json, const CloudFile& file) {
  json = {{"path", file.path},         {"name", file.name},    {"bytes", file.bytes}, {"provider_id", file.provider_id},
          {"modified", file.modified}, {"pinned", file.pinned}};
}

void to_json(json::Value& json, const CloudSummary& summary) {
  json = {{"provider", summary.provider},
          {"local_bytes", summary.local_bytes},
          {"local_files", summary.local_files},
          {"cloud_only_files", summary.cloud_only_files}};
}

void to_json(json::Value& json, const CloudReport& report) {
  json = {{"supported", report.supported},
          {"summaries", report.summaries},
          {"files", report.files},
          {"cancelled", report.cancelled}};
}

void to_json(json::Value& json, const CloudFreeResult& result) {
  json = {{"freed_bytes", result.freed_bytes}, {"freed", result.freed}, {"failures", result.failures}};
}

// Registry roots come first, then the variables, so a folder found in both keeps its registry
// name. The profile filter runs last and covers both sources.
std::vector<CloudProvider> providers(const Env& env) {
  std::vector<CloudProvider> roots;
  if (env.platform != Platform::windows) return roots;
  using platform::RegistryHive;
  platform::Registry& registry = platform::registry();
  if (auto services = registry.subkeys(RegistryHive::local_machine, kSyncRootManager)) {
    for (const std::string& service : *services) {
      const std::string key = std::string(kSyncRootManager) + "\\" + service + "\\UserSyncRoots";
      auto values = registry.values(RegistryHive::local_machine, key);
      if (!values) continue;
      for (const platform::RegistryEntry& value : *values) {
        // The stored bytes may end in terminating NULs. They must go before add_root(), which
        // looks for trailing backslashes and compares whole paths.
        std::string path = platform::decode_string(value.value.bytes);
        while (!path.empty() && path.back() == '\0') path.pop_back();
        add_root(roots, std::move(path), display_name(service));
      }
    }
  }
  for (std::string_view name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
    if (std::optional<std::string_view> value = env.var(name)) add_root(roots, std::string(*value), "OneDrive");
  }
  // Other users' roots are recorded there too: keep those inside this user's profile, compared
  // component by component, so "C:\Users\Ann" does not take "C:\Users\Anna\OneDrive".
  const std::string profile(env.var("USERPROFILE").value_or(""));
  // Without a profile nothing can be attributed to this user, so every root is dropped.
  std::erase_if(roots, [&](const CloudProvider& root) {
    return profile.empty() || !paths::starts_with(root.id, profile, paths::Case::insensitive);
  });
  return roots;
}

CloudReport scan(const Env& env, const std::atomic<bool>& cancel, const ScanProgress& progress) {
  CloudReport report;
  if (env.platform != Platform::windows) return report;
  report.supported = true;
  std::uint64_t seen = 0;
  for (CloudProvider& root : providers(env)) {
    CloudSummary summary{std::move(root)};
    // After a cancel the remaining roots still get a summary, with nothing counted.
    if (!cancel.load()) {
      Walk walk{cancel, progress, seen, report.files, summary};
      walk.folder(text_path(summary.provider.id));
    }
    report.summaries.push_back(std::move(summary));
  }
  // Largest first; files of equal size keep the order of the walk.
  std::stable_sort(report.files.begin(), report.files.end(),
                   [](const CloudFile& a, const CloudFile& b) { return a.bytes > b.bytes; });
  report.cancelled = cancel.load();
  if (progress) progress(seen, "");
  return report;
}

// Fails as a whole only off Windows. Otherwise each path given ends up in either `freed` or
// `failures`, and one failure does not stop the rest.
Result<CloudFreeResult> free(const Env& env, const std::vector<std::string>& paths) {
  if (env.platform != Platform::windows) {
    return make_error("Liberar copias locales de archivos en la nube solo es posible en Windows.");
  }
  CloudFreeResult result;
  // Looked up afresh, so the paths are checked against the current roots, not those of an earlier
  // scan.
  const std::vector<CloudProvider> roots = providers(env);
  for (const std::string& path : paths) {
    // Inside a root, and reached from it without passing through a link (a link to the user's
    // Documents inside the root would free a file that is not synchronised).
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const CloudProvider& root) {
      return paths::starts_with(path, root.id) && !paths::same(path, root.id) && !through_link(root.id, path);
    });
    bool freed = false;
    // The root check compares path text, so a ".." could still lead out of the root. Quotes and
    // NULs cannot occur in a Windows file name and could garble the command line.
    if (inside && !has_dot_component(path) && path.find('"') == std::string::npos &&
        path.find('\0') == std::string::npos) {
      // Read again because the file may have changed since it was listed. One that is already
      // online-only has no local copy to free and counts as a failure.
      auto info = os().file_info(text_path(path));
      if (info && is_regular(*info) && (info->attributes & kOnlineOnlyMask) == 0) {
        // +U marks the file as unpinned and -P clears "always keep on this device"; the sync
        // client then removes the local copy. `freed_bytes` therefore adds the size read before
        // the command, not space measured afterwards.
        auto ran = platform::run("attrib", {"+U", "-P", path});
        if (ran && ran->exit_code == 0) {
          result.freed_bytes += info->size;
          freed = true;
        }
      }
    }
    (freed ? result.freed : result.failures).push_back(path);
  }
  return result;
}

}  // namespace norvel::protection::cloud
