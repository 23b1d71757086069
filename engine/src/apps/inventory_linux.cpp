// The Linux desktop-entry inventory.
#include "apps/inventory_linux.h"

#include <algorithm>

#include "apps/inventory.h"
#include "apps/leftovers.h"
#include "apps/packages_linux.h"
#include "guard.h"
#include "paths.h"
#include "platform/platform.h"
#include "settings/access_linux.h"
#include "size.h"
#include "text.h"
#include "utf8.h"

namespace norvel::apps::linux {
namespace {

// A desktop entry is a small text file; anything larger is not one.
constexpr std::uint64_t kMaxEntryBytes = 1 << 20;

// When a key occurs more than once the first value in file order counts. Keys are compared with
// case.
std::optional<std::string> first(const std::vector<std::pair<std::string, std::string>>& fields,
                                 std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The folder an XDG base variable names, or its standard place below home when it is unset or
// names no folder of this user's own (another account's home, a system or shared folder: the
// cleanup rules' test), so that a leftover search never offers what lies there.
std::filesystem::path data_folder(const Env& env, const char* variable, const char* fallback) {
  if (auto value = env.var(variable); value && !is_unsafe_variable_folder(variable, *value, env)) {
    return text_path(*value);
  }
  return env.home / fallback;
}

bool exists_following_links(const std::filesystem::path& path) { return platform::os().exists(path); }

// Something that is no folder is there, links followed (a link is taken for what it leads to
// unless it is itself a folder junction).
bool is_regular_following_links(const std::filesystem::path& path) {
  // A path that exists but whose own details cannot be read counts as no folder.
  if (!platform::os().exists(path)) return false;
  auto own = platform::os().file_info(path);
  return !own || own->is_link || own->kind != platform::FileKind::directory;
}

// Whether the user owns the program an entry starts (so removing the entry is the user's own
// business): a program in the home folder, or one that is nowhere to be found.
bool owned_by_user(const Env& env, const std::string& program) {
  const std::string home = path_text(env.home);
  if (!program.empty() && program.front() == '/') {
    if (paths::starts_with(program, home)) return true;
    return !exists_following_links(text_path(program));
  }
  auto search = env.var("PATH");
  // Without a PATH a bare command name cannot be found, and a program that is nowhere to be found
  // counts as the user's.
  if (!search) return true;
  std::string_view rest = *search;
  // Walks PATH in order and lets the first folder that has the program decide, as a shell would.
  // With "/usr/bin:/home/u/bin" and the program in both, the copy in /usr/bin is met first and the
  // answer is false.
  for (;;) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    const std::filesystem::path candidate = text_path(dir) / text_path(program);
    if (is_regular_following_links(candidate)) return paths::starts_with(path_text(candidate), home);
    // No colon left means the piece just tried was the last one.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return true;
}

// The path returned here becomes the entry's `path`, the thing offered for removal, so it has to
// be a plain file, no link, inside the home folder and not protected. The extension is compared
// without case, so "Tool.appimage" passes.
std::optional<std::filesystem::path> accepted_appimage(const Env& env, const std::optional<std::string>& program) {
  if (!program || program->empty()) return std::nullopt;
  const std::filesystem::path path = text_path(*program);
  std::string extension = path_text(path.extension());
  if (!ascii_equal_ignoring_case(extension, ".AppImage")) return std::nullopt;
  if (!is_inside(path, env.home) || is_protected(path, env)) return std::nullopt;
  auto info = platform::os().file_info(path);
  if (!info || info->is_link || info->kind != platform::FileKind::file) return std::nullopt;
  return path;
}

// Running programs are known by their full paths, so an Exec line with a bare name such as "tool"
// is not matched and counts as not running.
bool same_as_running(const std::string& program, const std::vector<std::filesystem::path>& running) {
  if (program.empty() || program.front() != '/') return false;
  return std::any_of(running.begin(), running.end(),
                     [&](const std::filesystem::path& exe) { return paths::same(path_text(exe), program); });
}

// The folders a leftover search looks in, the same for every entry of one listing.
std::vector<SearchRoot> leftover_roots(const Env& env) {
  return {
      {path_text(data_folder(env, "XDG_CONFIG_HOME", ".config")), "config"},
      {path_text(data_folder(env, "XDG_CACHE_HOME", ".cache")), "caches"},
      {path_text(data_folder(env, "XDG_DATA_HOME", ".local/share")), "data"},
      {path_text(data_folder(env, "XDG_STATE_HOME", ".local/state")), "state"},
  };
}

std::optional<AppInfo> read_entry(const Env& env, const std::filesystem::path& file, bool is_system,
                                  const EntryFolders& folders, const std::vector<std::filesystem::path>& running,
                                  const std::vector<SearchRoot>& roots) {
  auto content = platform::os().read_file(file, kMaxEntryBytes);
  // Text that is not valid UTF-8 comes back changed from the lossy conversion, so the comparison
  // rejects such a file.
  if (!content || utf8::lossy(*content) != *content) return std::nullopt;
  const auto fields = settings::desktop_fields(*content);
  if (first(fields, "Type") != std::optional<std::string>("Application")) return std::nullopt;
  if (first(fields, "NoDisplay") == std::optional<std::string>("true")) return std::nullopt;
  if (first(fields, "Hidden") == std::optional<std::string>("true")) return std::nullopt;
  std::optional<std::string> name = first(fields, "Name");
  if (!name) return std::nullopt;
  // A user's entry with the same file name as one in the first system folder is left out here, and
  // the system's own entry stands for the application. The test for emptiness guards front().
  if (!is_system && !folders.system.empty() && exists_following_links(folders.system.front() / file.filename())) {
    return std::nullopt;
  }
  std::optional<std::string> program;
  if (auto exec = first(fields, "Exec")) program = exec_program(*exec);
  const std::string bundle_id = path_text(file.stem());
  std::optional<std::filesystem::path> appimage;
  // A system entry gets no AppImage, so its `path` stays the entry file.
  if (!is_system) appimage = accepted_appimage(env, program);

  AppInfo app;
  app.id = path_text(file);
  app.name = *name;
  app.bundle_id = bundle_id;
  app.path = appimage ? path_text(*appimage) : app.id;
  // Without an AppImage the size is 0, since the program of the Exec line is not what `path`
  // names.
  app.bytes = appimage ? measure(*appimage).bytes : 0;
  app.is_system = is_system;
  app.is_running = program && same_as_running(*program, running);
  app.leftovers_searched = !is_system;
  if (!is_system) {
    // An entry "tool.desktop" named "My Tool" that starts "/home/u/Apps/Tool.AppImage" is searched
    // under "tool", "Tool", "My Tool" and "my tool". The first is marked as the application's id,
    // the others as names.
    std::vector<SearchName> names{{bundle_id, "app_id"}};
    if (program) {
      const std::filesystem::path program_path = text_path(*program);
      if (program_path.has_filename()) names.push_back({path_text(program_path.stem()), "name"});
    }
    names.push_back({*name, "name"});
    names.push_back({lower_case(*name), "name"});
    app.leftovers = named_leftovers(env, roots, names);
    for (const auto& leftover : app.leftovers) app.leftovers_bytes += leftover.bytes;
    // An accepted AppImage already lies in the home folder, and an entry without a program starts
    // nothing that belongs to others; only the remaining entries need owned_by_user. A running
    // application is not removable even when it is owned.
    const bool owned = appimage || !program || owned_by_user(env, *program);
    app.removable = owned && !app.is_running;
  }
  app.source = AppSource::desktop;
  return app;
}

}  // namespace

// For example, /usr/bin/env LANG=C "/opt/My App/run" %U splits into four words. "%U" is dropped,
// "/usr/bin/env" is recognised as the wrapper, "LANG=C" is passed over as an assignment, and
// "/opt/My App/run" is the result.
std::optional<std::string> exec_program(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // The loop has no step of its own: each branch moves `i` by the number of bytes it used.
  for (std::size_t i = 0; i < exec.size();) {
    const char c = exec[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    // A backslash that ends the text inside quotes has nothing to take and is dropped.
    if (quoted && c == '\\') {
      ++i;
      if (i < exec.size()) {
        // The next character, whole (it may take several bytes).
        std::size_t length = 1;
        while (i + length < exec.size() && (static_cast<unsigned char>(exec[i + length]) & 0xC0) == 0x80) ++length;
        word.append(exec, i, length);
        i += length;
      }
      continue;
    }
    if (!quoted) {
      // The result is the blank's length in bytes, 0 when there is none, because a Unicode blank
      // may take several bytes. Blanks in a row add no empty words.
      if (std::size_t blank = unicode_space_at(exec, i)) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
        i += blank;
        continue;
      }
    }
    word += c;
    ++i;
  }
  // The last word has no blank behind it and is added here, also when its quote was never closed.
  if (!word.empty()) words.push_back(std::move(word));

  std::vector<std::string> candidates;
  for (auto& w : words) {
    // front() needs a word with at least one character, which holds because empty words are not
    // stored above.
    if (w.front() != '%') candidates.push_back(std::move(w));
  }
  if (candidates.empty()) return std::nullopt;
  const std::string& program = candidates.front();
  // The length test keeps a bare "/env" from counting as the wrapper.
  const bool env_wrapper = program == "env" || (program.size() > 4 && program.ends_with("/env"));
  if (!env_wrapper) return program;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].front() != '-' && candidates[i].find('=') == std::string::npos) return candidates[i];
  }
  return std::nullopt;
}

EntryFolders entry_folders(const Env& env) {
  return {data_folder(env, "XDG_DATA_HOME", ".local/share") / "applications",
          {"/usr/share/applications", "/usr/local/share/applications"}};
}

// The running programs and the leftover folders are the same for each entry, so they are gathered
// once and passed down. A folder that cannot be listed is skipped, and the others are still read.
std::vector<AppInfo> list_in(const Env& env, const EntryFolders& folders) {
  const std::vector<std::filesystem::path> running = running_executables();
  const std::vector<SearchRoot> roots = leftover_roots(env);
  std::vector<AppInfo> found;
  std::vector<std::pair<std::filesystem::path, bool>> order{{folders.user, false}};
  for (const auto& folder : folders.system) order.emplace_back(folder, true);
  for (const auto& [folder, is_system] : order) {
    auto entries = platform::os().list_directory(folder);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!entry.info) continue;
      if (entry.path.extension() != ".desktop") continue;
      if (auto app = read_entry(env, entry.path, is_system, folders, running, roots)) found.push_back(std::move(*app));
    }
  }
  // Must come before the Flatpak applications are appended, so that package owners are looked up
  // for desktop entries only.
  add_packages(found);
  auto flatpak_apps = flatpaks(env);
  found.insert(found.end(), std::make_move_iterator(flatpak_apps.begin()), std::make_move_iterator(flatpak_apps.end()));
  return found;
}

std::vector<AppInfo> list(const Env& env) { return list_in(env, entry_folders(env)); }

}  // namespace norvel::apps::linux
