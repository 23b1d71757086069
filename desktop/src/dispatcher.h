// The command dispatcher: the single door between the page and the native side. It selects a row
// of the command table (commands/table.h) by its exact name and the kind of request that asks for
// it, decodes the arguments, and either runs the command at once (the light commands, on the
// calling thread, which is the main thread in the shell) or clears the command's cancel flag and
// queues exactly one job on the blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "channel.h"
#include "json.h"
#include "pool.h"
#include "result.h"

namespace norvel {

struct Shared;

// The answer to a call: the reply value, or the error text (a JSON string).
struct Outcome {
  bool ok = false;
  json::Value value;

  static Outcome reply(json::Value value) { return {true, std::move(value)}; }
  static Outcome error(std::string text) { return {false, json::Value(std::move(text))}; }
  const std::string& error_text() const { return value.get_ref<const std::string&>(); }
};

// A result as the answer to a call: its value (null for Result<void>) or its error text.
template <class T>
Outcome outcome_of(Result<T> result) {
  if (!result) return Outcome::error(result.error());
  if constexpr (std::is_void_v<T>) {
    return Outcome::reply(nullptr);
  } else {
    return Outcome::reply(json::Value(std::move(*result)));
  }
}

// The request of the page that reaches a row of the table.
enum class Door {
  invoke,  // a command, by its name
  plugin,  // an operation of the shell's start-at-login or notification service, as "<plugin>:<op>"
};

struct Call {
  std::string command;
  Door door = Door::invoke;
  json::Value args;  // an object with camelCase keys; anything else counts as no arguments
  // What the text of the arguments held that `args` cannot show: for each argument key written
  // twice, or whose value has a key written twice in one object, the reason ("duplicate field
  // `k`"). Decoding that argument fails with it. Filled by parse_call.
  std::map<std::string, std::string, std::less<>> arg_faults;
  // Opens the channel that an argument "__CHANNEL__:<id>" names. Unset: no channel can be opened.
  std::function<std::shared_ptr<Channel>(std::uint64_t id)> open_channel;
  // Called exactly once with the outcome: on the calling thread for light commands and decoding
  // failures, on a pool thread for jobs.
  std::function<void(Outcome)> respond;
};

// What the light commands need of the running shell. The headless driver has none.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual Result<void> set_tray_visible(bool visible) = 0;  // tray::set_visible
  virtual void show_main(bool scan) = 0;                    // tray::show_main
  virtual void exit(int code) = 0;                          // end the application
};

class Dispatcher {
 public:
  // `shell` may be null (headless). All three outlive the dispatcher.
  Dispatcher(Shared& shared, BlockingPool& pool, ShellControl* shell);

  // Runs or queues the call. Returns false, after responding the refusal (not_found_text), when no
  // row of the call's door has its name. Main thread in the shell (light commands touch the tray and
  // windows); any thread headless.
  bool dispatch(Call call);

  // The end of the dispatcher, when the program is about to end. `stop` refuses every later job (a
  // job queued but not yet running answers as cancelled without running) and sets every named
  // cancel flag, so that the jobs under way stop at their next entry and still reply and record
  // what they did; `wait` then waits until every job that was running has returned, at most
  // `deadline`, and tells whether they all did. Any thread; `stop` more than once is harmless.
  void stop();
  bool wait(std::chrono::milliseconds deadline);

  // Whether the command takes a progress channel as `onEvent`.
  static bool takes_channel(std::string_view name);
  // The refusal of a name that no row of the door has: "Command <name> not found", or for a plugin
  // operation "plugin operation `<name>` is not allowed".
  static std::string not_found_text(std::string_view name, Door door = Door::invoke);

 private:
  // What the jobs share with the dispatcher; they may outlive it.
  struct Running {
    std::mutex lock;  // guards the two below
    std::condition_variable ended;
    std::size_t jobs = 0;  // bodies running now
    bool stopping = false;
  };

  Shared& shared_;
  BlockingPool& pool_;
  ShellControl* shell_;
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

// The runtime's description of a job that did not return normally, for task number `task`:
// "task N panicked with message \"...\"", "task N panicked", "task N was cancelled".
std::string panic_text(std::uint64_t task, const std::string* message);
std::string cancelled_text(std::uint64_t task);
// Runs a job's body as the pool does: its reply or own failure, or the panic text of task `task` when
// an exception leaves it.
Outcome run_guarded(std::uint64_t task, const std::function<Result<json::Value>()>& body);

// A call's text read once: its value, and in the same reading the faults of its arguments that the
// value loses (see Call::arg_faults). `text` is the arguments object itself, or, when `member` is
// given, an object whose top-level member of that name holds them (the page's request); no faults
// when the text is no such object. Text that is not JSON fails with json::parse's message.
struct ParsedCall {
  json::Value value;
  std::map<std::string, std::string, std::less<>> arg_faults;
};
Result<ParsedCall> parse_call(std::string_view text, std::string_view member = {});

// "invalid args `key` for command `name`: reason".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace norvel
