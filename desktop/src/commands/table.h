// The command table: one row per command of the page, in registration order. A row names the
// command, says whether it runs at once on the calling thread (light) or as one job on the blocking
// pool, which cancel flag it clears and whether it takes a progress channel, and points at the code
// that decodes its arguments and runs its body.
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
  std::string_view name;
  LightCommand light = nullptr;  // set for the light commands
  JobCommand job = nullptr;      // set for the others
  std::string_view flag;         // the cancel flag a job clears before it is queued; empty: none
  bool channel = false;          // takes a progress channel as "onEvent"
};

// Every command, in registration order.
std::span<const CommandRow> command_table();
// The row of a command, or null when no command has that name.
const CommandRow* find_command(std::string_view name);

}  // namespace norvel
