// Progress events and their JSON form.
#include "events.h"

#include "json.h"
#include "text.h"
#include "utf8.h"

namespace norvel {

namespace {

using Json = json::Value;

// Turns events into their names and JSON objects by visiting the variant with one handler per
// event type. This template merges the handlers' call operators, so overload resolution picks the
// one for the event held. Both visits must cover every alternative: a new event type does not
// compile until event_name and event_json handle it. event_text and to_json build on event_json,
// so the two forms stay in step.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Deduces the base types from the lambdas, whose types cannot be written out.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Paths may hold bytes that are not valid UTF-8, which JSON text cannot carry.
Json text(const std::string& value) { return Json(utf8::lossy(value)); }

}  // namespace

const char* event_name(const Event& event) {
  return std::visit(Overloaded{
                        [](const RuleStarted&) { return "rule_started"; },
                        [](const RuleFinished&) { return "rule_finished"; },
                        [](const ItemRemoved&) { return "item_removed"; },
                        [](const ItemFailed&) { return "item_failed"; },
                        [](const TaskProgress&) { return "progress"; },
                    },
                    event);
}

Json event_json(const Event& event) {
  const char* name = event_name(event);
  // Each handler states Json as its result because std::visit needs one common type and a bare
  // braced list has none to deduce.
  return std::visit(
      Overloaded{
          [&](const RuleStarted& e) -> Json {
            return {{"event", name}, {"rule_id", text(e.rule_id)}, {"index", e.index}, {"total", e.total}};
          },
          [&](const RuleFinished& e) -> Json {
            return {{"event", name},    {"rule_id", text(e.rule_id)}, {"index", e.index},
                    {"total", e.total}, {"bytes", e.bytes},           {"item_count", e.item_count}};
          },
          [&](const ItemRemoved& e) -> Json {
            return {{"event", name}, {"rule_id", text(e.rule_id)}, {"path", text(e.path)}, {"bytes", e.bytes}};
          },
          [&](const ItemFailed& e) -> Json {
            return {{"event", name}, {"rule_id", text(e.rule_id)}, {"path", text(e.path)}, {"error", text(e.error)}};
          },
          [&](const TaskProgress& e) -> Json {
            return {{"event", name},
                    {"task", text(e.task)},
                    {"done", e.done},
                    {"total", e.total},
                    {"detail", e.detail ? text(*e.detail) : Json(nullptr)}};
          },
      },
      event);
}

void to_json(json::Value& j, const Event& event) { j = event_json(event); }

void to_json(json::Value& j, const Failure& failure) { j = {{"path", failure.path}, {"error", failure.error}}; }

std::string event_text(const Event& event) {
  return json::compact(event_json(event));
}

}  // namespace norvel
