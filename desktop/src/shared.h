// The shell's long-lived state, created once at start-up before any command runs and reachable from
// every command: the named cancel flags, the live sampler, the machine profile and the game-mode
// state, whose laptop flag is the profile's chassis (each carries its own locking).
#pragma once

#include <mutex>
#include <optional>

#include "game_mode.h"
#include "jobs.h"
#include "machine/live.h"
#include "machine/machine.h"

namespace norvel {

// The machine profile, detected at its first use with that job's environment and kept for the rest
// of the run: it does not change while Norvel runs, and on Windows each detection is PowerShell
// probes of a few seconds. Any thread; a second caller waits for the first one's detection.
class MachineProfile {
 public:
  const machine::Machine& get(const Env& env) {
    std::call_once(once_, [&] { machine_ = machine::Machine::detect(env); });
    return *machine_;
  }

 private:
  std::once_flag once_;
  std::optional<machine::Machine> machine_;
};

struct Shared {
  // Game mode's laptop flag asks the profile, so that a run of Norvel detects the machine once.
  Shared() {
    game_mode.set_laptop_probe([this](const Env& env) { return machine.get(env).chassis == machine::Chassis::laptop; });
  }

  Jobs jobs;
  machine::Sampler sampler;
  MachineProfile machine;
  game_mode::GameState game_mode;
};

}  // namespace norvel
