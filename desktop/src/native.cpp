// Native helpers over the platform layer: nothing here calls the operating system directly.
#include "native.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "env.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel::native {
namespace {

bool windows() { return Env::from_system().platform == Platform::windows; }

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The pids of live processes whose name gives this key.
std::set<std::uint32_t> matching(const std::string& key) {
  std::set<std::uint32_t> pids;
  for (const auto& process : platform::os().processes()) {
    if (process.alive && name_key(process.name) == key) pids.insert(process.pid);
  }
  return pids;
}

}  // namespace

void to_json(json::Value& json, const PlatformInfo& info) {
  json = json::Value::object();
  json["os"] = info.os;
  json["elevated"] = info.elevated;
  json["can_elevate"] = info.can_elevate;
}

PlatformInfo platform_info() {
  Platform platform = Env::from_system().platform;
  PlatformInfo info;
  info.os = std::string(platform_name(platform));
  info.elevated = platform::os().is_elevated();
  info.can_elevate = platform == Platform::windows;
  return info;
}

Result<void> relaunch_elevated() {
  if (!windows()) return make_error("Norvel no puede abrirse como administrador en este sistema.");
  auto exe = platform::os().executable_path();
  if (!exe) return make_error(exe.error().message);
  if (!platform::os().shell_execute("runas", platform::path_to_utf8(*exe))) {
    return make_error("Windows no permitió abrir Norvel como administrador.");
  }
  return success();
}

Result<void> reveal(const std::string& path) {
  std::filesystem::path target = platform::utf8_to_path(path);
  if (path.empty() || !platform::os().file_info(target)) return make_error("Ese archivo ya no está ahí.");
  platform::OsResult<void> started = platform::os_success();
  if (windows()) {
    started = platform::os().start_detached({"explorer", "/select,\"" + path + "\""}, platform::Quoting::verbatim);
  } else {
    // The file manager opens the folder that holds the item.
    std::filesystem::path folder = target.is_absolute() ? target.parent_path() : std::filesystem::absolute(target).parent_path();
    started = platform::os().start_detached({"xdg-open", platform::path_to_utf8(folder)});
  }
  if (!started) return make_error(started.error().message);
  return success();
}

bool is_settings_link(std::string_view uri) {
  bool prefix = uri.rfind("ms-settings:", 0) == 0 || uri.rfind("windowsdefender:", 0) == 0;
  return prefix && uri.find_first_of(" \"|&") == std::string_view::npos;
}

Result<void> open_settings(const std::string& uri) {
  if (!is_settings_link(uri)) return make_error("Ese enlace no es de la configuración del sistema.");
  if (!windows()) return make_error("Windows no pudo abrir la configuración.");
  if (!platform::os().shell_execute("open", uri)) return make_error("Windows no pudo abrir la configuración.");
  return success();
}

void ask_to_quit(const std::string& name) {
  if (windows()) {
    (void)platform::os().run_tool({"taskkill", "/IM", name + ".exe"});
    return;
  }
  std::set<std::uint32_t> pids = matching(name_key(name));
  if (pids.empty()) return;
  std::vector<std::string> argv{"kill", "-TERM", "--"};
  for (auto pid : pids) argv.push_back(std::to_string(pid));
  (void)platform::os().run_tool(argv);
}

std::pair<std::string, std::string> split_command(std::string_view line) {
  line = trim(line);
  std::string program, arguments;
  if (!line.empty() && line.front() == '"') {
    std::string_view rest = line.substr(1);
    auto close = rest.find('"');
    if (close == std::string_view::npos) {
      program = std::string(rest);
    } else {
      program = std::string(rest.substr(0, close));
      arguments = std::string(trim(rest.substr(close + 1)));
    }
  } else {
    std::string lowered = ascii_lower(line);
    auto exe = lowered.find(".exe");
    if (exe != std::string::npos) {
      program = std::string(line.substr(0, exe + 4));
      arguments = std::string(trim(line.substr(exe + 4)));
    } else if (auto space = line.find(' '); space != std::string_view::npos) {
      program = std::string(line.substr(0, space));
      arguments = std::string(trim(line.substr(space + 1)));
    } else {
      program = std::string(line);
    }
  }
  std::string lowered_program = ascii_lower(program);
  bool msiexec = lowered_program == "msiexec" || ends_with(lowered_program, "msiexec.exe");
  if (!program.empty() && msiexec && arguments.size() >= 2 && arguments[0] == '/' &&
      (arguments[1] == 'I' || arguments[1] == 'i')) {
    arguments = "/X" + arguments.substr(2);
  }
  return {program, arguments};
}

Result<void> run_uninstaller(const std::string& line) {
  std::string_view text = trim(line);
  if (!text.empty() && text.front() != '"' && ascii_lower(text).find(".exe") == std::string::npos) {
    auto space = text.find(' ');
    if (space != std::string_view::npos) {
      std::string_view first = text.substr(0, space);
      bool is_path = first.find_first_of("\\/:") != std::string_view::npos;
      const auto program = platform::utf8_to_path(first);
      auto own = platform::os().file_info(program);
      bool is_program = platform::os().exists(program) && (!own || own->kind != platform::FileKind::directory || own->is_link);
      if (is_path && !is_program) {
        return make_error("La orden de desinstalación no dice dónde acaba el programa.");
      }
    }
  }
  auto [program, arguments] = split_command(text);
  auto ran = platform::os().shell_execute_and_wait("open", program, arguments);
  if (!ran) {
    if (ran.error().kind == platform::ErrorKind::cancelled) return make_error("cancelled");
    return make_error(ran.error().message);
  }
  return success();
}

std::string name_key(std::string_view name) {
  std::string_view text = trim(name);
  while (ends_with(text, ".exe")) text.remove_suffix(4);
  while (ends_with(text, ".EXE")) text.remove_suffix(4);
  return lower_case(text);
}

Result<std::uint64_t> close_app(const std::string& name, const std::vector<std::string>& requires_closed) {
  std::string key = name_key(name);
  bool allowed = std::any_of(requires_closed.begin(), requires_closed.end(),
                             [&](const std::string& listed) { return name_key(listed) == key; });
  if (!allowed) return make_error("Norvel no cierra «" + name + "».");
  std::set<std::uint32_t> collected = matching(key);
  if (collected.empty()) return std::uint64_t{0};
  ask_to_quit(key);
  auto ended = [&] {
    std::set<std::uint32_t> alive;
    for (const auto& process : platform::os().processes()) {
      if (process.alive && collected.count(process.pid)) alive.insert(process.pid);
    }
    return collected.size() - alive.size();
  };
  std::size_t gone = 0;
  for (int check = 0; check < 20; ++check) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    gone = ended();
    if (gone == collected.size()) break;
  }
  return static_cast<std::uint64_t>(gone);
}

}  // namespace norvel::native
