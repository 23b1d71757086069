// A progress channel of one call: how a job's events reach the page that started it.
#pragma once

#include "json.h"

namespace norvel {

// Delivers messages to the page in the order sent.
class Channel {
 public:
  virtual ~Channel() = default;
  // Sends one message; false when it cannot be delivered (the page has gone). Any thread.
  virtual bool send(const json::Value& message) = 0;
};

}  // namespace norvel
