// The record layer: the conversions between nodes and values, fault messages and their positions,
// and the writers.
#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text.h"
#include "utf8.h"

namespace norvel::json {

namespace {

// Shortest round-trip text of a double in the layout the messages have always used: plain digits
// with ".0" while the decimal point falls within 16 places ("1000.0", "0.001234"), else an exponent
// ("1e16", "1.5e20", "1e-7").
std::string float_text(double value) {
  // NaN and the infinities leave here first: their text has no exponent, so the search for 'e' and
  // the std::stoi below would have nothing valid to work on.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // The scientific form gives the fewest digits that read back as the same double, with a signed
  // exponent of at least two digits: -1.5e20 becomes "-1.5e+20".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  // The text is split into bare digits and an exponent, from which every layout is rebuilt:
  // "1.234e-03" gives digits "1234" and exponent -3, so point is -2 and k is -6.
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::stoi(std::string(text.substr(e + 1)));
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  const int k = point - length;    // value = digits x 10^k
  std::string out = sign;
  // A whole number whose digits end at or before the decimal point: 1000.0 has digits "1", point 4
  // and k 3, so three zeros are added. Zero arrives as "0e+00" with point 1 and k 0, and comes out
  // as "0.0".
  if (k >= 0 && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and point 2, giving "12.5".
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Up to four zeros may follow the point: 0.00001 has point -4 and gives "0.00001", while
    // 0.000001 has point -5 and takes the exponent form.
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    // The exponent form puts one digit before the point, hence point - 1. A single digit gets no
    // ".0", so the result is "1e-7" and not "1.0e-7".
    out += digits + "e" + std::to_string(point - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

// "at line L column C" of a position: the line counted from 1, the column the number of bytes of the
// line before the position (so an error after the third character of a line is at column 3).
std::string where(std::string_view text, std::size_t offset) {
  // An offset past the end counts as the end of the text, which also keeps the loop within bounds.
  offset = std::min(offset, text.size());
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - start_of_line);
}

// The tree of a value, its strings and keys pointing into the value; positions count the nodes.
void number_nodes(const Value& value, Node& out, std::uint32_t& counter, Document& document) {
  // The numbers stand in for byte offsets and serve to order faults. A node takes one before its
  // children and one after, so its children lie between the two: [7, 8] gets 0 and 5, its items
  // 1-2 and 3-4.
  out.begin = counter++;
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out.kind = Node::Kind::null; break;
    case Value::value_t::boolean:
      out.kind = Node::Kind::boolean;
      out.boolean = value.get<bool>();
      break;
    case Value::value_t::number_unsigned:
      out.kind = Node::Kind::unsigned_integer;
      out.unsigned_integer = value.get<std::uint64_t>();
      break;
    case Value::value_t::number_integer: {
      std::int64_t v = value.get<std::int64_t>();
      // A non-negative integer becomes unsigned however the value stores it, so a signed node here
      // is below zero. detail::read_integer relies on this when it refuses every signed node for
      // an unsigned type.
      if (v >= 0) {
        out.kind = Node::Kind::unsigned_integer;
        out.unsigned_integer = static_cast<std::uint64_t>(v);
      } else {
        out.kind = Node::Kind::signed_integer;
        out.signed_integer = v;
      }
      break;
    }
    case Value::value_t::number_float:
      out.kind = Node::Kind::floating;
      out.floating = value.get<double>();
      break;
    case Value::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      out.kind = Node::Kind::string;
      out.chars = text.data();
      out.count = static_cast<std::uint32_t>(text.size());
      break;
    }
    case Value::value_t::array: {
      out.kind = Node::Kind::array;
      // The whole run is taken before the items are filled in. The recursion takes further runs
      // from the same document while this pointer is in use, so a run must stay where it is once
      // handed out.
      Node* run = document.node_run(value.size());
      std::size_t n = 0;
      for (const Value& item : value) number_nodes(item, run[n++], counter, document);
      out.first_item = run;
      out.count = static_cast<std::uint32_t>(n);
      break;
    }
    // Binary data has no JSON form of its own, so it is shown as an array of unsigned integers,
    // each byte numbered like any other scalar node.
    case Value::value_t::binary: {
      out.kind = Node::Kind::array;
      const auto& bytes = value.get_binary();
      Node* run = document.node_run(bytes.size());
      std::size_t n = 0;
      for (std::uint8_t byte : bytes) {
        Node& child = run[n++];
        child.kind = Node::Kind::unsigned_integer;
        child.unsigned_integer = byte;
        child.begin = counter++;
        child.end = counter++;
      }
      out.first_item = run;
      out.count = static_cast<std::uint32_t>(n);
      break;
    }
    case Value::value_t::object: {
      out.kind = Node::Kind::object;
      Member* run = document.member_run(value.size());
      std::size_t n = 0;
      for (const auto& [key, item] : value.items()) {
        Member& member = run[n++];
        member.key_chars = key.data();
        member.key_size = static_cast<std::uint32_t>(key.size());
        // The key is numbered before its value, so a fault placed at a key, such as a duplicate
        // field, comes ahead of faults inside that value.
        member.key_end = counter++;
        number_nodes(item, member.value, counter, document);
      }
      out.first_member = run;
      out.count = static_cast<std::uint32_t>(n);
      break;
    }
  }
  out.end = counter++;
}

bool is_integer(const Value& v) { return v.is_number_integer(); }  // signed or unsigned

// Both arguments must be integers. The signs are compared first because -1 read as unsigned would
// equal 18446744073709551615; two non-negative numbers are then compared as unsigned, which covers
// the full 64-bit range.
bool same_integer(const Value& a, const Value& b) {
  bool a_negative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
  bool b_negative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
  if (a_negative != b_negative) return false;
  if (a_negative) return a.get<std::int64_t>() == b.get<std::int64_t>();
  return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

}  // namespace

std::string compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string pretty(const Value& value) {
  return value.dump(2, ' ', false, Value::error_handler_t::replace);
}

Result<Value> parse(std::string_view text) {
  Document document;
  // The document may end with this call because value_of copies every string into the value it
  // returns.
  return parse(text, document);
}

Result<Value> parse(std::string_view text, Document& document) {
  if (auto fault = parse_partial(text, document)) {
    // A syntax fault discards whatever part of the tree was read. Here its position alone is used;
    // its order matters only to decode(), which weighs it against record faults.
    return make_error(fault->message + where(text, fault->position));
  }
  return detail::value_of(document.root);
}

bool same(const Value& a, const Value& b) {
  // Integers are settled before the types are compared, since 5 may be stored as signed in one
  // value and unsigned in the other. An integer against anything else, 1.0 included, is unequal.
  if (is_integer(a) || is_integer(b)) return is_integer(a) && is_integer(b) && same_integer(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case Value::value_t::object: {
      // Keys are unique within an object, so equal sizes and a match in b for each key of a are
      // enough; b needs no second pass.
      if (a.size() != b.size()) return false;
      for (const auto& [key, item] : a.items()) {
        auto other = b.find(key);
        if (other == b.end() || !same(item, *other)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

Value sorted(const Value& value) {
  if (value.is_array()) {
    Value out = Value::array();
    for (const Value& item : value) out.push_back(sorted(item));
    return out;
  }
  if (!value.is_object()) return value;
  // The pointers refer to items inside `value`, so only the keys are copied for sorting.
  std::vector<std::pair<std::string, const Value*>> members;
  for (const auto& [key, item] : value.items()) members.emplace_back(key, &item);
  std::sort(members.begin(), members.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Value out = Value::object();
  // An ordered_json object keeps its keys in insertion order, so adding them sorted is what makes
  // the result sorted.
  for (const auto& [key, item] : members) out[key] = sorted(*item);
  return out;
}

std::string describe(const Value& value) {
  Document document;
  detail::node_of(value, document);
  return detail::describe(document.root);
}

void Context::record(std::size_t order, std::size_t position, std::string message) {
  // A nested context stores nothing itself. It hands the fault up with the order unchanged and the
  // position replaced: a fault at 12 in a buffered value ending at 40 is passed on as order 12,
  // position 40. With several levels the outermost position wins.
  if (parent_) {
    parent_->record(order, reported_at_, std::move(message));
    return;
  }
  // Faults can arrive out of document order, because fields are asked for in declaration order and
  // decode() adds the syntax fault last. The lowest order is kept; on a tie the one recorded first
  // stays.
  if (failed_ && order >= order_) return;
  failed_ = true;
  order_ = order;
  position_ = position;
  message_ = std::move(message);
}

std::string Context::message() const {
  if (parent_) return parent_->message();
  // For a tree made from a value the positions are node numbers, not byte offsets, so no line or
  // column can be drawn from them.
  if (!from_text_) return message_;
  return message_ + where(text_, position_);
}

namespace detail {

void node_of(const Value& value, Document& document) {
  std::uint32_t counter = 0;
  number_nodes(value, document.root, counter, document);
}

Value value_of(const Node& node) {
  switch (node.kind) {
    case Node::Kind::null: return nullptr;
    case Node::Kind::boolean: return node.boolean;
    case Node::Kind::unsigned_integer: return node.unsigned_integer;
    case Node::Kind::signed_integer: return node.signed_integer;
    case Node::Kind::floating: return node.floating;
    case Node::Kind::string: return std::string(node.text());
    case Node::Kind::array: {
      Value out = Value::array();
      for (const Node& item : node.items()) out.push_back(value_of(item));
      return out;
    }
    case Node::Kind::object: {
      Value out = Value::object();
      // The last of equal keys wins.
      for (const Member& m : node.members()) out[std::string(m.key())] = value_of(m.value);
      return out;
    }
  }
  return nullptr;
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::unsigned_integer: return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case Node::Kind::signed_integer: return "integer `" + std::to_string(node.signed_integer) + "`";
    case Node::Kind::floating: return "floating point `" + float_text(node.floating) + "`";
    case Node::Kind::string: return "string " + quoted_text(node.text());
    case Node::Kind::array: return "sequence";
    case Node::Kind::object: return "map";
  }
  return "null";
}

}  // namespace detail

std::string quote_key(std::string_view key) { return "`" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant " + quote_key(text) + ", ";
  if (count == 0) return out + "there are no variants";
  if (count == 1) return out + "expected " + quote_key(names[0]);
  if (count == 2) return out + "expected " + quote_key(names[0]) + " or " + quote_key(names[1]);
  out += "expected one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += quote_key(names[i]);
  }
  return out;
}

std::optional<Reader> Reader::member(std::string_view key) const {
  for (const Member& m : node_->members()) {
    if (m.key() == key) return Reader(m.value, *context_);
  }
  return std::nullopt;
}

std::size_t Reader::type_offset() const {
  // The offset also serves as the fault's order, so a container of the wrong type is reported
  // ahead of faults recorded within it.
  return (is_array() || is_object()) ? node_->begin : node_->end;
}

void Reader::invalid_type(std::string_view expected) const {
  context_->fail(type_offset(), "invalid type: " + found() + ", expected " + std::string(expected));
}

void Reader::invalid_value(std::string_view expected) const {
  context_->fail(type_offset(), "invalid value: " + found() + ", expected " + std::string(expected));
}

void Reader::unknown_variant(const std::string_view* names, std::size_t count) const {
  // The json:: prefix is needed because this member function hides the free function of the same
  // name.
  context_->fail(node_->end, json::unknown_variant(node_->text(), names, count));
}

Object::Object(const Reader& reader, std::string_view record_name)
    : reader_(reader), node_(&reader.node()), context_(&reader.context()), record_name_(record_name) {
  array_form_ = reader.is_array();
  // Construction goes on after the fault. Reader::read() then returns T{} without calling the
  // record's reader.
  if (!reader.is_object() && !reader.is_array()) reader.invalid_type("struct " + std::string(record_name));
}

const Node* Object::field(std::string_view key) {
  // Every request counts, found or not. In the array form the count is the index, so the second
  // field asked for reads items()[1]; asking out of declaration order would read the wrong items.
  std::size_t index = fields_++;
  if (array_form_) return index < node_->items().size() ? &node_->items()[index] : nullptr;
  if (!reader_.is_object()) return nullptr;
  const Node* first = nullptr;
  for (const Member& m : node_->members()) {
    // The search goes on past the first match to detect a repeated key. It stops at the second,
    // since later repeats lie further on and could not replace that fault.
    if (m.key() != key) continue;
    if (!first) {
      first = &m.value;
    } else {
      context_->fail(m.key_end, "duplicate field " + quote_key(key));
      break;
    }
  }
  return first;
}

void Object::missing(std::string_view key) {
  if (array_form_) {
    // field() has just counted this request, so fields_ - 1 is the index of the missing one. The
    // fault waits for finish(), because its message gives the total number of fields. Optional and
    // defaulted fields do not come here, so an array may leave them off its end.
    if (!missing_at_) missing_at_ = fields_ - 1;
    return;
  }
  // An absent key is placed at the object's end, so faults inside the object's members are
  // reported before it.
  if (reader_.is_object()) context_->fail(node_->end, "missing field " + quote_key(key));
}

bool Object::has(std::string_view key) const {
  if (!reader_.is_object()) return false;
  const auto members = node_->members();
  return std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.key() == key; });
}

void Object::finish() {
  if (!array_form_) return;
  // fields_ is the record's full length only after its reader has asked for everything, so
  // finish() must come last.
  std::string expected = "struct " + std::string(record_name_) + " with " + std::to_string(fields_) +
                         (fields_ == 1 ? " element" : " elements");
  // With ["x"] for a record of two required fields, the second request finds nothing at index 1,
  // giving "invalid length 1, expected struct Localized with 2 elements".
  if (missing_at_) {
    context_->fail(node_->end, "invalid length " + std::to_string(*missing_at_) + ", expected " + expected);
  } else if (node_->items().size() > fields_) {
    // The first item that no field asked for.
    const Node& extra = node_->items()[fields_];
    // From text, the fault points just past the first byte of the extra item. From a value there
    // is no such place, so the message gives the array's actual length instead.
    if (context_->from_text()) {
      context_->fail(extra.begin + 1, "trailing characters");
    } else {
      context_->fail(node_->end, "invalid length " + std::to_string(node_->items().size()) +
                                     ", expected fewer elements in array");
    }
  }
}

}  // namespace norvel::json
