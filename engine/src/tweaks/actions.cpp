// Tweak actions: the internally tagged reader (tag first, fields once the object has closed), the
// writer and the target of each kind.
#include "tweaks/actions.h"

#include <array>

namespace norvel::tweaks {

namespace {

using json::Member;
using json::Node;

// What a field holds: where its value goes while the action is read, and where it is taken from
// when the action is written.
enum class Slot { text0, text1, text2, hive, reg_value, pref_value, start, enabled, ac, dc };

// Ties a JSON name to a slot of the Bag. The same name can lead to different slots: "key" goes to
// text0 for "registry" but to text1 for "defaults", so a name means something only together with
// its row.
struct Field {
  std::string_view name;
  Slot slot;
};

// A kind of action: its tag, the name its length faults give it, and its fields in the order they
// are read from an array and written.
struct Kind {
  std::string_view tag;
  // Appears only in the text of a length fault, after "Action::"; the JSON itself carries `tag`.
  std::string_view variant;
  // Rows with fewer than four fields leave the rest value-initialized, with an empty name and slot
  // text0. Loops must therefore stop at `count`, or an empty JSON key would match an unused entry.
  std::array<Field, 4> fields;
  std::size_t count;
  bool last_optional;  // "registry" and "defaults": the value may be left out
};

// One row for each kind, in the order of Action::Variant.
constexpr std::array<Kind, 8> kKinds = {{
    {"registry",
     "Registry",
     {{{"hive", Slot::hive}, {"key", Slot::text0}, {"name", Slot::text1}, {"value", Slot::reg_value}}},
     4,
     true},
    {"service", "Service", {{{"name", Slot::text0}, {"start", Slot::start}}}, 2, false},
    {"scheduled_task", "ScheduledTask", {{{"path", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
    {"power_setting",
     "PowerSetting",
     {{{"subgroup", Slot::text0}, {"setting", Slot::text1}, {"ac", Slot::ac}, {"dc", Slot::dc}}},
     4,
     false},
    {"defaults", "Defaults", {{{"domain", Slot::text0}, {"key", Slot::text1}, {"value", Slot::pref_value}}}, 3, true},
    {"gsettings", "Gsettings", {{{"schema", Slot::text0}, {"key", Slot::text1}, {"value", Slot::text2}}}, 3, false},
    {"launchd", "Launchd", {{{"label", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
    {"autostart", "Autostart", {{{"file", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
}};
// Checks the number of rows, not their order. The order matters as much: a row's position is used
// as the variant's index() by tag() and to_json(), and as the case number in build().
static_assert(kKinds.size() == std::variant_size_v<Action::Variant>, "each kind of action needs its row in kKinds");

// The tags alone, as an unknown tag's fault lists them.
constexpr std::array<std::string_view, kKinds.size()> kTags = [] {
  std::array<std::string_view, kKinds.size()> tags{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) tags[i] = kKinds[i].tag;
  return tags;
}();

// The values of the fields read so far.
struct Bag {
  // Shared by the text fields of every kind; which text is which is settled by the slots in
  // kKinds, and bag_of() and build() must agree with them.
  std::array<std::string, 3> texts;
  settings::Hive hive = settings::Hive::HKCU;
  // Stays empty when the field is left out, which for a registry action means deleting the value.
  std::optional<settings::RegValue> reg_value = std::nullopt;
  std::optional<settings::PrefValue> pref_value = std::nullopt;
  settings::ServiceStart start = settings::ServiceStart::automatic;
  bool enabled = false;
  std::uint32_t ac = 0;
  std::uint32_t dc = 0;
};

// Reads one field into its slot. It returns nothing: a fault is recorded in the reader's context,
// so the caller has to check failed() after each call before it uses the bag.
void convert(Bag& bag, Slot slot, const json::Reader& r) {
  switch (slot) {
    case Slot::text0: bag.texts[0] = r.read<std::string>(); break;
    case Slot::text1: bag.texts[1] = r.read<std::string>(); break;
    case Slot::text2: bag.texts[2] = r.read<std::string>(); break;
    case Slot::hive: bag.hive = settings::read_hive(r); break;
    case Slot::reg_value: bag.reg_value = r.read<std::optional<settings::RegValue>>(); break;
    case Slot::pref_value: bag.pref_value = r.read<std::optional<settings::PrefValue>>(); break;
    case Slot::start: bag.start = settings::read_service_start(r); break;
    case Slot::enabled: bag.enabled = r.read<bool>(); break;
    case Slot::ac: bag.ac = r.read<std::uint32_t>(); break;
    case Slot::dc: bag.dc = r.read<std::uint32_t>(); break;
  }
}

// The slots' values as the action's fields are written.
json::Value written(const Bag& bag, Slot slot) {
  switch (slot) {
    case Slot::text0:
      return bag.texts[0];
    case Slot::text1:
      return bag.texts[1];
    case Slot::text2:
      return bag.texts[2];
    case Slot::hive:
      return bag.hive;
    case Slot::reg_value:
      return bag.reg_value;
    case Slot::pref_value:
      return bag.pref_value;
    case Slot::start:
      return bag.start;
    case Slot::enabled:
      return bag.enabled;
    case Slot::ac:
      return bag.ac;
    case Slot::dc:
      return bag.dc;
  }
  // Every enumerator returns above; this only gives the function a result for a value outside the
  // enum.
  return nullptr;
}

// The action's fields in its slots: what build() makes an action of again.
Bag bag_of(const Action::Variant& kind) {
  // One overload for each alternative, so a kind added to the variant does not compile until it is
  // given its slots here. The position of each text must match the row in kKinds: for
  // PowerSetting, subgroup is text0 and setting is text1.
  struct Visitor {
    Bag operator()(const Action::Registry& a) const {
      return {.texts = {a.key, a.name, {}}, .hive = a.hive, .reg_value = a.value};
    }
    Bag operator()(const Action::Service& a) const { return {.texts = {a.name, {}, {}}, .start = a.start}; }
    Bag operator()(const Action::ScheduledTask& a) const { return {.texts = {a.path, {}, {}}, .enabled = a.enabled}; }
    Bag operator()(const Action::PowerSetting& a) const {
      return {.texts = {a.subgroup, a.setting, {}}, .ac = a.ac, .dc = a.dc};
    }
    Bag operator()(const Action::Defaults& a) const { return {.texts = {a.domain, a.key, {}}, .pref_value = a.value}; }
    Bag operator()(const Action::Gsettings& a) const { return {.texts = {a.schema, a.key, a.value}}; }
    Bag operator()(const Action::Launchd& a) const { return {.texts = {a.label, {}, {}}, .enabled = a.enabled}; }
    Bag operator()(const Action::Autostart& a) const { return {.texts = {a.file, {}, {}}, .enabled = a.enabled}; }
  };
  return std::visit(Visitor{}, kind);
}

// The reverse of bag_of(): `kind` is a row of kKinds, and the case numbers repeat that order by
// hand. The bag is taken by value so that its texts can be moved into the action.
Action build(std::size_t kind, Bag bag) {
  auto& t = bag.texts;
  switch (kind) {
    case 0: return Action::Registry{bag.hive, std::move(t[0]), std::move(t[1]), std::move(bag.reg_value)};
    case 1: return Action::Service{std::move(t[0]), bag.start};
    case 2: return Action::ScheduledTask{std::move(t[0]), bag.enabled};
    case 3: return Action::PowerSetting{std::move(t[0]), std::move(t[1]), bag.ac, bag.dc};
    case 4: return Action::Defaults{std::move(t[0]), std::move(t[1]), std::move(bag.pref_value)};
    case 5: return Action::Gsettings{std::move(t[0]), std::move(t[1]), std::move(t[2])};
    case 6: return Action::Launchd{std::move(t[0]), bag.enabled};
    // Row 7, the last one; a kind added after it needs a case of its own, or it would be built as
    // Autostart.
    default: return Action::Autostart{std::move(t[0]), bag.enabled};
  }
}

// The tag: a JSON string naming one of the eight kinds.
std::optional<std::size_t> read_tag(const json::Reader& r) {
  // Returns the row of kKinds, or nullopt once the fault has been recorded, so callers just return
  // without reporting again.
  if (!r.is_string()) {
    r.invalid_type("variant identifier");
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (r.string() == kTags[i]) return i;
  }
  r.unknown_variant(kTags.data(), kTags.size());
  return std::nullopt;
}

// Goes over the members twice: first to find "kind", wherever it stands, then to read the fields
// that this kind has. A fault in the tag is thus reported before one in a field written ahead of
// it.
Action read_object(const json::Reader& r) {
  const Node& n = r.node();
  std::optional<std::size_t> kind;
  for (const Member& m : n.members()) {
    if (m.key() != "kind") continue;
    if (kind) {
      r.context().fail(m.key_end, "duplicate field `kind`");
      return {};
    }
    // Read as soon as it is met, so an unknown tag ends the reading before a second "kind" further
    // on could be reported as a duplicate.
    kind = read_tag(json::Reader(m.value, r.context()));
    if (!kind) return {};
  }
  if (!kind) {
    r.fail("missing field `kind`");
    return {};
  }
  // The other entries were set aside until the object closed: faults among them are reported there.
  return r.buffered([&](const json::Reader& body) -> Action {
    const Kind& spec = kKinds[*kind];
    // Indexed like spec.fields. It tells a field that was given from one left at the Bag's
    // default, which the bag alone cannot show: `enabled` is false in both cases.
    std::array<bool, 4> seen{};
    Bag bag;
    for (const Member& m : n.members()) {
      if (m.key() == "kind") continue;
      // A key that matches no field leaves this loop without effect and is skipped, its value
      // never converted.
      for (std::size_t f = 0; f < spec.count; ++f) {
        if (m.key() != spec.fields[f].name) continue;
        if (seen[f]) {
          body.fail("duplicate field " + json::quote_key(m.key()));
          return {};
        }
        seen[f] = true;
        convert(bag, spec.fields[f].slot, json::Reader(m.value, body.context()));
        if (body.failed()) return {};
      }
    }
    for (std::size_t f = 0; f < spec.count; ++f) {
      // Only the last field of "registry" and "defaults" may be absent. {"kind": "defaults",
      // "domain": "d", "key": "k"} passes with an empty pref_value; without "key" it fails, since
      // f is 1 and not the last.
      if (seen[f] || (spec.last_optional && f + 1 == spec.count)) continue;
      body.fail("missing field `" + std::string(spec.fields[f].name) + "`");
      return {};
    }
    return build(*kind, std::move(bag));
  });
}

// The form [tag, fields...]: the tag has to come first, and the fields follow in the order of
// their row, known by position alone.
Action read_array(const json::Reader& r) {
  const Node& n = r.node();
  if (n.items().empty()) {
    r.fail("missing field `kind`");
    return {};
  }
  std::optional<std::size_t> kind = read_tag(r.item(0));
  if (!kind) return {};
  return r.buffered([&](const json::Reader& body) -> Action {
    const Kind& spec = kKinds[*kind];
    // The items after the tag; the empty array was turned away above, so the subtraction cannot
    // wrap.
    const std::size_t given = n.items().size() - 1;
    Bag bag;
    // Converts what is there before the length is judged, so a fault in a field is reported ahead
    // of a wrong length.
    for (std::size_t f = 0; f < spec.count && f < given; ++f) {
      convert(bag, spec.fields[f].slot, json::Reader(n.items()[f + 1], body.context()));
      if (body.failed()) return {};
    }
    // ["defaults", "d", "k"] gives 2 of the 2 needed and leaves the value out. ["defaults", "d"]
    // gives 1 and fails, and its message names the full count of 3, not the 2 that would do.
    const std::size_t needed = spec.last_optional ? spec.count - 1 : spec.count;
    if (given < needed) {
      body.fail("invalid length " + std::to_string(given) + ", expected struct variant Action::" +
                std::string(spec.variant) + " with " + std::to_string(spec.count) + " elements");
      return {};
    }
    if (given > spec.count) {
      body.fail("invalid length " + std::to_string(given) + ", expected " + std::to_string(spec.count) +
                " elements in sequence");
      return {};
    }
    return build(*kind, std::move(bag));
  });
}

json::Value enabled_value(bool enabled) { return {{"enabled", enabled}}; }

}  // namespace

// Also what the readers return after a fault, so a default action is no sign of success: the
// reader's failure state has to be checked.
Action::Action() : action_(Registry{}) {}

std::string_view Action::tag() const { return kTags[action_.index()]; }

Action Action::read_json(const json::Reader& reader) {
  if (reader.is_object()) return read_object(reader);
  if (reader.is_array()) return read_array(reader);
  reader.invalid_type("internally tagged enum Action");
  return {};
}

// Registry and Defaults map a missing value to absent(), a wish for the value not to exist; the
// other kinds always want something present.
std::pair<settings::Location, settings::Observed> Action::target() const {
  using settings::Location;
  using settings::Observed;
  struct Visitor {
    std::pair<Location, Observed> operator()(const Registry& a) const {
      return {Location::Registry{a.hive, a.key, a.name},
              a.value ? Observed::present(a.value->to_value()) : Observed::absent()};
    }
    std::pair<Location, Observed> operator()(const Service& a) const {
      // The start type goes out as its JSON text, not as a number, so it compares with observed
      // values in that form.
      return {Location::Service{a.name}, Observed::present({{"start", std::string(json::text(a.start))}})};
    }
    std::pair<Location, Observed> operator()(const ScheduledTask& a) const {
      return {Location::ScheduledTask{a.path}, Observed::present(enabled_value(a.enabled))};
    }
    std::pair<Location, Observed> operator()(const PowerSetting& a) const {
      return {Location::PowerSetting{a.subgroup, a.setting}, Observed::present({{"ac", a.ac}, {"dc", a.dc}})};
    }
    std::pair<Location, Observed> operator()(const Defaults& a) const {
      return {Location::Defaults{a.domain, a.key},
              a.value ? Observed::present(a.value->to_value()) : Observed::absent()};
    }
    std::pair<Location, Observed> operator()(const Gsettings& a) const {
      return {Location::Gsettings{a.schema, a.key}, Observed::present(json::Value(a.value))};
    }
    std::pair<Location, Observed> operator()(const Launchd& a) const {
      return {Location::Launchd{a.label}, Observed::present(enabled_value(a.enabled))};
    }
    std::pair<Location, Observed> operator()(const Autostart& a) const {
      return {Location::Autostart{a.file}, Observed::present(enabled_value(a.enabled))};
    }
  };
  return std::visit(Visitor{}, action_);
}

// Takes names and order from the same row that the readers use, so what is written has the keys
// that read_object() looks for. Whatever `j` held before is replaced.
void to_json(json::Value& j, const Action& action) {
  const Kind& kind = kKinds[action.kind().index()];
  const Bag bag = bag_of(action.kind());
  j = {{"kind", std::string(kind.tag)}};
  for (std::size_t f = 0; f < kind.count; ++f) j[std::string(kind.fields[f].name)] = written(bag, kind.fields[f].slot);
}

}  // namespace norvel::tweaks
