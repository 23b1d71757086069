// norvel-invoke NAME [JSON-ARGS]: runs one command through the real dispatcher and job pool with no
// window. Prints each progress message as one JSON line, then {"ok": REPLY} or {"error": "TEXT"};
// exits 0 or 1 (2 for a malformed command line). `norvel-invoke --help` prints the usage and the
// names of the commands, and exits 0.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/table.h"
#include "dispatcher.h"
#include "json.h"
#include "platform/command_line.h"
#include "pool.h"
#include "shared.h"

namespace {

std::mutex output_lock;

void print_line(const std::string& line) {
  std::lock_guard guard(output_lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

constexpr const char* kUsage = "usage: norvel-invoke NAME [JSON-ARGS]\n";

// The usage and every command the page can call, one name a line, in the table's order.
void print_help() {
  std::string text = kUsage;
  text += "Runs one command of Norvel without a window: each progress event is printed as one JSON\n"
          "line, then {\"ok\": REPLY} or {\"error\": \"TEXT\"}. JSON-ARGS is an object with the\n"
          "command's arguments (camelCase keys); it defaults to {}.\n\ncommands:\n";
  for (const norvel::CommandRow& row : norvel::command_table()) {
    if (row.door != norvel::Door::invoke) continue;
    text += "  ";
    text += row.name;
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

class PrintChannel final : public norvel::Channel {
 public:
  bool send(const norvel::json::Value& message) override {
    print_line(norvel::json::compact(message));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace norvel;
  // The arguments and every line printed are UTF-8, on Windows too.
  platform::write_standard_streams_as_bytes();
  const std::vector<std::string> arguments = platform::program_arguments(argc, argv);
  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    print_help();
    return 0;
  }
  if (arguments.size() < 2 || arguments.size() > 3) {
    std::cerr << kUsage;
    return 2;
  }
  Call call;
  call.command = arguments[1];
  call.args = json::Value::object();
  if (arguments.size() == 3) {
    Result<ParsedCall> parsed = parse_call(arguments[2]);
    if (!parsed) {
      std::cerr << "norvel-invoke: the arguments are not JSON: " << parsed.error() << "\n";
      return 2;
    }
    call.args = std::move(parsed->value);
    call.arg_faults = std::move(parsed->arg_faults);
  }
  if (Dispatcher::takes_channel(call.command) && call.args.is_object() && !call.args.contains("onEvent")) {
    call.args["onEvent"] = "__CHANNEL__:0";
  }
  auto channel = std::make_shared<PrintChannel>();
  call.open_channel = [channel](std::uint64_t) -> std::shared_ptr<Channel> { return channel; };
  std::promise<Outcome> answered;
  std::future<Outcome> outcome = answered.get_future();
  call.respond = [&answered](Outcome result) { answered.set_value(std::move(result)); };

  auto* shared = new Shared();  // lives until the process ends, like the shell's state
  auto* pool = new BlockingPool();
  Dispatcher dispatcher(*shared, *pool, nullptr);
  dispatcher.dispatch(std::move(call));
  Outcome result = outcome.get();

  json::Value line = json::Value::object();
  line[result.ok ? "ok" : "error"] = std::move(result.value);  // a reply may be tens of megabytes
  print_line(json::compact(line));
  std::fflush(nullptr);
  std::_Exit(result.ok ? 0 : 1);  // the pool's threads are never joined; the output is flushed
}
