// Progress events and their JSON form.
#include "events.h"

#include "json.h"
#include "text.h"
#include "utf8.h"

namespace norvel {

namespace {

using Json = json::Value;

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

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
  Json json = Json::object();
  json["event"] = event_name(event);
  std::visit(Overloaded{
                 [&](const RuleStarted& e) {
                   json["rule_id"] = text(e.rule_id);
                   json["index"] = e.index;
                   json["total"] = e.total;
                 },
                 [&](const RuleFinished& e) {
                   json["rule_id"] = text(e.rule_id);
                   json["index"] = e.index;
                   json["total"] = e.total;
                   json["bytes"] = e.bytes;
                   json["item_count"] = e.item_count;
                 },
                 [&](const ItemRemoved& e) {
                   json["rule_id"] = text(e.rule_id);
                   json["path"] = text(e.path);
                   json["bytes"] = e.bytes;
                 },
                 [&](const ItemFailed& e) {
                   json["rule_id"] = text(e.rule_id);
                   json["path"] = text(e.path);
                   json["error"] = text(e.error);
                 },
                 [&](const TaskProgress& e) {
                   json["task"] = text(e.task);
                   json["done"] = e.done;
                   json["total"] = e.total ? Json(*e.total) : Json(nullptr);
                   json["detail"] = e.detail ? text(*e.detail) : Json(nullptr);
                 },
             },
             event);
  return json;
}

void to_json(json::Value& j, const Event& event) { j = event_json(event); }

void to_json(json::Value& j, const Failure& failure) { j = {{"path", failure.path}, {"error", failure.error}}; }

std::string event_text(const Event& event) {
  return json::compact(event_json(event));
}

}  // namespace norvel
