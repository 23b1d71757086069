// The command table: argument decoding in the table's order, the light commands on the calling
// thread, and one blocking-pool job for each of the others.
#include "dispatcher.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "commands.h"
#include "forward.h"
#include "history.h"
#include "native.h"
#include "settings.h"
#include "shared.h"
#include "text.h"

namespace norvel {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The runtime's task numbers: one per asynchronous command, in the order the calls arrive.
std::atomic<std::uint64_t> next_task{1};

// Reads the arguments of one call in the table's order; after the first fault the rest are skipped.
class ArgReader {
 public:
  ArgReader(const Call& call) : call_(call) {}

  template <class T>
  T required(std::string_view key) {
    if (failed()) return T{};
    const json::Value* value = find(key);
    if (!value) {
      fail(key, "command " + call_.command + " missing required key " + std::string(key));
      return T{};
    }
    return read<T>(key, *value);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) {
    if (failed()) return std::nullopt;
    const json::Value* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return read<T>(key, *value);
  }

  // A progress channel: the string "__CHANNEL__:" and the page's decimal id.
  std::shared_ptr<Channel> channel(std::string_view key) {
    std::string text = required<std::string>(key);
    if (failed()) return nullptr;
    std::string_view digits = std::string_view(text);
    std::uint64_t id = 0;
    bool valid = digits.rfind(kChannelPrefix, 0) == 0 && digits.size() > kChannelPrefix.size() &&
                 digits.size() <= kChannelPrefix.size() + 19;
    if (valid) {
      for (char c : digits.substr(kChannelPrefix.size())) {
        if (c < '0' || c > '9') {
          valid = false;
          break;
        }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
    std::shared_ptr<Channel> opened = valid && call_.open_channel ? call_.open_channel(id) : nullptr;
    if (!opened) {
      fail(key, "invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format");
    }
    return opened;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const json::Value* find(std::string_view key) const {
    if (!call_.args.is_object()) return nullptr;
    auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }

  template <class T>
  T read(std::string_view key, const json::Value& value) {
    Result<T> decoded = json::decode_value<T>(value);
    if (!decoded) {
      fail(key, decoded.error());
      return T{};
    }
    return std::move(*decoded);
  }

  void fail(std::string_view key, const std::string& reason) {
    if (error_.empty()) error_ = invalid_args_text(key, call_.command, reason);
  }

  const Call& call_;
  std::string error_;
};

Outcome outcome_of(Reply reply) {
  return reply ? Outcome::reply(std::move(*reply)) : Outcome::error(reply.error());
}

template <class T>
Outcome outcome_of(Result<T> result) {
  if (!result) return Outcome::error(result.error());
  return Outcome::reply(json::Value(std::move(*result)));
}

Outcome outcome_of(Result<void> result) {
  return result ? Outcome::reply(nullptr) : Outcome::error(result.error());
}


using Body = std::function<Reply(JobContext&)>;

}  // namespace

std::string panic_text(std::uint64_t task, const std::string* message) {
  std::string out = "task " + std::to_string(task) + " panicked";
  if (message) out += " with message " + quoted_text(*message);
  return out;
}

Outcome run_guarded(std::uint64_t task, const std::function<Result<json::Value>()>& body) {
  try {
    return outcome_of(body());
  } catch (const std::exception& failure) {
    std::string message = failure.what();
    return Outcome::error(panic_text(task, &message));
  } catch (...) {
    return Outcome::error(panic_text(task, nullptr));
  }
}

std::string cancelled_text(std::uint64_t task) { return "task " + std::to_string(task) + " was cancelled"; }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const std::vector<std::string_view>& Dispatcher::names() {
  static const std::vector<std::string_view> all = {
      "list_rules",          "system_info",          "scan",                "clean",
      "cancel",              "system_live",          "platform_info",       "relaunch_elevated",
      "close_app",           "get_settings",         "set_settings",        "open_main",
      "close_app_by_id",     "reveal_path",          "open_settings",       "game_network",
      "game_mode_settings",  "game_mode_stop",       "game_mode_start",     "games_report",
      "restore_point_enable", "restore_point_create", "restore_points",     "tweak_journal",
      "tweak_undo",          "tweak_apply",          "tweaks_status",       "machine_info",
      "history_record",      "history_list",         "cloud_free",          "cloud_scan",
      "protection_check",    "maintenance_run",      "maintenance_probe",   "preinstalled_restore",
      "preinstalled_remove", "preinstalled_report",  "startup_toggle",      "startup_remove",
      "startup",             "uninstall_app",        "apps",                "trash_files",
      "duplicates",          "large_files",          "lens"};
  return all;
}

bool Dispatcher::is_light(std::string_view name) {
  static const std::string_view light[] = {"list_rules",   "cancel",       "platform_info", "relaunch_elevated",
                                           "get_settings", "set_settings", "open_main",     "reveal_path",
                                           "open_settings", "game_mode_settings", "history_record", "history_list"};
  for (auto l : light) {
    if (l == name) return true;
  }
  return false;
}

bool Dispatcher::takes_channel(std::string_view name) {
  static const std::string_view with_channel[] = {"scan",       "clean",      "apps",        "lens",     "large_files",
                                                  "duplicates", "tweak_apply", "tweak_undo", "cloud_scan"};
  for (auto c : with_channel) {
    if (c == name) return true;
  }
  return false;
}

Dispatcher::Dispatcher(Shared& shared, BlockingPool& pool, ShellControl* shell)
    : shared_(shared), pool_(pool), shell_(shell) {}

bool Dispatcher::dispatch(Call call) {
  const std::string& name = call.command;
  ArgReader args(call);
  auto respond = [&](Outcome outcome) {
    if (call.respond) call.respond(std::move(outcome));
  };

  // ---- light commands: decode, run, reply, all on this thread ----
  if (Dispatcher::is_light(name)) {
    Outcome outcome;
    // A light command runs inside the event loop: nothing it throws may leave the dispatcher.
    try {
      if (name == "list_rules") {
        outcome = outcome_of(commands::list_rules());
      } else if (name == "cancel") {
        auto task = args.optional<std::string>("task");
        if (!args.failed()) {
          shared_.jobs.flag(task.value_or("cleanup"))->store(true);
          outcome = Outcome::reply(nullptr);
        }
      } else if (name == "platform_info") {
        outcome = Outcome::reply(json::Value(native::platform_info()));
      } else if (name == "relaunch_elevated") {
        Result<void> relaunched = native::relaunch_elevated();
        if (relaunched && shell_) shell_->exit(0);
        outcome = outcome_of(std::move(relaunched));
      } else if (name == "get_settings") {
        outcome = Outcome::reply(json::Value(settings::load()));
      } else if (name == "set_settings") {
        auto wanted = args.required<settings::Settings>("settings");
        if (!args.failed()) {
          if (auto saved = settings::save(wanted); !saved) {
            outcome = Outcome::error(saved.error());
          } else if (auto shown = shell_ ? shell_->set_tray_visible(wanted.tray) : success(); !shown) {
            outcome = Outcome::error(shown.error());
          } else {
            outcome = Outcome::reply(json::Value(wanted));
          }
        }
      } else if (name == "open_main") {
        bool scan = args.required<bool>("scan");
        if (!args.failed()) {
          if (shell_) shell_->show_main(scan);
          outcome = Outcome::reply(nullptr);
        }
      } else if (name == "reveal_path") {
        auto path = args.required<std::string>("path");
        if (!args.failed()) outcome = outcome_of(native::reveal(path));
      } else if (name == "open_settings") {
        auto uri = args.required<std::string>("uri");
        if (!args.failed()) outcome = outcome_of(native::open_settings(uri));
      } else if (name == "game_mode_settings") {
        bool automatic = args.required<bool>("auto");
        bool power = args.required<bool>("power");
        bool priority = args.required<bool>("priority");
        if (!args.failed()) outcome = outcome_of(commands::game_mode_settings(automatic, power, priority));
      } else if (name == "history_record") {
        auto freed = args.required<std::uint64_t>("freedBytes");
        auto removed = args.required<std::uint64_t>("removed");
        auto ids = args.required<std::vector<std::string>>("ids");
        if (!args.failed()) outcome = outcome_of(history::history_record(freed, removed, std::move(ids)));
      } else if (name == "history_list") {
        outcome = Outcome::reply(json::Value(history::history_list()));
      }
    } catch (const std::exception& failure) {
      outcome = Outcome::error(failure.what());
    } catch (...) {
      outcome = Outcome::error("the command " + name + " failed");
    }
    if (args.failed()) outcome = Outcome::error(args.error());
    respond(std::move(outcome));
    return true;
  }

  // ---- jobs: decode here, in the order the calls arrive, then clear the flag and queue ----
  std::string flag_name;
  std::shared_ptr<Channel> channel;
  Body body;
  using std::string;
  using texts = std::vector<std::string>;

  if (name == "system_info") {
    SystemInfoArgs a{args.optional<std::uint64_t>("junkBytes")};
    body = [a](JobContext& job) { return commands::system_info(a, job); };
  } else if (name == "scan") {
    flag_name = "cleanup";
    channel = args.channel("onEvent");
    ScanArgs a{args.optional<texts>("ruleIds")};
    body = [a](JobContext& job) { return commands::scan(a, job); };
  } else if (name == "clean") {
    flag_name = "cleanup";
    channel = args.channel("onEvent");
    CleanArgs a;
    a.rule_ids = args.required<texts>("ruleIds");
    a.exclude = args.required<texts>("exclude");
    body = [a](JobContext& job) { return commands::clean(a, job); };
  } else if (name == "system_live") {
    body = [](JobContext& job) { return commands::system_live(job); };
  } else if (name == "close_app") {
    CloseAppArgs a{args.required<string>("name")};
    body = [a](JobContext& job) { return commands::close_app(a, job); };
  } else if (name == "close_app_by_id") {
    CloseAppByIdArgs a{args.required<string>("id")};
    body = [a](JobContext& job) { return commands::close_app_by_id(a, job); };
  } else if (name == "game_network") {
    GameNetworkArgs a;
    a.process = args.required<string>("process");
    a.name = args.required<string>("name");
    a.on = args.required<bool>("on");
    body = [a](JobContext& job) { return commands::game_network(a, job); };
  } else if (name == "game_mode_stop") {
    body = [](JobContext& job) { return commands::game_mode_stop(job); };
  } else if (name == "game_mode_start") {
    GameModeStartArgs a;
    a.pid = args.required<std::uint32_t>("pid");
    a.power = args.required<bool>("power");
    a.priority = args.required<bool>("priority");
    body = [a](JobContext& job) { return commands::game_mode_start(a, job); };
  } else if (name == "games_report") {
    body = [](JobContext& job) { return commands::games_report(job); };
  } else if (name == "restore_point_enable") {
    body = [](JobContext& job) { return commands::restore_point_enable(job); };
  } else if (name == "restore_point_create") {
    RestorePointCreateArgs a{args.required<string>("description")};
    body = [a](JobContext& job) { return commands::restore_point_create(a, job); };
  } else if (name == "restore_points") {
    body = [](JobContext& job) { return commands::restore_points(job); };
  } else if (name == "tweak_journal") {
    body = [](JobContext& job) { return commands::tweak_journal(job); };
  } else if (name == "tweak_undo") {
    channel = args.channel("onEvent");
    TweakIdsArgs a{args.required<texts>("ids")};
    body = [a](JobContext& job) { return commands::tweak_undo(a, job); };
  } else if (name == "tweak_apply") {
    channel = args.channel("onEvent");
    TweakApplyArgs a;
    a.ids = args.required<texts>("ids");
    a.restore_point = args.required<bool>("restorePoint");
    body = [a](JobContext& job) { return commands::tweak_apply(a, job); };
  } else if (name == "tweaks_status") {
    body = [](JobContext& job) { return commands::tweaks_status(job); };
  } else if (name == "machine_info") {
    body = [](JobContext& job) { return commands::machine_info(job); };
  } else if (name == "cloud_free") {
    PathsArgs a{args.required<texts>("paths")};
    body = [a](JobContext& job) { return commands::cloud_free(a, job); };
  } else if (name == "cloud_scan") {
    flag_name = "cloud";
    channel = args.channel("onEvent");
    body = [](JobContext& job) { return commands::cloud_scan(job); };
  } else if (name == "protection_check") {
    body = [](JobContext& job) { return commands::protection_check(job); };
  } else if (name == "maintenance_run") {
    IdsArgs a{args.required<texts>("ids")};
    body = [a](JobContext& job) { return commands::maintenance_run(a, job); };
  } else if (name == "maintenance_probe") {
    body = [](JobContext& job) { return commands::maintenance_probe(job); };
  } else if (name == "preinstalled_restore") {
    IdsArgs a{args.required<texts>("ids")};
    body = [a](JobContext& job) { return commands::preinstalled_restore(a, job); };
  } else if (name == "preinstalled_remove") {
    IdsArgs a{args.required<texts>("ids")};
    body = [a](JobContext& job) { return commands::preinstalled_remove(a, job); };
  } else if (name == "preinstalled_report") {
    body = [](JobContext& job) { return commands::preinstalled_report(job); };
  } else if (name == "startup_toggle") {
    StartupToggleArgs a;
    a.id = args.required<string>("id");
    a.enabled = args.required<bool>("enabled");
    body = [a](JobContext& job) { return commands::startup_toggle(a, job); };
  } else if (name == "startup_remove") {
    StartupRemoveArgs a{args.required<string>("id")};
    body = [a](JobContext& job) { return commands::startup_remove(a, job); };
  } else if (name == "startup") {
    body = [](JobContext& job) { return commands::startup(job); };
  } else if (name == "uninstall_app") {
    UninstallAppArgs a;
    a.app = args.required<string>("app");
    a.leftovers = args.required<texts>("leftovers");
    body = [a](JobContext& job) { return commands::uninstall_app(a, job); };
  } else if (name == "apps") {
    flag_name = "apps";
    channel = args.channel("onEvent");
    body = [](JobContext& job) { return commands::apps(job); };
  } else if (name == "trash_files") {
    PathsArgs a{args.required<texts>("paths")};
    body = [a](JobContext& job) { return commands::trash_files(a, job); };
  } else if (name == "duplicates") {
    flag_name = "clutter";
    channel = args.channel("onEvent");
    DuplicatesArgs a{args.required<std::uint64_t>("minKb")};
    body = [a](JobContext& job) { return commands::duplicates(a, job); };
  } else if (name == "large_files") {
    flag_name = "clutter";
    channel = args.channel("onEvent");
    LargeFilesArgs a{args.required<std::uint64_t>("minMb")};
    body = [a](JobContext& job) { return commands::large_files(a, job); };
  } else if (name == "lens") {
    flag_name = "spacemap";
    channel = args.channel("onEvent");
    LensArgs a;
    a.path = args.optional<string>("path");
    a.depth = args.required<std::size_t>("depth");
    a.top = args.required<std::size_t>("top");
    body = [a](JobContext& job) { return commands::lens(a, job); };
  } else {
    respond(Outcome::error(not_found_text(name)));
    return false;
  }

  std::uint64_t task = next_task.fetch_add(1);
  if (args.failed()) {
    respond(Outcome::error(args.error()));
    return true;
  }
  // The flag is cleared here, in the order the calls arrive, before the job is queued: a cancel sent
  // after this start always reaches the job.
  CancelFlag flag = flag_name.empty() ? nullptr : shared_.jobs.start(flag_name);
  Shared* shared = &shared_;
  auto reply = call.respond;
  pool_.submit(BlockingPool::Job{
      [shared, task, flag, channel, reply, body = std::move(body)] {
        Outcome outcome = run_guarded(task, [&]() -> Reply {
          Env env = Env::from_system();
          EventSink sink = channel ? forward_event(channel) : ignore_events();
          JobContext job{env, shared->jobs, sink, flag, *shared};
          return body(job);
        });
        if (reply) reply(std::move(outcome));
      },
      [task, reply] {
        if (reply) reply(Outcome::error(cancelled_text(task)));
      }});
  return true;
}

}  // namespace norvel
