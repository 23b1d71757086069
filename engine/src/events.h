// Progress events: what a long engine operation reports while it runs, and their JSON form; the
// failure record of the reports that remove paths.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "json_fwd.h"

namespace norvel {

// "rule_started": a rule begins; `index` is its 0-based position among the `total` rules reported.
struct RuleStarted {
  std::string rule_id;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
};

// "rule_finished": a rule is done, with what it found.
struct RuleFinished {
  std::string rule_id;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t item_count = 0;
};

// "item_removed": one path was removed or moved to the Recycle Bin; `bytes` is its size measured
// before the removal.
struct ItemRemoved {
  std::string rule_id;
  std::string path;
  std::uint64_t bytes = 0;
};

// "item_failed": removing one path failed; `error` says why.
struct ItemFailed {
  std::string rule_id;
  std::string path;
  std::string error;
};

// "progress": a snapshot of a long task; absent `total` and `detail` are written as null.
struct TaskProgress {
  std::string task;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> detail;
};

// One path whose removal or move to the Recycle Bin failed: what the reports of the cleanup, the
// file tools and the application manager list.
struct Failure {
  std::string path;   // as text, invalid parts replaced by U+FFFD
  std::string error;  // "<system message> (os error N)", the Recycle Bin's own description, or a refusal
};
void to_json(json::Value& j, const Failure& failure);

using Event = std::variant<RuleStarted, RuleFinished, ItemRemoved, ItemFailed, TaskProgress>;

// The callback through which an operation reports events. Operations take it by mutable reference
// and call it only on their caller's thread, one call at a time, any number of times.
using EventSink = std::function<void(Event)>;

// The variant's name: "rule_started", "rule_finished", "item_removed", "item_failed", "progress".
const char* event_name(const Event& event);

// The JSON object: first `event` with the variant's name, then its fields in declaration order,
// every key always written. Texts that are not valid UTF-8 are taken lossily.
json::Value event_json(const Event& event);
void to_json(json::Value& j, const Event& event);

// The compact JSON text (no spaces or line breaks), as handed to a progress channel.
std::string event_text(const Event& event);

}  // namespace norvel
