// Game library folders from the environment, Steam's library file and Epic's manifests; the game
// folders inside them and the names learned from running games.
#include "games/libraries.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "json.h"
#include "paths.h"
#include "platform/platform.h"
#include "text.h"
#include "utf8.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

// Library files and manifests are small; a larger one is not what these readers expect.
constexpr std::uint64_t kLibraryFileMaxBytes = 4 * 1024 * 1024;

// Folder order: root first, then component by component, byte order (so letter case counts).
bool path_before(const fs::path& a, const fs::path& b) {
  // Comparing components keeps a folder next to its subfolders: "/a/b" sorts before "/a-b",
  // whereas plain text order would put "/a-b" first because "-" precedes "/".
  const paths::Parts pa = paths::split(path_text(a));
  const paths::Parts pb = paths::split(path_text(b));
  if (pa.root != pb.root) return pa.root < pb.root;
  return pa.names < pb.names;
}

// A folder, or a link that leads to one.
bool is_folder(const fs::path& path) {
  platform::Os& os = platform::os();
  auto info = os.file_info(path);
  if (!info) return false;
  if (info->kind == platform::FileKind::directory) return true;
  if (!info->is_link && info->kind != platform::FileKind::other) return false;
  // A link or an entry of another kind must exist and list as a folder, so a link to a plain file
  // is refused.
  return os.exists(path) && os.list_directory(path).ok();
}

// The value of a variable as a path, or nothing when it is not set.
std::optional<fs::path> var_path(const Env& env, std::string_view name) {
  auto value = env.var(name);
  if (!value) return std::nullopt;
  return text_path(*value);
}

// Steps from one UTF-8 sequence to the next and gives up at the first invalid one. Empty input
// counts as text.
bool is_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8::Sequence sequence = utf8::decode(bytes, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

// The launchers' shared folders, never games.
constexpr std::array<std::string_view, 6> kSharedFolders = {
    "redist", "directx", "steamvr", "commonredist", "steamworks shared", "steam controller configs"};

// The table is in lower case and is compared with the whole name: "SteamVR" matches, "DirectX
// Demo" does not.
bool is_launcher_shared_folder(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::find(kSharedFolders.begin(), kSharedFolders.end(), lower) != kSharedFolders.end();
}

}  // namespace

// Scans line by line instead of parsing the nested format, and takes just the lines that start
// with the quoted key. A line with "path" and then "D:\\Games" yields D:\Games.
std::vector<std::string> vdf_paths(std::string_view text) {
  std::vector<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line break; clearing text then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii(line);
    constexpr std::string_view key = "\"path\"";
    if (!line.starts_with(key)) continue;
    std::string_view rest = trim_ascii(line.substr(key.size()));
    // The length test comes first because a lone quote is both front and back, and the subtraction
    // of 2 below would wrap around.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
    rest = rest.substr(1, rest.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      value += rest[i];
      // Keeps the first backslash of a pair and skips the second, so four become two. A single
      // backslash stays as it is.
      if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') ++i;
    }
    found.push_back(std::move(value));
  }
  return found;
}

// Each manifest stands alone: one that cannot be read, is not a JSON object or has no text
// location is skipped, and the rest still count. An unreadable folder gives an empty list.
std::vector<fs::path> epic_manifest_locations(const fs::path& folder) {
  std::vector<fs::path> found;
  auto entries = platform::os().list_directory(folder);
  if (!entries) return found;
  for (const platform::DirEntry& entry : *entries) {
    const std::string name = path_text(entry.path.filename());
    // The length test leaves out a file named just ".item".
    if (!name.ends_with(".item") || name.size() <= 5) continue;
    auto text = platform::os().read_file(entry.path, kLibraryFileMaxBytes);
    if (!text) continue;
    auto value = json::parse(*text);
    if (!value || !value->is_object()) continue;
    auto location = value->find("InstallLocation");
    if (location == value->end() || !location->is_string()) continue;
    found.push_back(text_path(location->get<std::string>()));
  }
  return found;
}

// Gathers candidate folders first, whether or not they exist, then sorts them, drops repeats and
// keeps those that are really folders.
std::vector<fs::path> libraries(const Env& env) {
  std::vector<fs::path> steam_roots;
  std::vector<fs::path> folders;
  switch (env.platform) {
    case Platform::windows:
      if (auto x86 = var_path(env, "ProgramFiles(x86)")) {
        // Steam roots are kept apart because they are not libraries themselves; the loop below
        // derives the library folders from each.
        steam_roots.push_back(*x86 / "Steam");
        folders.push_back(*x86 / "GOG Galaxy" / "Games");
      }
      if (auto programs = var_path(env, "ProgramFiles")) folders.push_back(*programs / "Epic Games");
      if (auto drive = env.var("SystemDrive")) {
        // "C:" followed by a backslash is the root folder of that drive.
        folders.push_back(text_path(std::string(*drive) + "\\") / "XboxGames");
      }
      if (auto data = var_path(env, "ProgramData")) {
        for (fs::path& location : epic_manifest_locations(*data / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests")) {
          folders.push_back(std::move(location));
        }
      }
      break;
    case Platform::macos:
      steam_roots.push_back(env.home / "Library" / "Application Support" / "Steam");
      break;
    case Platform::linux:
      steam_roots.push_back(env.home / ".local" / "share" / "Steam");
      steam_roots.push_back(env.home / ".steam" / "steam");
      // Flatpak gives each application its own home below ".var/app", so a Steam installed that
      // way keeps its data here.
      steam_roots.push_back(env.home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
      folders.push_back(env.home / "Games");
      break;
  }

  for (const fs::path& root : steam_roots) {
    // Added before the library file is read, so the root's own games count even when that file is
    // missing. If the file names the root again, the repeat is dropped below.
    folders.push_back(root / "steamapps" / "common");
    auto text = platform::os().read_file(root / "steamapps" / "libraryfolders.vdf", kLibraryFileMaxBytes);
    // A library file that is not text is skipped whole.
    if (!text || !is_text(*text)) continue;
    for (const std::string& path : vdf_paths(*text)) {
      folders.push_back(text_path(path) / "steamapps" / "common");
    }
  }

  // Brings equal paths together for std::unique. It also puts a folder before its subfolders, so
  // where libraries nest, classify meets the outer one first and names the game after the
  // component below that.
  std::stable_sort(folders.begin(), folders.end(), path_before);
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const fs::path& a, const fs::path& b) { return paths::same(a, b); }),
                folders.end());
  // Runs after the repeats are gone, so the disk is not asked twice about the same path.
  std::erase_if(folders, [](const fs::path& folder) { return !is_folder(folder); });
  return folders;
}

// Lists the game folders directly inside the roots, sorted by name without regard to case and with
// one entry per name.
std::vector<GameFolder> library_folders(const std::vector<std::string>& roots) {
  std::vector<GameFolder> folders;
  for (const std::string& root : roots) {
    const std::filesystem::path root_path = text_path(root);
    auto entries = platform::os().list_directory(root_path);
    if (!entries) continue;
    for (const platform::DirEntry& entry : *entries) {
      // Links are left out, as are files and entries whose details could not be read.
      if (!entry.info || entry.info->kind != platform::FileKind::directory || entry.info->is_link) continue;
      std::string name = path_text(entry.path.filename());
      if (name.empty() || name.front() == '.' || is_launcher_shared_folder(name)) continue;
      folders.push_back({name, path_text(root_path / text_path(name))});
    }
  }
  std::vector<std::pair<std::string, GameFolder>> keyed;
  keyed.reserve(folders.size());
  // The key is computed before the pair takes over the folder's contents, so it comes from the
  // intact name.
  for (GameFolder& folder : folders) keyed.emplace_back(lower_case(folder.name), std::move(folder));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GameFolder> out;
  for (auto& [key, folder] : keyed) {
    // "Doom" in one root and "DOOM" in another share a sort key. The stable sort keeps them in
    // root order, so the one from the earlier root stays.
    if (!out.empty() && ascii_lower(out.back().name) == ascii_lower(folder.name)) continue;
    out.push_back(std::move(folder));
  }
  return out;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged;
// null means the executable lies in none of the folders.
const GameFolder* folder_of(const std::vector<GameFolder>& folders, std::string_view exe) {
  for (const GameFolder& folder : folders) {
    if (paths::starts_with(exe, std::string_view(folder.path))) return &folder;
  }
  return nullptr;
}

// Notes which process runs from which game folder, keyed by the folder's name. The result is true
// when an entry was added or altered, which tells the caller whether the map differs from before.
bool learn(std::map<std::string, std::string>& learned, const std::vector<RunningGame>& running,
           const std::vector<std::string>& roots) {
  const std::vector<GameFolder> folders = library_folders(roots);
  if (folders.empty()) return false;
  bool changed = false;
  for (const RunningGame& game : running) {
    if (!game.exe) continue;
    const GameFolder* folder = folder_of(folders, *game.exe);
    if (!folder) continue;
    // try_emplace leaves an existing entry alone and returns its position, so one lookup serves
    // both cases. "Doom" first gets "doom.exe" and counts as a change; the same process again
    // changes nothing, and a different one replaces it.
    auto [place, added] = learned.try_emplace(folder->name, game.process);
    if (added) {
      changed = true;
    } else if (place->second != game.process) {
      place->second = game.process;
      changed = true;
    }
  }
  return changed;
}

}  // namespace norvel::games
