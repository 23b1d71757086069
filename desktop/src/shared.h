// The shell's long-lived state, created once at start-up before any command runs and reachable from
// every command: the named cancel flags, the live sampler and the game-mode state (each carries its
// own locking).
#pragma once

#include "game_mode.h"
#include "jobs.h"
#include "machine/live.h"

namespace norvel {

struct Shared {
  Jobs jobs;
  machine::Sampler sampler;
  game_mode::GameState game_mode;
};

}  // namespace norvel
