// Setting places: their platforms and their JSON form.
#include "settings/place.h"

#include <vector>

namespace norvel::settings {

namespace {

using json::Member;
using json::Node;

// The fields of each kind, in order (the order of the JSON form and of the array form).
const std::vector<std::string_view>& field_names(Kind kind) {
  // Turns a Location to and from JSON and names its platform. Location::read_json takes an object
  // or an array, settles the kind, looks up its fields in this table, gathers their texts in table
  // order and hands them to build(), so the rows here, the indexes in build() and the keys in
  // to_json must agree. Faults are recorded on the reader while a default value is returned, so
  // callers must check for failure first. The casts between numbers and enumerators need Kind,
  // Hive, their name lists and Location::Variant to keep matching orders.
  static const std::array<std::vector<std::string_view>, 8> names = {{
      {"hive", "key", "name"},
      {"name"},
      {"path"},
      {"subgroup", "setting"},
      {"domain", "key"},
      {"schema", "key"},
      {"label"},
      {"file"},
  }};
  return names[static_cast<std::size_t>(kind)];
}

// ok carries the outcome because the registry returned on a fault is also a real kind.
Kind read_kind(const json::Reader& reader, bool& ok) {
  static constexpr auto names = json_names(Kind{});
  ok = false;
  if (!reader.is_string()) {
    reader.invalid_type("variant identifier");
    return Kind::registry;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (reader.string() == names[i]) {
      ok = true;
      return static_cast<Kind>(i);
    }
  }
  reader.unknown_variant(names.data(), names.size());
  return Kind::registry;
}

// texts must hold one slot for each field of the kind. For a registry place slot 0 belongs to the
// hive, which arrives separately, so the key is texts[1] and the name texts[2].
Location build(Kind kind, Hive hive, const std::vector<std::string>& texts) {
  switch (kind) {
    case Kind::registry: return Location::Registry{hive, texts[1], texts[2]};
    case Kind::service: return Location::Service{texts[0]};
    case Kind::scheduled_task: return Location::ScheduledTask{texts[0]};
    case Kind::power_setting: return Location::PowerSetting{texts[0], texts[1]};
    case Kind::defaults: return Location::Defaults{texts[0], texts[1]};
    case Kind::gsettings: return Location::Gsettings{texts[0], texts[1]};
    case Kind::launchd: return Location::Launchd{texts[0]};
    case Kind::autostart: return Location::Autostart{texts[0]};
  }
  return {};
}

// Reads one field's value: the hive, or a text.
bool read_field(const json::Reader& value, std::string_view name, Hive& hive, std::string& text) {
  // A hive leaves text untouched, so its slot in the caller's list stays empty.
  if (name == "hive") {
    hive = read_hive(value);
  } else if (!value.is_string()) {
    value.invalid_type("a string");
  } else {
    text = value.string();
  }
  // read_hive returns HKCU on a fault too, so only the reader's failed state tells success.
  return !value.failed();
}

}  // namespace

Hive read_hive(const json::Reader& reader) {
  static constexpr auto names = json_names(Hive{});
  if (reader.is_string()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (reader.string() == names[i]) return static_cast<Hive>(i);
    }
    reader.unknown_variant(names.data(), names.size());
    return Hive::HKCU;
  }
  if (reader.is_object()) {
    const Node& node = reader.node();
    if (node.members().size() != 1) {
      reader.fail_at_start("invalid value: map, expected map with a single key");
      return Hive::HKCU;
    }
    const Member& only = node.members().front();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (only.key() != names[i]) continue;
      const json::Reader content(only.value, reader.context());
      const bool empty_object = content.is_object() && content.size() == 0;
      // A wrong content is recorded as a fault, yet the named hive is still returned below; the
      // caller has to look at the reader.
      if (!content.is_null() && !empty_object) content.invalid_type("unit");
      return static_cast<Hive>(i);
    }
    reader.context().fail(only.key_end, json::unknown_variant(only.key(), names.data(), names.size()));
    return Hive::HKCU;
  }
  reader.invalid_type("string or map");
  return Hive::HKCU;
}

// Failing reads return this same value, so an empty registry place says nothing about success.
Location::Location() : place_(Registry{}) {}

Platform Location::platform() const {
  switch (kind()) {
    case Kind::registry:
    case Kind::service:
    case Kind::scheduled_task:
    case Kind::power_setting: return Platform::windows;
    case Kind::defaults:
    case Kind::launchd: return Platform::macos;
    case Kind::gsettings:
    case Kind::autostart: return Platform::linux;
  }
  return Platform::windows;
}

Location Location::read_json(const json::Reader& reader) {
  const Node& node = reader.node();
  Hive hive = Hive::HKCU;
  if (reader.is_array()) {
    if (node.items().empty()) {
      reader.fail("missing field `kind`");
      return {};
    }
    bool ok = false;
    const Kind kind = read_kind(reader.item(0), ok);
    if (!ok) return {};
    const auto& names = field_names(kind);
    // The first item is the kind. The empty array was turned away above, as the subtraction would
    // otherwise wrap around.
    const std::size_t given = node.items().size() - 1;
    if (given != names.size()) {
      // For example, ["service"] gives 0 where 1 is needed, and the message ends "with 1 element".
      reader.fail("invalid length " + std::to_string(given) + ", expected struct variant Location::" +
                  std::string(json::text(kind)) + " with " + std::to_string(names.size()) +
                  (names.size() == 1 ? " element" : " elements"));
      return {};
    }
    std::vector<std::string> texts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      // i + 1 steps over the kind. The first bad field ends the reading, so later ones are not
      // reported.
      if (!read_field(reader.item(i + 1), names[i], hive, texts[i])) return {};
    }
    return build(kind, hive, texts);
  }
  if (!reader.is_object()) {
    reader.invalid_type("internally tagged enum Location");
    return {};
  }
  // The kind first, wherever it stands.
  const Member* kind_member = nullptr;
  for (const Member& member : node.members()) {
    if (member.key() != "kind") continue;
    // A second "kind" is refused before either is interpreted, so the duplicate is reported even
    // when the first names an unknown kind.
    if (kind_member) {
      reader.context().fail(member.key_end, "duplicate field `kind`");
      return {};
    }
    kind_member = &member;
  }
  if (!kind_member) {
    reader.fail("missing field `kind`");
    return {};
  }
  bool ok = false;
  const Kind kind = read_kind(json::Reader(kind_member->value, reader.context()), ok);
  if (!ok) return {};
  // Then the kind's fields, in the order the entries were read; other keys are ignored.
  const auto& names = field_names(kind);
  // found records that a key was there, which texts cannot show: a field given as an empty string
  // looks the same there as a missing one.
  std::vector<const Node*> found(names.size(), nullptr);
  std::vector<std::string> texts(names.size());
  for (const Member& member : node.members()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (member.key() != names[i]) continue;
      // Comes before the value is read, so in {"kind": "service", "name": "A", "name": 5} the
      // fault is the duplicate, not the number.
      if (found[i]) {
        reader.context().fail(member.key_end, "duplicate field " + json::quote_key(member.key()));
        return {};
      }
      found[i] = &member.value;
      if (!read_field(json::Reader(member.value, reader.context()), names[i], hive, texts[i])) return {};
    }
  }
  // Runs after every member was read, so a wrong type wins over a missing field: {"kind":
  // "defaults", "key": 1} complains about the type of key, not about the missing domain.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!found[i]) {
      reader.fail("missing field " + json::quote_key(names[i]));
      return {};
    }
  }
  return build(kind, hive, texts);
}

void to_json(json::Value& json, const Location& location) {
  // The keys that follow "kind", for each place.
  struct Fields {
    json::Value operator()(const Location::Registry& p) const {
      return {{"hive", std::string(json::text(p.hive))}, {"key", p.key}, {"name", p.name}};
    }
    json::Value operator()(const Location::Service& p) const { return {{"name", p.name}}; }
    json::Value operator()(const Location::ScheduledTask& p) const { return {{"path", p.path}}; }
    json::Value operator()(const Location::PowerSetting& p) const {
      return {{"subgroup", p.subgroup}, {"setting", p.setting}};
    }
    json::Value operator()(const Location::Defaults& p) const { return {{"domain", p.domain}, {"key", p.key}}; }
    json::Value operator()(const Location::Gsettings& p) const { return {{"schema", p.schema}, {"key", p.key}}; }
    json::Value operator()(const Location::Launchd& p) const { return {{"label", p.label}}; }
    json::Value operator()(const Location::Autostart& p) const { return {{"file", p.file}}; }
  };
  json = {{"kind", std::string(json::text(location.kind()))}};
  // std::visit needs an overload for each alternative, so a place type added to Variant without
  // one does not compile. None of the merged keys is "kind", so the tag written above survives.
  json.update(std::visit(Fields{}, location.place()));
}

}  // namespace norvel::settings
