// The JSON record layer: how every record of Norvel is written to and read from JSON.
//
// Writing. `json::Value` is nlohmann::ordered_json, so an object keeps its keys in the order they were
// added: build a record's object field by field, in declaration order.
//
//   void to_json(json::Value& j, const Localized& t) { j = {{"es", t.es}, {"en", t.en}}; }  // ADL hook
//   json::compact(value)   // replies, events, "history.json": no spaces, no line breaks
//   json::pretty(value)    // state files: two-space indentation (no final line break)
// Neither ever throws: text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
// std::optional<T> is written as null when empty; an enumeration with `json_names` (below) as its text.
//
// Reading is strict: a record is read from an object (or, as the record readers have always allowed, from
// an array of its fields in declaration order). Unknown keys are skipped; a known key given twice, a
// missing required key, an enumeration text outside its values, an integer out of range or written as a
// fraction or exponent (1.0, 1e3), a value of the wrong JSON type and anything but white space after the
// top-level value fail the whole document. Messages follow one scheme:
//   missing field `k` | duplicate field `k` | unknown variant `x`, expected one of `a`, `b`, `c`
//   invalid type: string "x", expected a boolean | invalid value: integer `-1`, expected u32
//   invalid length 1, expected struct Localized with 2 elements
// Read from JSON text, the message ends with " at line L column C" (where reading stopped); read from a
// json::Value, it stands alone. Among several faults the one met first in document order is reported.
//
//   enum class Mode { contents, item };
//   constexpr std::array<std::string_view, 2> json_names(Mode) { return {"contents", "item"}; }  // ADL
//
//   struct Localized {
//     std::string es, en;
//     static constexpr std::string_view json_name = "Localized";       // "expected struct Localized"
//     static Localized read_json(json::Object& o) {                    // fields in declaration order
//       return {o.required<std::string>("es"), o.required<std::string>("en")};
//     }
//   };
//   Result<Localized> r = json::decode<Localized>(text);      // or json::decode_value<Localized>(value)
//
// In a record reader: `required<T>(key)`; `optional<T>(key)` (absent when missing or null);
// `defaulted<T>(key, fallback)` (fallback when missing; null is an error unless T is std::optional).
// After a fault the accessors return T{} and reading goes on; decode() then reports the first fault, so
// reader functions never check errors themselves. Readable T: bool, std::string, the integer types,
// double, json::Value (any value), std::optional<T>, std::vector<T>, std::map<std::string, T>,
// enumerations with `json_names`, records with `read_json(json::Object&)` and `json_name`, and types
// with `static T read_json(const json::Reader&)` for shapes of their own (tagged unions...): such a
// reader inspects the value (is_object(), member(), string()), reads parts with read<T>() or a
// json::Object, reports with invalid_type()/fail(), and wraps itself in buffered() when its faults
// should point at the end of the value (an internally tagged record is read that way). It may also
// walk the tree itself (node(): the json::Node of json_reader.h, whose members keep where each key
// ends, for faults placed at a key through context()) and read what it finds there with
// Reader(node, reader.context()).
//
// Equality: nlohmann's == says 1 == 1.0 and compares object keys in order; json::same() is the system's
// equality (same kind of number, objects key by key in any order). json::sorted() gives a value with the
// keys of every object in alphabetical order, as values kept in the value tree are written.
//
// Any thread; nothing here keeps state.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_fwd.h"
#include "json_reader.h"
#include "result.h"

namespace norvel::json {

// Compact text: no spaces or line breaks, keys in the value's order.
std::string compact(const Value& value);
// Two-space indented text, as state files are written. No final line break.
std::string pretty(const Value& value);
// Parses JSON text into a value. Syntax errors, nesting 128 levels deep (127 pass) and trailing text
// fail with the reader's message and position. Of a key given twice in one object the last value is
// kept (records refuse it: use decode for records).
Result<Value> parse(std::string_view text);
// The same, with the reading kept in `document` for a caller that also walks its tree (the keys
// written twice, which the value no longer shows).
Result<Value> parse(std::string_view text, Document& document);

// The system's value equality: same kind of value; integers by value (signed or not), floating-point
// numbers only with floating-point numbers; arrays element by element; objects key by key in any order.
bool same(const Value& a, const Value& b);
// A copy with the keys of every object, at every depth, in ascending byte order.
Value sorted(const Value& value);

// How a value found in the input is named in "invalid type"/"invalid value" messages: null,
// boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& value);

// Collects the faults met while reading; keeps the one that comes first in the document. A custom
// reader passes it on to the readers of the values inside its own (Reader(node, reader.context())).
class Context {
 public:
  explicit Context(std::string_view text, bool from_text) : text_(text), from_text_(from_text) {}
  // A context whose faults keep their document order but are reported at `reported_at` (as a
  // reader of buffered content reports them: at the end of the value it buffered).
  Context(Context& parent, std::size_t reported_at) : parent_(&parent), reported_at_(reported_at) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void fail(std::size_t offset, std::string message) { record(offset, offset, std::move(message)); }
  // A fault that lies at `order` in the document and is reported at `position`.
  void record(std::size_t order, std::size_t position, std::string message);
  bool failed() const { return parent_ ? parent_->failed() : failed_; }
  bool from_text() const { return parent_ ? parent_->from_text() : from_text_; }
  // The message of the first fault, with " at line L column C" when read from text.
  std::string message() const;

 private:
  Context* parent_ = nullptr;
  std::size_t reported_at_ = 0;
  std::string_view text_;
  bool from_text_ = false;
  bool failed_ = false;
  std::size_t order_ = 0;     // where the fault lies in the document
  std::size_t position_ = 0;  // where it is reported
  std::string message_;
};

// A key as messages quote it: `key`.
std::string quote_key(std::string_view key);
// The message for a variant text outside its names: unknown variant `x`, expected `a` (or `a` or
// `b`, or one of `a`, `b`, `c`; "there are no variants" without names).
std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count);

namespace detail {

// The tree of a value in `document`'s root; its strings point into the value, which must outlive it.
void node_of(const Value& value, Document& document);
Value value_of(const Node& node);
std::string describe(const Node& node);

}  // namespace detail

class Object;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { json_names(e) };
};

template <class T>
concept Record = requires(Object& o) {
  { T::read_json(o) } -> std::same_as<T>;
  { T::json_name } -> std::convertible_to<std::string_view>;
};

// The text of an enumeration value (declaration order gives the index).
template <NamedEnum E>
std::string_view text(E e) {
  return json_names(E{})[static_cast<std::size_t>(e)];
}

// One value being read. Custom readers (`static T read_json(const json::Reader&)`) inspect it and
// report faults through it.
class Reader {
 public:
  Reader(const Node& node, Context& context) : node_(&node), context_(&context) {}

  bool is_null() const { return node_->kind == Node::Kind::null; }
  bool is_string() const { return node_->kind == Node::Kind::string; }
  bool is_object() const { return node_->kind == Node::Kind::object; }
  bool is_array() const { return node_->kind == Node::Kind::array; }
  std::string_view string() const { return node_->text(); }  // "" unless is_string()
  std::size_t size() const { return is_array() ? node_->items().size() : node_->members().size(); }
  Reader item(std::size_t index) const { return Reader(node_->items()[index], *context_); }
  // The first member with this key, if any (duplicates are the caller's to refuse).
  std::optional<Reader> member(std::string_view key) const;
  // The value itself, for values kept as they are.
  Value value() const { return detail::value_of(*node_); }
  // Reads this value as T (see the header comment for the readable types).
  template <class T>
  T read() const;

  // Records a fault of this value: found() describes it, as "invalid type" messages do.
  std::string found() const { return detail::describe(*node_); }
  void invalid_type(std::string_view expected) const;
  void invalid_value(std::string_view expected) const;
  void unknown_variant(const std::string_view* names, std::size_t count) const;
  // Any other message, placed at the end of this value (or its start, for messages about a container).
  void fail(std::string message) const { context_->fail(node_->end, std::move(message)); }
  void fail_at_start(std::string message) const { context_->fail(node_->begin, std::move(message)); }
  bool failed() const { return context_->failed(); }

  // Reads this value as buffered content is read (the body of an internally tagged enumeration):
  // `read` gets a reader over the same value whose faults keep their document order but are all
  // reported at the end of this value. Returns what `read` returns.
  template <class F>
  decltype(auto) buffered(F&& read) const {
    Context inner(*context_, node_->end);
    return std::forward<F>(read)(Reader(*node_, inner));
  }

  const Node& node() const { return *node_; }
  Context& context() const { return *context_; }

 private:
  // Where "invalid type" points: the end of a scalar, the start of a container.
  std::size_t type_offset() const;

  const Node* node_;
  Context* context_;
};

// Reads the fields of one record, from an object or from an array of its fields in declaration order.
// Ask for the fields in declaration order.
class Object {
 public:
  Object(const Reader& reader, std::string_view record_name);

  template <class T>
  T required(std::string_view key) {
    const Node* found = field(key);
    if (!found) {
      missing(key);
      return T{};
    }
    return Reader(*found, *context_).read<T>();
  }

  template <class T>
  std::optional<T> optional(std::string_view key) {
    const Node* found = field(key);
    if (!found || found->kind == Node::Kind::null) return std::nullopt;
    return Reader(*found, *context_).read<T>();
  }

  template <class T>
  T defaulted(std::string_view key, T fallback) {
    const Node* found = field(key);
    if (!found) return fallback;
    return Reader(*found, *context_).read<T>();
  }

  // Whether the key is present (as any value). Does not count as a field.
  bool has(std::string_view key) const;
  const Reader& reader() const { return reader_; }

  // Called once the record's reader has asked for every field: checks the array form's length.
  void finish();

 private:
  const Node* field(std::string_view key);
  void missing(std::string_view key);

  Reader reader_;
  const Node* node_;
  Context* context_;
  std::string_view record_name_;
  bool array_form_ = false;
  std::size_t fields_ = 0;                  // fields asked for so far
  std::optional<std::size_t> missing_at_;   // array form: first required field without a value
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_unsigned_v<T>) return sizeof(T) == 8 ? "u64" : "u32";
  else return sizeof(T) == 8 ? "i64" : "i32";
}

template <class T>
T read_integer(const Reader& r) {
  const Node& n = r.node();
  constexpr std::string_view name = integer_name<T>();
  if (n.kind == Node::Kind::unsigned_integer) {
    if (n.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      r.invalid_value(name);
      return T{};
    }
    return static_cast<T>(n.unsigned_integer);
  }
  if (n.kind == Node::Kind::signed_integer) {
    if constexpr (std::is_unsigned_v<T>) {
      r.invalid_value(name);
      return T{};
    } else {
      if (n.signed_integer < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        r.invalid_value(name);
        return T{};
      }
      return static_cast<T>(n.signed_integer);
    }
  }
  r.invalid_type(name);
  return T{};
}

template <class E>
E read_enum(const Reader& r) {
  static constexpr auto names = json_names(E{});
  const Node& n = r.node();
  std::string_view name;
  if (n.kind == Node::Kind::string) {
    name = n.text();
  } else if (n.kind == Node::Kind::object) {
    // {"variant": null}, the long form of a unit variant.
    if (n.members().size() != 1) {
      r.fail_at_start("invalid value: map, expected map with a single key");
      return E{};
    }
    const Member& m = n.members().front();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (m.key() == names[i]) {
        if (m.value.kind != Node::Kind::null) Reader(m.value, r.context()).invalid_type("unit");
        return static_cast<E>(i);
      }
    }
    r.context().fail(m.key_end, unknown_variant(m.key(), names.data(), names.size()));
    return E{};
  } else {
    r.invalid_type("string or map");
    return E{};
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<E>(i);
  }
  r.unknown_variant(names.data(), names.size());
  return E{};
}

}  // namespace detail

template <class T>
T Reader::read() const {
  const Node& n = *node_;
  if constexpr (std::is_same_v<T, Value>) {
    return detail::value_of(n);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (n.kind != Node::Kind::boolean) invalid_type("a boolean");
    return n.boolean;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (n.kind != Node::Kind::string) invalid_type("a string");
    return std::string(n.text());
  } else if constexpr (NamedEnum<T>) {
    return detail::read_enum<T>(*this);
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer<T>(*this);
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (n.kind) {
      case Node::Kind::unsigned_integer: return static_cast<T>(n.unsigned_integer);
      case Node::Kind::signed_integer: return static_cast<T>(n.signed_integer);
      case Node::Kind::floating: return static_cast<T>(n.floating);
      default: invalid_type(sizeof(T) == 4 ? "f32" : "f64"); return T{};
    }
  } else if constexpr (detail::is_optional<T>::value) {
    if (n.kind == Node::Kind::null) return std::nullopt;
    return read<typename T::value_type>();
  } else if constexpr (detail::is_vector<T>::value) {
    T out;
    if (n.kind != Node::Kind::array) {
      invalid_type("a sequence");
      return out;
    }
    out.reserve(n.items().size());
    for (const Node& item : n.items()) out.push_back(Reader(item, *context_).read<typename T::value_type>());
    return out;
  } else if constexpr (detail::is_string_map<T>::value) {
    T out;
    if (n.kind != Node::Kind::object) {
      invalid_type("a map");
      return out;
    }
    for (const Member& m : n.members()) {
      out.insert_or_assign(std::string(m.key()), Reader(m.value, *context_).read<typename T::mapped_type>());
    }
    return out;
  } else if constexpr (Record<T>) {
    Object object(*this, T::json_name);
    if (n.kind != Node::Kind::object && n.kind != Node::Kind::array) return T{};
    T out = T::read_json(object);
    object.finish();
    return out;
  } else {
    static_assert(requires(const Reader& r) { { T::read_json(r) } -> std::same_as<T>; },
                  "json: this type has no reader");
    return T::read_json(*this);
  }
}

// Reads a T from JSON text; the error message ends with the line and column where reading stopped.
// A fault of the records that comes before a syntax fault in the text is the one reported, as a
// reader that stops at its first fault would meet it.
template <class T>
Result<T> decode(std::string_view text) {
  Document document;
  std::optional<SyntaxFault> syntax = parse_partial(text, document);
  Context context(text, true);
  T out = Reader(document.root, context).read<T>();
  if (syntax) context.record(syntax->order, syntax->position, std::move(syntax->message));
  if (context.failed()) return make_error(context.message());
  return out;
}

// Reads a T from a JSON value; the error message carries no position.
template <class T>
Result<T> decode_value(const Value& value) {
  Document document;
  detail::node_of(value, document);
  Context context({}, false);
  T out = Reader(document.root, context).read<T>();
  if (context.failed()) return make_error(context.message());
  return out;
}

}  // namespace norvel::json

namespace nlohmann {

// Enumerations with `json_names` are written as their text.
template <class E>
struct adl_serializer<E, std::enable_if_t<norvel::json::NamedEnum<E>>> {
  static void to_json(ordered_json& j, E e) { j = std::string(norvel::json::text(e)); }
  static void to_json(json& j, E e) { j = std::string(norvel::json::text(e)); }
};

// An empty std::optional is written as null.
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& v) {
    if (v) j = *v;
    else j = nullptr;
  }
};

}  // namespace nlohmann
