// Closing programs by name key or by install folder, and the wait that counts how many ended.
#include "apps/close.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "apps/inventory.h"
#include "apps/inventory_windows.h"
#include "guard.h"
#include "paths.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/quit.h"
#include "platform/tools.h"
#include "text.h"

namespace norvel::apps {
namespace {

// Whether the process's name gives this key.
bool gives_key(const platform::ProcessInfo& process, const std::string& key) {
  return program_key(trim_ascii(process.name)) == key;
}

// The pids of live processes whose name gives this key.
std::set<std::uint32_t> matching(const std::string& key) {
  std::set<std::uint32_t> pids;
  for (const auto& process : platform::os().processes()) {
    if (process.alive && gives_key(process, key)) pids.insert(process.pid);
  }
  return pids;
}

// Checks up to 20 times, 250 ms apart, how many of the processes asked to close have ended; stops
// once all have.
std::uint64_t count_ended(const std::set<std::uint32_t>& collected) {
  platform::Clock& clock = platform::clock();
  std::size_t ended = 0;
  for (int check = 0; check < 20; ++check) {
    clock.sleep_for(std::chrono::milliseconds(250));
    std::set<std::uint32_t> alive;
    for (const auto& process : platform::os().processes()) {
      if (process.alive && collected.count(process.pid)) alive.insert(process.pid);
    }
    ended = collected.size() - alive.size();
    if (ended == collected.size()) break;
  }
  return static_cast<std::uint64_t>(ended);
}

// Whether the folder holds more than one application's files: the Windows folder with its
// System32 and SysWOW64, Program Files, Program Files (x86) or ProgramData themselves, the user's
// profile, its AppData roots or its own program folder (AppData\Local\Programs), any account's
// profile (Os::user_homes), or a folder above one of them (a drive root, C:\Users). An application
// registered there has no install folder of its own, and closing what runs from it would close the
// system's programs (C:\Windows holds explorer.exe) or every program of a user.
bool is_shared_folder(const Env& env, const std::string& folder) {
  std::vector<std::filesystem::path> shared = platform::os().user_homes();
  std::vector<std::filesystem::path> windows_folders;
  for (const std::filesystem::path& profile : {env.home, text_path(env.var("USERPROFILE").value_or(""))}) {
    if (profile.empty()) continue;
    for (const char* below : {"", "AppData", "AppData/Local", "AppData/Roaming", "AppData/LocalLow",
                              "AppData/Local/Programs"}) {
      shared.push_back(*below ? profile / below : profile);
    }
  }
  for (std::string_view name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "ALLUSERSPROFILE",
                                "APPDATA", "LOCALAPPDATA"}) {
    if (auto value = env.var(name); value && !value->empty()) shared.push_back(text_path(*value));
  }
  for (std::string_view name : {"SystemRoot", "windir"}) {
    if (auto value = env.var(name); value && !value->empty()) windows_folders.push_back(text_path(*value));
  }
  if (env.platform == Platform::windows) {
    for (const char* standard : {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData"}) {
      shared.push_back(text_path(standard));
    }
    windows_folders.push_back(text_path("C:\\Windows"));
  }
  for (const std::filesystem::path& windows : windows_folders) {
    shared.push_back(windows);
    shared.push_back(windows / "System32");
    shared.push_back(windows / "SysWOW64");
  }
  const std::filesystem::path path = text_path(folder);
  return std::any_of(shared.begin(), shared.end(),
                     [&](const std::filesystem::path& one) { return guard::is_at_or_above(path, one, env); });
}

}  // namespace

Result<std::uint64_t> close_app(const std::string& name, const std::vector<std::string>& requires_closed) {
  std::string key = program_key(trim_ascii(name));
  bool allowed = std::any_of(requires_closed.begin(), requires_closed.end(),
                             [&](const std::string& listed) { return program_key(trim_ascii(listed)) == key; });
  if (!allowed) return make_error("Norvel no cierra «" + name + "».");
  std::set<std::uint32_t> collected = matching(key);
  if (collected.empty()) return std::uint64_t{0};
  const std::string asked = program_key(trim_ascii(key));
  platform::ask_to_quit(key, [&](const platform::ProcessInfo& process) { return gives_key(process, asked); });
  return count_ended(collected);
}

Result<std::uint64_t> close_app_by_id(const Env& env, const std::string& id) {
  std::optional<AppInfo> app = app_by_id(env, id);
  if (!app) return make_error("Esa app ya no está instalada.");
  const std::string& folder = app->path;
  if (windows::component_count(folder) < 3 || is_shared_folder(env, folder)) return std::uint64_t{0};
  auto info = platform::os().file_info(text_path(folder));
  if (!info) return std::uint64_t{0};
  const bool is_folder = info->kind == platform::FileKind::directory;

  std::map<std::string, std::vector<std::uint32_t>> by_name;  // name key -> pids, names ascending
  std::set<std::uint32_t> collected;
  for (const auto& process : platform::os().processes()) {
    if (!process.alive || !process.executable) continue;
    const std::string exe = path_text(*process.executable);
    bool belongs = paths::same(exe, folder) || (is_folder && paths::starts_with(exe, folder));
    if (!belongs) continue;
    collected.insert(process.pid);
    by_name[program_key(trim_ascii(process.name), ExeEnding::any_case)].push_back(process.pid);
  }
  if (collected.empty()) return std::uint64_t{0};

  for (const auto& [name, pids] : by_name) {
    const bool windows = env.platform == Platform::windows;
    std::vector<std::string> arguments;
    if (!windows) arguments = {"-TERM", "--"};
    for (auto pid : pids) {
      if (windows) arguments.push_back("/PID");
      arguments.push_back(std::to_string(pid));
    }
    (void)platform::run(windows ? "taskkill" : "kill", arguments);
  }
  return count_ended(collected);
}

}  // namespace norvel::apps
