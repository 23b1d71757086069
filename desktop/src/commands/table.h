// The command table: every request of the page that the shell answers with a command, one row
// each: the commands of the page in registration order, then the operations of the start-at-login
// and notification services, which only a plugin request reaches. A row names the command, says
// whether it runs at once on the calling thread (light) or as one job on the blocking pool, which
// cancel flag it clears and whether it takes a progress channel, and points at the code that
// decodes its arguments and runs its body.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "dispatcher.h"

namespace norvel {

// What a light command may reach: the shell's state and, in the running shell, its windows.
struct LightContext {
  Shared& shared;
  ShellControl* shell;  // null headless
};

// A light command: reads its arguments and answers at once. An exception that leaves it becomes an
// error reply.
using LightCommand = Outcome (*)(ArgReader& args, LightContext& context);
// A job's body with its arguments already decoded.
using JobBody = std::function<Reply(JobContext&)>;
// A job command: reads its arguments (the channel is read before, when the row takes one) on the
// calling thread and returns the body that the pool runs.
using JobCommand = JobBody (*)(ArgReader& args);

struct CommandRow {
  std::string_view name;         // a plugin operation's "<plugin>:<op>"
  LightCommand light = nullptr;  // set for the light commands
  JobCommand job = nullptr;      // set for the others
  std::string_view flag;         // the cancel flag a job clears before it is queued; empty: none
  bool channel = false;          // takes a progress channel as "onEvent"
  Door door = Door::invoke;      // the request that reaches the row
};

// Every row, in registration order.
std::span<const CommandRow> command_table();
// The row of that name for that door, or null when it has none: a plugin operation is no command
// of the page, nor a command a plugin operation.
const CommandRow* find_command(std::string_view name, Door door = Door::invoke);

}  // namespace norvel
