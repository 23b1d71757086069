// The live Linux face's processes and programs: the process list from /proc, tools run with
// posix_spawn (both output streams read through pipes), programs started in a session of their
// own, and the shell's "open" as xdg-open.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/stat_linux.h"
#include "utf8.h"

extern char** environ;

namespace norvel::platform::live_process {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_proc_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A pipe whose ends close on exec; the child gets its end through dup2, which clears the flag.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

OsError not_started(int code, const std::vector<std::string>& argv) {
  (void)argv;
  return os_error(code);
}

OsError unsupported_verb(std::string_view verb) {
  OsError error = os_error(ENOTSUP);
  error.message = "the system shell has no verb \"" + std::string(verb) + "\" here";
  return error;
}

}  // namespace

std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> list;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return list;
  while (dirent* entry = ::readdir(proc)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string folder = "/proc/" + std::string(name);
    auto stat_text = read_proc_file(folder + "/stat");
    if (!stat_text) continue;  // ended meanwhile
    // "<pid> (<comm>) <state> ...": the command name may hold ")" itself, so take the last one.
    const auto open = stat_text->find('(');
    const auto close = stat_text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessInfo process;
    process.pid = static_cast<std::uint32_t>(std::strtoul(std::string(name).c_str(), nullptr, 10));
    std::string command = stat_text->substr(open + 1, close - open - 1);
    const char state = close + 2 < stat_text->size() ? (*stat_text)[close + 2] : '?';
    process.alive = state != 'Z' && state != 'X' && state != 'x';
    if (auto exe = linux_stat::read_link(folder + "/exe")) {
      // A deleted executable reads as "<path> (deleted)".
      constexpr std::string_view deleted = " (deleted)";
      if (exe->size() > deleted.size() && exe->ends_with(deleted)) exe->resize(exe->size() - deleted.size());
      process.executable = fs::path(*exe);
    }
    // The kernel keeps 15 bytes of the name; widen it from the executable or the first argument
    // when those begin with it.
    if (command.size() == 15) {
      std::string longer;
      if (process.executable) longer = process.executable->filename().native();
      if (!longer.starts_with(command)) {
        longer.clear();
        if (auto cmdline = read_proc_file(folder + "/cmdline")) {
          const std::string first = cmdline->substr(0, cmdline->find('\0'));
          longer = fs::path(first).filename().native();
        }
      }
      if (longer.size() > command.size() && longer.starts_with(command)) command = longer;
    }
    process.name = utf8::lossy(command);
    list.push_back(std::move(process));
  }
  ::closedir(proc);
  return list;
}

OsResult<ToolOutput> run_tool(const std::vector<std::string>& argv) {
  if (argv.empty()) return os_error(EINVAL);
  if (any_holds_nul(argv)) return nul_in_path();
  Pipe out, err;
  if (!out.open() || !err.open()) return os_error(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  auto pointers = argv_pointers(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return not_started(spawned, argv);
  out.close_write();
  err.close_write();

  ToolOutput result;
  std::array<pollfd, 2> fds{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_streams = 2;
  std::array<char, 65536> buffer{};
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_streams;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

OsResult<void> start_detached(const std::vector<std::string>& argv, Quoting) {
  if (argv.empty()) return os_error(EINVAL);
  if (any_holds_nul(argv)) return nul_in_path();
  // An intermediate child starts the program in a session of its own and ends at once, so the
  // program is adopted by init and never stays a zombie of ours. It reports the start's result
  // through a pipe.
  Pipe report;
  if (!report.open()) return os_error(errno);
  auto pointers = argv_pointers(argv);
  // Everything that allocates is prepared before the fork: the child of a process with other
  // threads may only make async-signal-safe calls (a lock another thread held, such as the
  // allocator's, stays locked in the child for good).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    posix_spawn_file_actions_destroy(&actions);
    return os_error(error);
  }
  if (child == 0) {
    ::setsid();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    ssize_t written = ::write(report.write, &spawned, sizeof(spawned));
    (void)written;
    ::_exit(0);
  }
  posix_spawn_file_actions_destroy(&actions);
  report.close_write();
  int spawned = 0;
  const ssize_t n = ::read(report.read, &spawned, sizeof(spawned));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof(spawned))) return os_error(ECHILD);
  if (spawned != 0) return not_started(spawned, argv);
  return os_success();
}

OsResult<void> shell_execute(std::string_view verb, const std::string& target, const std::string& parameters) {
  if (verb != "open") return unsupported_verb(verb);
  std::vector<std::string> argv{"xdg-open", target};
  if (!parameters.empty()) argv.push_back(parameters);
  return start_detached(argv, Quoting::standard);
}

OsResult<int> shell_execute_and_wait(std::string_view verb, const std::string& target, const std::string& parameters) {
  if (verb != "open") return unsupported_verb(verb);
  std::vector<std::string> argv{"xdg-open", target};
  if (!parameters.empty()) argv.push_back(parameters);
  auto ran = run_tool(argv);
  if (!ran) return ran.error();
  return ran->exit_code;
}

}  // namespace norvel::platform::live_process
