// Observed values: their JSON form.
#include "settings/observed.h"

namespace norvel::settings {

namespace {

// Converts an Observed to and from its tagged JSON form. Reading takes an object or a two-item
// array; both settle the state first, then pass it with the value to content(), which checks that
// the two fit. A fault is recorded on the reader and an absent Observed comes back, so the caller
// must check the reader before trusting the result.
enum class State { absent, present };
constexpr std::array<std::string_view, 2> json_names(State) { return {"absent", "present"}; }

// The content of a state: absent takes only null; present takes any value.
Observed content(State state, const json::Reader& value) {
  if (state == State::absent) {
    if (!value.is_null()) value.invalid_type("unit");
    return Observed::absent();
  }
  return Observed::present(value.value());
}

}  // namespace

Observed Observed::read_json(const json::Reader& reader) {
  using json::Member;
  using json::Node;
  const Node& node = reader.node();
  if (reader.is_array()) {
    if (node.items().size() != 2) {
      reader.fail("invalid length " + std::to_string(node.items().size()) + ", expected adjacently tagged enum Observed");
      return {};
    }
    const State state = reader.item(0).read<State>();
    if (reader.failed()) return {};
    return content(state, reader.item(1));
  }
  if (!reader.is_object()) {
    reader.invalid_type("adjacently tagged enum Observed");
    return {};
  }
  const Node* state_node = nullptr;
  const Node* value_node = nullptr;
  for (const Member& member : node.members()) {
    // slot points at the local pointer for the key, so one duplicate check serves both keys; other
    // keys give null and are skipped.
    const Node** slot = member.key() == "state" ? &state_node : member.key() == "value" ? &value_node : nullptr;
    if (!slot) continue;
    if (*slot) {
      reader.context().fail(member.key_end, "duplicate field " + json::quote_key(member.key()));
      return {};
    }
    *slot = &member.value;
    // Checked as soon as it is met, so faults come in document order: a bad first state is
    // reported before a second "state" key.
    if (slot == &state_node) {
      json::Reader(member.value, reader.context()).read<State>();
      if (reader.failed()) return {};
    }
  }
  if (!state_node) {
    reader.fail("missing field `state`");
    return {};
  }
  const State state = json::Reader(*state_node, reader.context()).read<State>();
  // Tests for the key, not its content: a "value" of null still sets value_node and is read as a
  // present null.
  if (!value_node) {
    if (state == State::present) {
      reader.fail("missing field `value`");
      return {};
    }
    return Observed::absent();
  }
  return content(state, json::Reader(*value_node, reader.context()));
}

void to_json(json::Value& json, const Observed& observed) {
  if (!observed.is_present()) {
    json = {{"state", "absent"}};
    return;
  }
  json = {{"state", "present"}, {"value", observed.value()}};
}

}  // namespace norvel::settings
