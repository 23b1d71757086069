// Tweak actions: the internally tagged reader (tag first, fields once the object has closed), the
// writer and the target of each kind.
#include "tweaks/actions.h"

#include <array>

namespace norvel::tweaks {

namespace {

using json::Member;
using json::Node;

constexpr std::array<std::string_view, 8> kTags = {"registry", "service",  "scheduled_task", "power_setting",
                                                   "defaults", "gsettings", "launchd",       "autostart"};
constexpr std::array<std::string_view, 8> kVariants = {"Registry", "Service",   "ScheduledTask", "PowerSetting",
                                                       "Defaults", "Gsettings", "Launchd",       "Autostart"};

// What a field holds and where its value goes while the action is read.
enum class Slot { text0, text1, text2, hive, reg_value, pref_value, start, enabled, ac, dc };

struct Field {
  std::string_view name;
  Slot slot;
};

struct KindFields {
  std::array<Field, 4> fields;
  std::size_t count;
  bool last_optional;  // "registry" and "defaults": the value may be left out
};

constexpr std::array<KindFields, 8> kFields = {{
    {{{{"hive", Slot::hive}, {"key", Slot::text0}, {"name", Slot::text1}, {"value", Slot::reg_value}}}, 4, true},
    {{{{"name", Slot::text0}, {"start", Slot::start}}}, 2, false},
    {{{{"path", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
    {{{{"subgroup", Slot::text0}, {"setting", Slot::text1}, {"ac", Slot::ac}, {"dc", Slot::dc}}}, 4, false},
    {{{{"domain", Slot::text0}, {"key", Slot::text1}, {"value", Slot::pref_value}}}, 3, true},
    {{{{"schema", Slot::text0}, {"key", Slot::text1}, {"value", Slot::text2}}}, 3, false},
    {{{{"label", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
    {{{{"file", Slot::text0}, {"enabled", Slot::enabled}}}, 2, false},
}};

// The values of the fields read so far.
struct Bag {
  std::array<std::string, 3> texts;
  settings::Hive hive = settings::Hive::HKCU;
  std::optional<settings::RegValue> reg_value;
  std::optional<settings::PrefValue> pref_value;
  settings::ServiceStart start = settings::ServiceStart::automatic;
  bool enabled = false;
  std::uint32_t ac = 0;
  std::uint32_t dc = 0;
};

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
    default: return Action::Autostart{std::move(t[0]), bag.enabled};
  }
}

// The tag: a JSON string naming one of the eight kinds.
std::optional<std::size_t> read_tag(const json::Reader& r) {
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

Action read_object(const json::Reader& r) {
  const Node& n = r.node();
  std::optional<std::size_t> kind;
  for (const Member& m : n.members()) {
    if (m.key() != "kind") continue;
    if (kind) {
      r.context().fail(m.key_end, "duplicate field `kind`");
      return {};
    }
    kind = read_tag(json::Reader(m.value, r.context()));
    if (!kind) return {};
  }
  if (!kind) {
    r.fail("missing field `kind`");
    return {};
  }
  // The other entries were set aside until the object closed: faults among them are reported there.
  return r.buffered([&](const json::Reader& body) -> Action {
    const KindFields& spec = kFields[*kind];
    std::array<bool, 4> seen{};
    Bag bag;
    for (const Member& m : n.members()) {
      if (m.key() == "kind") continue;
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
      if (seen[f] || (spec.last_optional && f + 1 == spec.count)) continue;
      body.fail("missing field `" + std::string(spec.fields[f].name) + "`");
      return {};
    }
    return build(*kind, std::move(bag));
  });
}

Action read_array(const json::Reader& r) {
  const Node& n = r.node();
  if (n.items().empty()) {
    r.fail("missing field `kind`");
    return {};
  }
  std::optional<std::size_t> kind = read_tag(r.item(0));
  if (!kind) return {};
  return r.buffered([&](const json::Reader& body) -> Action {
    const KindFields& spec = kFields[*kind];
    const std::size_t given = n.items().size() - 1;
    Bag bag;
    for (std::size_t f = 0; f < spec.count && f < given; ++f) {
      convert(bag, spec.fields[f].slot, json::Reader(n.items()[f + 1], body.context()));
      if (body.failed()) return {};
    }
    const std::size_t needed = spec.last_optional ? spec.count - 1 : spec.count;
    if (given < needed) {
      body.fail("invalid length " + std::to_string(given) + ", expected struct variant Action::" +
                std::string(kVariants[*kind]) + " with " + std::to_string(spec.count) + " elements");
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

json::Value enabled_value(bool enabled) {
  json::Value out = json::Value::object();
  out["enabled"] = enabled;
  return out;
}

}  // namespace

Action::Action() : action_(Registry{}) {}

std::string_view Action::tag() const { return kTags[action_.index()]; }

Action Action::read_json(const json::Reader& reader) {
  if (reader.is_object()) return read_object(reader);
  if (reader.is_array()) return read_array(reader);
  reader.invalid_type("internally tagged enum Action");
  return {};
}

std::pair<settings::Location, settings::Observed> Action::target() const {
  using settings::Location;
  using settings::Observed;
  struct Visitor {
    std::pair<Location, Observed> operator()(const Registry& a) const {
      return {Location::Registry{a.hive, a.key, a.name},
              a.value ? Observed::present(a.value->to_value()) : Observed::absent()};
    }
    std::pair<Location, Observed> operator()(const Service& a) const {
      json::Value wanted = json::Value::object();
      wanted["start"] = std::string(json::text(a.start));
      return {Location::Service{a.name}, Observed::present(std::move(wanted))};
    }
    std::pair<Location, Observed> operator()(const ScheduledTask& a) const {
      return {Location::ScheduledTask{a.path}, Observed::present(enabled_value(a.enabled))};
    }
    std::pair<Location, Observed> operator()(const PowerSetting& a) const {
      json::Value wanted = json::Value::object();
      wanted["ac"] = a.ac;
      wanted["dc"] = a.dc;
      return {Location::PowerSetting{a.subgroup, a.setting}, Observed::present(std::move(wanted))};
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

void to_json(json::Value& j, const Action& action) {
  j = json::Value::object();
  j["kind"] = std::string(action.tag());
  struct Visitor {
    json::Value& j;
    void operator()(const Action::Registry& a) const {
      j["hive"] = a.hive;
      j["key"] = a.key;
      j["name"] = a.name;
      j["value"] = a.value;
    }
    void operator()(const Action::Service& a) const {
      j["name"] = a.name;
      j["start"] = a.start;
    }
    void operator()(const Action::ScheduledTask& a) const {
      j["path"] = a.path;
      j["enabled"] = a.enabled;
    }
    void operator()(const Action::PowerSetting& a) const {
      j["subgroup"] = a.subgroup;
      j["setting"] = a.setting;
      j["ac"] = a.ac;
      j["dc"] = a.dc;
    }
    void operator()(const Action::Defaults& a) const {
      j["domain"] = a.domain;
      j["key"] = a.key;
      j["value"] = a.value;
    }
    void operator()(const Action::Gsettings& a) const {
      j["schema"] = a.schema;
      j["key"] = a.key;
      j["value"] = a.value;
    }
    void operator()(const Action::Launchd& a) const {
      j["label"] = a.label;
      j["enabled"] = a.enabled;
    }
    void operator()(const Action::Autostart& a) const {
      j["file"] = a.file;
      j["enabled"] = a.enabled;
    }
  };
  std::visit(Visitor{j}, action.kind());
}

}  // namespace norvel::tweaks
