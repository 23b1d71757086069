// Setting values: their readers (adjacently tagged {"type", "data"} objects or [type, data] pairs),
// their written form and their JSON values.
#include "settings/values.h"

#include <cmath>
#include <optional>
#include <utility>

namespace norvel::settings {

namespace {

using json::Member;
using json::Node;

// Reads a unit variant: its exact text, or an object whose only key is the text and whose value is
// null (from catalogue text also an empty object). The index, or nothing after a fault.
template <std::size_t N>
std::optional<std::size_t> unit_variant(const json::Reader& r, const std::array<std::string_view, N>& names) {
  const Node& n = r.node();
  if (n.kind == Node::Kind::string) {
    for (std::size_t i = 0; i < N; ++i) {
      if (n.text() == names[i]) return i;
    }
    // The fault goes to the reader's context and the caller only sees an empty result, so callers
    // return at once without reporting a second fault.
    r.unknown_variant(names.data(), N);
    return std::nullopt;
  }
  if (n.kind != Node::Kind::object) {
    r.invalid_type("string or map");
    return std::nullopt;
  }
  // Exactly one key is required, so {} and {"dword": null, "qword": null} both fail here, before a
  // key is compared. This also makes front() below valid.
  if (n.members().size() != 1) {
    r.fail_at_start("invalid value: map, expected map with a single key");
    return std::nullopt;
  }
  const Member& m = n.members().front();
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < N; ++i) {
    if (m.key() == names[i]) index = i;
  }
  if (!index) {
    // Reported at the end of the key, not at the start of the object, so that the position points
    // at the unknown name.
    r.context().fail(m.key_end, json::unknown_variant(m.key(), names.data(), N));
    return std::nullopt;
  }
  // {"dword": {}} passes only when the context reads from text; in a JSON value the same tag fails
  // as not being a unit, and {"dword": null} passes in both.
  const bool empty_object = m.value.kind == Node::Kind::object && m.value.members().empty();
  if (m.value.kind != Node::Kind::null && !(empty_object && r.context().from_text())) {
    json::Reader(m.value, r.context()).invalid_type("unit");
    return std::nullopt;
  }
  return index;
}

// The tag of the array form: the type text, or (from catalogue text) the type's index.
template <std::size_t N>
std::optional<std::size_t> array_tag(const json::Reader& r, const std::array<std::string_view, N>& names) {
  const Node& n = r.node();
  if (n.kind == Node::Kind::string) {
    for (std::size_t i = 0; i < N; ++i) {
      if (n.text() == names[i]) return i;
    }
    r.unknown_variant(names.data(), N);
    return std::nullopt;
  }
  // With the six registry types, [1, 5] read from text picks index 1, "qword", and [6, 5] is
  // refused as out of range. From a JSON value a number falls through to the type fault at the
  // end.
  if (n.kind == Node::Kind::unsigned_integer && r.context().from_text()) {
    if (n.unsigned_integer < N) return static_cast<std::size_t>(n.unsigned_integer);
    r.invalid_value("variant index 0 <= i < " + std::to_string(N));
    return std::nullopt;
  }
  r.invalid_type("variant identifier");
  return std::nullopt;
}

// Reads an adjacently tagged value: {"type": tag, "data": data} in either key order, other keys
// skipped, or [tag, data]. `data` reads the data of the alternative with the given index.
template <class T, std::size_t N, class Data>
T read_adjacent(const json::Reader& r, std::string_view name, const std::array<std::string_view, N>& names,
                Data data) {
  // Faults are reported in the order of reading and the first one ends the read. After a fault the
  // result is a default T, which is a placeholder: the caller has to look at the reader's state,
  // not at the value.
  const Node& n = r.node();
  const std::string expected = "adjacently tagged enum " + std::string(name);
  if (n.kind == Node::Kind::array) {
    const std::size_t count = n.items().size();
    if (count == 0) {
      r.fail("invalid length 0, expected " + expected);
      return T{};
    }
    // The tag is read before the length is judged, so ["nope"] reports the unknown tag and
    // ["dword"] reports the length of 1.
    std::optional<std::size_t> index = array_tag(r.item(0), names);
    if (!index) return T{};
    if (count == 1) {
      r.fail("invalid length 1, expected " + expected);
      return T{};
    }
    // The data is read before surplus elements are counted: in ["dword", "x", 1] the fault in "x"
    // is the one reported, while ["dword", 5, 1] fails for its length of 3.
    T out = data(*index, r.item(1));
    if (r.failed()) return T{};
    if (count > 2) {
      r.fail("invalid length " + std::to_string(count) + ", expected " +
             (r.context().from_text() ? std::string("2 elements in sequence") : std::string("fewer elements in array")));
      return T{};
    }
    return out;
  }
  if (n.kind != Node::Kind::object) {
    r.invalid_type(expected);
    return T{};
  }
  // One pass over the members handles both key orders. Whichever of "type" and "data" comes second
  // triggers the read of the data, because the data cannot be read until the tag has chosen its
  // type.
  const Member* tag = nullptr;
  const Member* content = nullptr;
  std::optional<std::size_t> index;
  T out{};
  for (const Member& m : n.members()) {
    if (m.key() == "type") {
      // A second "type" is a fault even if it repeats the same text; the pointers serve as the
      // seen marks for both keys.
      if (tag) {
        r.context().fail(m.key_end, "duplicate field `type`");
        return T{};
      }
      tag = &m;
      index = unit_variant(json::Reader(m.value, r.context()), names);
      if (!index) return T{};
      if (content) {
        // The data came first and was set aside; it is read now, where reading has got to.
        json::Context inner(r.context(), m.value.end);
        out = data(*index, json::Reader(content->value, inner));
        if (r.failed()) return T{};
      }
    } else if (m.key() == "data") {
      if (content) {
        r.context().fail(m.key_end, "duplicate field `data`");
        return T{};
      }
      content = &m;
      // Without a tag so far the member is only remembered, and the "type" branch reads it later.
      // When a tag exists, index is set, since a bad tag has already returned.
      if (tag) {
        out = data(*index, json::Reader(m.value, r.context()));
        if (r.failed()) return T{};
      }
    }
  }
  // "type" is checked first, so an object with neither key, such as {}, reports the missing
  // `type`.
  if (!tag) {
    r.fail("missing field `type`");
    return T{};
  }
  if (!content) {
    r.fail("missing field `data`");
    return T{};
  }
  return out;
}

RegValue reg_data(std::size_t index, const json::Reader& r) {
  // The index comes from a position in json_names, so the enum and its name list must keep the
  // same order. Swapping two names alone would read data as the wrong type.
  switch (static_cast<RegValue::Type>(index)) {
    // The type given to read sets what is accepted: the dword data is read as 32 bits and the
    // qword data as 64 bits.
    case RegValue::Type::dword: return RegValue::dword(r.read<std::uint32_t>());
    case RegValue::Type::qword: return RegValue::qword(r.read<std::uint64_t>());
    case RegValue::Type::string: return RegValue::string(r.read<std::string>());
    case RegValue::Type::expand_string: return RegValue::expand_string(r.read<std::string>());
    case RegValue::Type::multi_string: return RegValue::multi_string(r.read<std::vector<std::string>>());
    case RegValue::Type::binary: return RegValue::binary(r.read<std::vector<std::uint8_t>>());
  }
  // Reached only by an index outside the enum, which the name lists cannot produce.
  return {};
}

PrefValue pref_data(std::size_t index, const json::Reader& r) {
  // As in reg_data, the index is cast straight to the enum, so json_names(PrefValue::Type) has to
  // follow the enum's order: index 2 is "float" and floating.
  switch (static_cast<PrefValue::Type>(index)) {
    case PrefValue::Type::boolean: return PrefValue::of_bool(r.read<bool>());
    case PrefValue::Type::integer: return PrefValue::of_int(r.read<std::int64_t>());
    case PrefValue::Type::floating: return PrefValue::of_float(r.read<double>());
    case PrefValue::Type::string: return PrefValue::of_string(r.read<std::string>());
  }
  return {};
}

json::Value reg_data_value(const RegValue& v) {
  switch (v.type) {
    case RegValue::Type::dword:
    // Both widths share the number field, so the data alone does not tell them apart; the "type"
    // entry beside it does.
    case RegValue::Type::qword: return v.number;
    case RegValue::Type::string:
    case RegValue::Type::expand_string: return v.text;
    case RegValue::Type::multi_string: return v.texts;
    case RegValue::Type::binary: {
      json::Value out = json::Value::array();
      // Each byte is widened so that it is stored as a number: the bytes 0x01 0xFF become [1,
      // 255].
      for (std::uint8_t b : v.bytes) out.push_back(static_cast<std::uint64_t>(b));
      return out;
    }
  }
  return nullptr;
}

json::Value pref_data_value(const PrefValue& v) {
  switch (v.type) {
    case PrefValue::Type::boolean: return v.boolean;
    case PrefValue::Type::integer: return v.integer;
    // JSON has no notation for infinity or NaN, so null stands in. Such a value does not survive a
    // round trip, as null is not a number when it is read back.
    case PrefValue::Type::floating: return std::isfinite(v.floating) ? json::Value(v.floating) : json::Value(nullptr);
    case PrefValue::Type::string: return v.text;
  }
  return nullptr;
}

// A value of `type` with `field` set and every other field empty.
template <class V, class Field, class Given>
V typed(typename V::Type type, Field V::*field, Given&& value) {
  // Starting from a default value keeps the unused fields empty, which the defaulted operator==
  // relies on: it compares all fields, not just the one in use.
  V v;
  v.type = type;
  v.*field = std::forward<Given>(value);
  return v;
}

// A typed value as JSON: {"data", "type"} in the value tree and the journal (keys sorted), or
// {"type", "data"} in the written form of a status row.
enum class KeyOrder { sorted, type_first };

template <class Type>
json::Value typed_value(Type type, json::Value data, KeyOrder order) {
  json::Value out = json::Value::object();
  // "type" is inserted either before or after "data", so the order of these statements decides the
  // order of the keys. Exactly one of the two conditions holds, and the tag is written once.
  if (order == KeyOrder::type_first) out["type"] = std::string(json::text(type));
  out["data"] = std::move(data);
  if (order == KeyOrder::sorted) out["type"] = std::string(json::text(type));
  return out;
}

}  // namespace

// The parameter is 32 bits wide and number is 64, so a value built here stays within the dword
// range that the registry writer narrows to.
RegValue RegValue::dword(std::uint32_t value) { return typed<RegValue>(Type::dword, &RegValue::number, value); }
RegValue RegValue::qword(std::uint64_t value) { return typed<RegValue>(Type::qword, &RegValue::number, value); }
RegValue RegValue::string(std::string value) { return typed<RegValue>(Type::string, &RegValue::text, std::move(value)); }
RegValue RegValue::expand_string(std::string value) {
  return typed<RegValue>(Type::expand_string, &RegValue::text, std::move(value));
}
RegValue RegValue::multi_string(std::vector<std::string> value) {
  return typed<RegValue>(Type::multi_string, &RegValue::texts, std::move(value));
}
RegValue RegValue::binary(std::vector<std::uint8_t> value) {
  return typed<RegValue>(Type::binary, &RegValue::bytes, std::move(value));
}

json::Value RegValue::to_value() const { return typed_value(type, reg_data_value(*this), KeyOrder::sorted); }

Result<RegValue> RegValue::from_value(const json::Value& value) { return json::decode_value<RegValue>(value); }

// The names passed here give the tag's spelling and, by their position, the index that reg_data
// receives; the quoted name only appears in fault texts.
RegValue RegValue::read_json(const json::Reader& reader) {
  return read_adjacent<RegValue>(reader, "RegValue", json_names(RegValue::Type{}), reg_data);
}

void to_json(json::Value& j, const RegValue& value) {
  // Same data as to_value but with "type" first. Code that compares written text must not mix the
  // two forms.
  j = typed_value(value.type, reg_data_value(value), KeyOrder::type_first);
}

PrefValue PrefValue::of_bool(bool value) { return typed<PrefValue>(Type::boolean, &PrefValue::boolean, value); }
PrefValue PrefValue::of_int(std::int64_t value) { return typed<PrefValue>(Type::integer, &PrefValue::integer, value); }
PrefValue PrefValue::of_float(double value) { return typed<PrefValue>(Type::floating, &PrefValue::floating, value); }
PrefValue PrefValue::of_string(std::string value) {
  return typed<PrefValue>(Type::string, &PrefValue::text, std::move(value));
}

json::Value PrefValue::to_value() const { return typed_value(type, pref_data_value(*this), KeyOrder::sorted); }

Result<PrefValue> PrefValue::from_value(const json::Value& value) { return json::decode_value<PrefValue>(value); }

PrefValue PrefValue::read_json(const json::Reader& reader) {
  return read_adjacent<PrefValue>(reader, "PrefValue", json_names(PrefValue::Type{}), pref_data);
}

void to_json(json::Value& j, const PrefValue& value) {
  j = typed_value(value.type, pref_data_value(value), KeyOrder::type_first);
}

ServiceStart read_service_start(const json::Reader& reader) {
  std::optional<std::size_t> index = unit_variant(reader, json_names(ServiceStart{}));
  // After a fault this returns automatic, the first enumerator, which looks like a real start
  // type. Check the reader for failure before using it.
  return index ? static_cast<ServiceStart>(*index) : ServiceStart{};
}

namespace {
// Lets decode_value read a start type through the unit-variant rules above.
struct StartReader {
  ServiceStart start = ServiceStart::automatic;
  static StartReader read_json(const json::Reader& reader) { return {read_service_start(reader)}; }
};
}  // namespace

Result<ServiceStart> service_start_from_value(const json::Value& value) {
  Result<StartReader> read = json::decode_value<StartReader>(value);
  // The wrapper's result is only a carrier: the error text is passed on unchanged, and start is
  // taken out only after a successful read.
  if (!read) return make_error(read.error());
  return read->start;
}

Result<ServiceStart> wanted_service_start(const json::Value& value) {
  // A missing "start", a null one and a value that is no object all reach decode_value as the same
  // null, so this function needs no fault text of its own.
  json::Value member = nullptr;
  if (value.is_object()) {
    if (auto found = value.find("start"); found != value.end()) member = *found;
  }
  return json::decode_value<ServiceStart>(member);
}

}  // namespace norvel::settings
