// The request to close a program, run without a shell.
#include "platform/quit.h"

#include <set>

#include "platform/tools.h"

namespace norvel::platform {

std::optional<std::vector<std::string>> quit_command(Platform system, const std::string& name,
                                                     const std::vector<std::uint32_t>& pids) {
  // The ids play no part here, and ".exe" is appended unconditionally: "app" becomes "app.exe",
  // while "app.exe" would become "app.exe.exe".
  if (system == Platform::windows) return std::vector<std::string>{"taskkill", "/IM", name + ".exe"};
  // Without an id, kill would be started with nothing to signal.
  if (pids.empty()) return std::nullopt;
  std::vector<std::string> argv{"kill", "-TERM", "--"};
  for (const std::uint32_t pid : pids) argv.push_back(std::to_string(pid));
  return argv;
}

void ask_to_quit(const std::string& name, const std::function<bool(const ProcessInfo&)>& is_its_process) {
  std::vector<std::uint32_t> pids;
  if (kSystem != Platform::windows) {
    // The set puts the ids in ascending order and drops a repeated one.
    std::set<std::uint32_t> live;
    for (const ProcessInfo& process : os().processes()) {
      if (process.alive && is_its_process(process)) live.insert(process.pid);
    }
    pids.assign(live.begin(), live.end());
  }
  // On Windows the ids are still empty here, which quit_command accepts; elsewhere an empty list
  // yields no command and nothing runs.
  const std::optional<std::vector<std::string>> command = quit_command(kSystem, name, pids);
  if (!command) return;
  (void)run(command->front(), std::vector<std::string>(command->begin() + 1, command->end()));
}

}  // namespace norvel::platform
