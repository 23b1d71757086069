// Progress forwarding: the engine sees only a callback; a page that went away costs nothing.
#include "forward.h"

namespace norvel {

EventSink forward_event(std::shared_ptr<Channel> channel) {
  return [channel = std::move(channel)](Event event) {
    try {
      (void)channel->send(event_json(event));
    } catch (...) {
      // Writing or sending failed: the event is dropped and the operation goes on.
    }
  };
}

EventSink ignore_events() {
  return [](Event) {};
}

}  // namespace norvel
