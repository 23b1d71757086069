// The two event sinks the shell hands the engine: one that sends every event on a command's progress
// channel, and one that drops them where a command has no channel.
#pragma once

#include <memory>

#include "channel.h"
#include "events.h"

namespace norvel {

// Sends each event, as its JSON object, on the channel; a failed send is ignored. The job's thread.
EventSink forward_event(std::shared_ptr<Channel> channel);
// Accepts every event and does nothing. Any thread.
EventSink ignore_events();

}  // namespace norvel
