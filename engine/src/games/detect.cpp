// Running-game detection over the process list.
#include "games/detect.h"

#include <algorithm>

#include "games/libraries.h"
#include "paths.h"
#include "platform/platform.h"
#include "plist.h"
#include "text.h"

namespace norvel::games {
namespace {

namespace fs = std::filesystem;

// Decides which running processes are games by putting each live process through a fixed series of
// tests and then tidying the result. running gathers the catalogue, the library folders and the
// process list for detect, which calls classify on each process, sorts the hits and drops repeats.
// classify stops at the first test that decides: launchers, then known names, then the tests that
// need the executable's path. The name tests accept either the executable's file name or the name
// the system reports, so a match on one is enough.
bool listed(const std::vector<std::string>& names, std::string_view process, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
    return ascii_equal_ignoring_case(entry, process) || ascii_equal_ignoring_case(entry, name);
  });
}

// The last component of a path text, or nothing when it has none (a bare root).
std::optional<std::string> file_name(std::string_view path) {
  paths::Parts parts = paths::split(path);
  if (parts.names.empty()) return std::nullopt;
  return std::move(parts.names.back());
}

// The name of the folder directly inside `library` on the way to `exe` (or the file's own name),
// when `exe` lies below `library`; nothing when it does not, or is the folder itself.
std::optional<std::optional<std::string>> library_name(std::string_view exe, const fs::path& library) {
  const std::string base = path_text(library);
  if (!paths::starts_with(exe, std::string_view(base))) return std::nullopt;
  // The number of components in the library path is also the index of the first one below it: for
  // "/home/u/Games" it is 3, and component 3 of "/home/u/Games/Foo/bin/foo" is "Foo".
  const std::size_t depth = paths::split(base).names.size();
  paths::Parts parts = paths::split(exe);
  // The inner empty value means the path is the library itself, the outer one that it lies
  // elsewhere; classify treats the two differently.
  if (parts.names.size() <= depth) return std::optional<std::string>();
  return std::optional<std::string>(std::move(parts.names[depth]));
}

// macOS: the innermost ".app" bundle holding the executable, when its Info.plist files it under games.
std::optional<std::string> bundle_game(const fs::path& exe) {
  fs::path bundle = exe;
  while (bundle.extension() != ".app") {
    // Ends the climb at the root, whose parent is itself; without this test a program outside a
    // bundle would loop forever.
    if (!bundle.has_relative_path() || bundle.parent_path() == bundle) return std::nullopt;
    bundle = bundle.parent_path();
  }
  auto info = plist::read_file(bundle / "Contents" / "Info.plist");
  if (!info || !info->is_object()) return std::nullopt;
  auto category = info->find("LSApplicationCategoryType");
  if (category == info->end() || !category->is_string()) return std::nullopt;
  // A substring test, so "public.app-category.games" and "public.app-category.action-games" both
  // pass.
  if (category->get_ref<const std::string&>().find("games") == std::string::npos) return std::nullopt;
  // The key is chosen by presence alone. When its value is not text, the bundle's own file name is
  // used, so "Foo.app" gives "Foo".
  const char* key = info->contains("CFBundleDisplayName") ? "CFBundleDisplayName" : "CFBundleName";
  auto name = info->find(key);
  if (name != info->end() && name->is_string()) return name->get<std::string>();
  return path_text(bundle.stem());
}

}  // namespace

RunningGame RunningGame::read_json(json::Object& o) {
  RunningGame game;
  game.pid = o.required<std::uint32_t>("pid");
  game.name = o.required<std::string>("name");
  game.process = o.required<std::string>("process");
  game.exe = o.optional<std::string>("exe");
  game.source = o.required<GameSource>("source");
  return game;
}

void to_json(json::Value& j, const RunningGame& game) {
  j = {{"pid", game.pid}, {"name", game.name}, {"process", game.process}, {"exe", game.exe}, {"source", game.source}};
}

std::vector<ProcessInfo> processes(const Env&) {
  std::vector<ProcessInfo> list;
  for (platform::ProcessInfo& process : platform::os().processes()) {
    if (!process.alive) continue;
    list.push_back({std::move(process.name), std::move(process.executable), process.pid});
  }
  return list;
}

std::optional<RunningGame> classify(Platform platform, const GameFile& catalogue,
                                    const std::vector<fs::path>& libraries, const ProcessInfo& process) {
  std::optional<std::string> exe;
  if (process.exe) exe = path_text(*process.exe);
  std::string process_name = process.name;
  if (exe) {
    // The file name replaces the reported name in the result, but process.name still goes to the
    // name tests beside it.
    if (auto name = file_name(*exe)) process_name = std::move(*name);
  }
  // Captures the locals by reference, so it must not outlive this call.
  const auto game = [&](std::string name, GameSource source) {
    return RunningGame{std::move(name), process_name, exe, process.pid, source};
  };

  // Launchers come first because one installed inside a library folder would otherwise be reported
  // as a game.
  if (listed(catalogue.launchers, process_name, process.name)) return std::nullopt;
  for (const KnownGame& known : catalogue.games) {
    if (listed(known.for_platform(platform), process_name, process.name)) return game(known.name, GameSource::known);
  }
  if (!exe) return std::nullopt;
  for (const fs::path& library : libraries) {
    auto name = library_name(*exe, library);
    if (!name) continue;
    if (!*name) return std::nullopt;  // the executable is the library folder itself
    return game(std::move(**name), GameSource::library);
  }
  if (platform != Platform::macos) return std::nullopt;
  if (auto name = bundle_game(*process.exe)) return game(std::move(*name), GameSource::category);
  return std::nullopt;
}

std::vector<RunningGame> detect(Platform platform, const GameFile& catalogue,
                                const std::vector<fs::path>& libraries,
                                const std::vector<ProcessInfo>& processes) {
  std::vector<RunningGame> games;
  for (const ProcessInfo& process : processes) {
    if (auto game = classify(platform, catalogue, libraries, process)) games.push_back(std::move(*game));
  }
  // Sorting must come before the removal of repeats, because std::unique compares neighbours only.
  // Two "doom.exe" processes with the same game name and pids 40 and 12 end up as 12, 40, and 12
  // is kept.
  std::stable_sort(games.begin(), games.end(), [](const RunningGame& a, const RunningGame& b) {
    if (a.name != b.name) return a.name < b.name;  // byte order: char_traits<char> compares as unsigned
    return a.pid < b.pid;
  });
  games.erase(std::unique(games.begin(), games.end(),
                          [](const RunningGame& kept, const RunningGame& next) { return kept.process == next.process; }),
              games.end());
  return games;
}

std::vector<RunningGame> running(const Env& env) {
  // The catalogue and the folders are read anew on each call, so a library added meanwhile is seen
  // by the next one.
  const GameFile catalogue = builtin();
  const std::vector<fs::path> folders = libraries(env);
  return detect(env.platform, catalogue, folders, processes(env));
}

}  // namespace norvel::games
