// The macOS bundle inventory.
#include "apps/inventory_macos.h"

#include <algorithm>

#include "apps/leftovers.h"
#include "folders.h"
#include "guard.h"
#include "paths.h"
#include "platform/platform.h"
#include "platform/resolve.h"
#include "plist.h"
#include "size.h"
#include "text.h"

namespace norvel::apps::mac {
namespace {

// Finds application bundles in the shared and the user's own Applications folders and describes
// each one, together with what it keeps in the user's Library. bundles gives the paths; inspect
// reads a bundle's Info.plist, decides whether it is a system application or running, and walks
// kCandidates for leftovers. Each row there pairs a Library folder with a rule for forming or
// matching an item's name, and the suffix matters only to the id_suffix rule. Without a usable
// bundle identifier no leftovers are searched.
struct Candidate {
  const char* folder;
  const char* kind;
  enum { id, name, id_suffix, prefs_family, group_family } rule;
  const char* suffix = "";
};

// Order matters where two rows can reach the same path: inspect keeps the first hit, so with the
// id row ahead of the name row such a folder is recorded as matched by its identifier.
constexpr Candidate kCandidates[] = {
    {"Application Support", "application_support", Candidate::id},
    {"Application Support", "application_support", Candidate::name},
    {"Caches", "caches", Candidate::id},
    {"Caches", "caches", Candidate::name},
    {"Logs", "logs", Candidate::id},
    {"Logs", "logs", Candidate::name},
    {"Containers", "containers", Candidate::id},
    {"Saved Application State", "saved_state", Candidate::id_suffix, ".savedState"},
    {"HTTPStorages", "http_storages", Candidate::id},
    {"HTTPStorages", "http_storages", Candidate::id_suffix, ".binarycookies"},
    {"WebKit", "webkit", Candidate::id},
    {"Cookies", "cookies", Candidate::id_suffix, ".binarycookies"},
    {"Preferences", "preferences", Candidate::id_suffix, ".plist"},
    {"Preferences", "preferences", Candidate::prefs_family},
    {"Group Containers", "group_containers", Candidate::group_family},
};

// Counts UTF-8 characters by leaving out continuation bytes. "é1" is three bytes but two
// characters, so it stays below the minimum of three that inspect sets for a name.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

// The identifier is used as a single path component below Library folders. A separator would lead
// into another folder, and "." or ".." would name the folder itself or its parent.
bool usable_bundle_id(const std::string& bundle_id) {
  if (bundle_id.empty() || bundle_id == "." || bundle_id == "..") return false;
  return bundle_id.find('/') == std::string::npos && bundle_id.find('\\') == std::string::npos;
}

std::vector<std::filesystem::path> bundles(const Env& env) {
  const std::vector<std::filesystem::path> folders{"/Applications", "/Applications/Utilities",
                                                   env.home / "Applications", env.home / "Applications" / "Utilities"};
  std::vector<std::filesystem::path> found;
  // The listing does not descend, which is why the Utilities folders are named separately.
  for (const auto& folder : folders) {
    auto entries = platform::os().list_directory(folder);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!entry.info || !entry.info->is_walkable_dir()) continue;
      if (ascii_lower(path_text(entry.path.extension())) != ".app") continue;
      // Keeps a bundle from being listed twice when two of the folders lead to the same path.
      bool listed = std::any_of(found.begin(), found.end(),
                                [&](const auto& p) { return paths::same(path_text(p), path_text(entry.path)); });
      if (!listed) found.push_back(entry.path);
    }
  }
  return found;
}

std::optional<AppInfo> inspect(const Env& env, const std::filesystem::path& bundle,
                               const std::vector<std::filesystem::path>& running) {
  if (!bundle.has_filename()) return std::nullopt;
  AppInfo app;
  app.id = path_text(bundle);
  app.path = app.id;
  app.name = path_text(bundle.stem());
  if (auto info = plist::read_file(bundle / "Contents" / "Info.plist")) {
    if (info->is_object()) {
      auto get = [&](const char* key) -> std::optional<std::string> {
        auto it = info->find(key);
        if (it == info->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      app.bundle_id = get("CFBundleIdentifier");
      app.version = get("CFBundleShortVersionString");
      // The build version stands in only when the short version is absent or is not text.
      if (!app.version) app.version = get("CFBundleVersion");
    }
  }
  auto canonical = platform::resolved_path(bundle);
  // Links are resolved first, so a bundle in /Applications that leads into /System counts as part
  // of the system. If resolving fails, the path is judged as given.
  const std::filesystem::path real = canonical ? *canonical : bundle;
  if (paths::starts_with(path_text(real), std::string("/System"))) {
    app.is_system = true;
  } else if (app.bundle_id && app.bundle_id->starts_with("com.apple.")) {
    // An Apple bundle with an App Store receipt was installed from the store and can be removed
    // like other applications; one without a receipt counts as part of the system.
    app.is_system = !platform::os().file_info(bundle / "Contents" / "_MASReceipt").ok();
  }
  const std::string macos_dir = path_text(bundle / "Contents" / "MacOS");
  const std::string real_macos_dir = path_text(real / "Contents" / "MacOS");
  // A process may report its executable by the linked or the resolved path, so both are compared.
  app.is_running = std::any_of(running.begin(), running.end(), [&](const auto& exe) {
    return paths::starts_with(path_text(exe), macos_dir) || paths::starts_with(path_text(exe), real_macos_dir);
  });
  const bool self = app.bundle_id && folders::is_norvel_bundle_id(*app.bundle_id);

  if (app.bundle_id && usable_bundle_id(*app.bundle_id)) {
    const std::string& id = *app.bundle_id;
    const std::filesystem::path library = env.home / "Library";
    // Records a candidate only if it exists, is no link, lies inside Library, is not protected and
    // is not recorded yet. Measuring comes last, so nothing is measured for a rejected path.
    auto take = [&](const std::filesystem::path& candidate, const Candidate& rule, const char* matched_by) {
      auto info = platform::os().file_info(candidate);
      if (!info || info->is_link) return;
      if (!is_inside(candidate, library) || is_protected(candidate, env)) return;
      const std::string text = path_text(candidate);
      for (const auto& leftover : app.leftovers) {
        if (leftover.path == text) return;
      }
      app.leftovers.push_back(Leftover{text, rule.kind, measure(candidate).bytes, matched_by});
    };
    for (const auto& rule : kCandidates) {
      const std::filesystem::path folder = library / rule.folder;
      switch (rule.rule) {
        case Candidate::id:
          take(folder / text_path(id), rule, "bundle_id");
          break;
        case Candidate::name:
          // A name of blanks and dots, or one with a separator, would name the folder itself.
          if (character_count(app.name) >= 3 && app.name.find('/') == std::string::npos &&
              app.name.find_first_not_of(" .") != std::string::npos) {
            take(folder / text_path(app.name), rule, "name");
          }
          break;
        case Candidate::id_suffix:
          take(folder / text_path(id + rule.suffix), rule, "bundle_id");
          break;
        case Candidate::prefs_family:
        case Candidate::group_family: {
          auto entries = platform::os().list_directory(folder);
          // This leaves only the switch; the loop goes on with the next rule.
          if (!entries) break;
          for (const auto& entry : *entries) {
            const std::string name = path_text(entry.path.filename());
            // With the identifier "com.x.app", the preferences rule takes "com.x.app.helper.plist"
            // but not "com.x.apple.plist", because a dot must follow the identifier. The group
            // rule takes "TEAM.com.x.app" and "group.com.x.app".
            bool matches = rule.rule == Candidate::prefs_family
                               ? name.size() >= id.size() + 6 && name.starts_with(id + ".") && name.ends_with(".plist")
                               : name.ends_with("." + id) || name == "group." + id;
            if (matches) take(entry.path, rule, "bundle_id");
          }
          break;
        }
      }
    }
  }
  for (const auto& leftover : app.leftovers) app.leftovers_bytes += leftover.bytes;
  app.removable = !app.is_system && !app.is_running && !self;
  app.source = AppSource::bundle;
  return app;
}

}  // namespace norvel::apps::mac
