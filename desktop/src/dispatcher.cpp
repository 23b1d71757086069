// The dispatcher: finds a call's row in the command table, runs the light commands on the calling
// thread and queues one blocking-pool job for each of the others.
#include "dispatcher.h"

#include <atomic>
#include <exception>

#include "commands/table.h"
#include "forward.h"
#include "shared.h"
#include "text.h"

namespace norvel {
namespace {

// The runtime's task numbers: one per asynchronous command, in the order the calls arrive.
std::atomic<std::uint64_t> next_task{1};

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

namespace {

// The first key written twice in one object of the value, at any depth, in document order.
std::optional<std::string_view> first_duplicate(const json::Node& node) {
  using Kind = json::Node::Kind;
  if (node.kind == Kind::array) {
    for (const auto& item : node.items()) {
      if (auto found = first_duplicate(item)) return found;
    }
  } else if (node.kind == Kind::object) {
    const auto members = node.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members[j].key() == members[i].key()) return members[i].key();
      }
      if (auto found = first_duplicate(members[i].value)) return found;
    }
  }
  return std::nullopt;
}

std::map<std::string, std::string, std::less<>> argument_faults_of(const json::Node& root, std::string_view member) {
  using Kind = json::Node::Kind;
  std::map<std::string, std::string, std::less<>> faults;
  if (root.kind != Kind::object) return faults;
  const json::Node* args = &root;
  if (!member.empty()) {
    args = nullptr;
    for (const auto& m : root.members()) {
      if (m.key() == member) {
        args = &m.value;
        break;  // the first, as the parsed value keeps it
      }
    }
    if (args == nullptr || args->kind != Kind::object) return faults;
  }
  std::map<std::string, int, std::less<>> seen;
  for (const auto& m : args->members()) ++seen[std::string(m.key())];
  for (const auto& m : args->members()) {
    const std::string key(m.key());
    if (faults.contains(key)) continue;
    if (seen[key] > 1) {
      faults.emplace(key, "duplicate field " + json::quote_key(key));
    } else if (auto inner = first_duplicate(m.value)) {
      faults.emplace(key, "duplicate field " + json::quote_key(*inner));
    }
  }
  return faults;
}

}  // namespace

Result<ParsedCall> parse_call(std::string_view text, std::string_view member) {
  json::Document document;
  Result<json::Value> value = json::parse(text, document);
  if (!value) return make_error(value.error());
  return ParsedCall{std::move(*value), argument_faults_of(document.root, member)};
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string Dispatcher::not_found_text(std::string_view name, Door door) {
  if (door == Door::plugin) return "plugin operation `" + std::string(name) + "` is not allowed";
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::takes_channel(std::string_view name) {
  const CommandRow* row = find_command(name);
  return row && row->channel;
}

Dispatcher::Dispatcher(Shared& shared, BlockingPool& pool, ShellControl* shell)
    : shared_(shared), pool_(pool), shell_(shell) {}

void Dispatcher::stop() {
  {
    std::lock_guard guard(running_->lock);
    running_->stopping = true;
  }
  // After the mark above no job takes a flag again: setting them all reaches every job under way.
  shared_.jobs.stop_all();
}

bool Dispatcher::wait(std::chrono::milliseconds deadline) {
  std::unique_lock guard(running_->lock);
  return running_->ended.wait_for(guard, deadline, [&] { return running_->jobs == 0; });
}

bool Dispatcher::dispatch(Call call) {
  auto respond = [&](Outcome outcome) {
    if (call.respond) call.respond(std::move(outcome));
  };
  const CommandRow* row = find_command(call.command, call.door);
  if (!row) {
    respond(Outcome::error(not_found_text(call.command, call.door)));
    return false;
  }
  ArgReader args(call);

  // ---- light commands: decode, run, reply, all on this thread ----
  if (row->light) {
    Outcome outcome;
    // A light command runs inside the event loop: nothing it throws may leave the dispatcher.
    try {
      LightContext context{shared_, shell_};
      outcome = row->light(args, context);
    } catch (const std::exception& failure) {
      outcome = Outcome::error(failure.what());
    } catch (...) {
      outcome = Outcome::error("the command " + call.command + " failed");
    }
    if (args.failed()) outcome = Outcome::error(args.error());
    respond(std::move(outcome));
    return true;
  }

  // ---- jobs: decode here, in the order the calls arrive, then clear the flag and queue ----
  std::shared_ptr<Channel> channel = row->channel ? args.channel("onEvent") : nullptr;
  JobBody body = row->job(args);
  std::uint64_t task = next_task.fetch_add(1);
  if (args.failed()) {
    respond(Outcome::error(args.error()));
    return true;
  }
  // The flag is cleared here, in the order the calls arrive, before the job is queued: a cancel sent
  // after this start always reaches the job.
  CancelFlag flag = row->flag.empty() ? nullptr : shared_.jobs.start(std::string(row->flag));
  Shared* shared = &shared_;
  auto reply = call.respond;
  pool_.submit(BlockingPool::Job{
      [shared, task, flag, channel, reply, running = running_, body = std::move(body)] {
        {
          std::lock_guard guard(running->lock);
          if (running->stopping) {
            if (reply) reply(Outcome::error(cancelled_text(task)));
            return;
          }
          ++running->jobs;
        }
        Outcome outcome = run_guarded(task, [&]() -> Reply {
          Env env = Env::from_system();
          EventSink sink = channel ? forward_event(channel) : ignore_events();
          JobContext job{env, shared->jobs, sink, flag, *shared, task};
          return body(job);
        });
        if (reply) reply(std::move(outcome));
        std::lock_guard guard(running->lock);
        --running->jobs;
        running->ended.notify_all();
      },
      [task, reply] {
        if (reply) reply(Outcome::error(cancelled_text(task)));
      }});
  return true;
}

}  // namespace norvel
