// The shell's long-lived state, created once at start-up before any command runs and reachable from
// every command: the named cancel flags and the live sampler (each carries its own locking).
#pragma once

#include "jobs.h"
#include "live.h"

namespace norvel {

struct Shared {
  Jobs jobs;
  live::Sampler sampler;
};

}  // namespace norvel
