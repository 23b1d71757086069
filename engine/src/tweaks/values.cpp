// Reading and writing the setting value types.
#include "tweaks/values.h"

namespace norvel::tweaks {

namespace {

// An adjacently tagged value: the tag under "type" and the content under "data", in any order
// (other keys skipped), or the array [tag, content]. Calls `content(tag, reader)` once the tag is
// known; reports the record's faults in document order.
template <class Tag, class Content>
void read_adjacent(const json::Reader& reader, std::string_view name, Content&& content) {
  const json::detail::Node& node = reader.node();
  // The array form has no keys, so position decides: item 0 is the tag, item 1 the content. Any
  // other count is refused before either is read.
  if (reader.is_array()) {
    if (node.items.size() != 2) {
      reader.fail("invalid length " + std::to_string(node.items.size()) + ", expected adjacently tagged enum " +
                  std::string(name));
      return;
    }
    const json::Reader tag_reader = reader.item(0);
    const Tag tag = tag_reader.read<Tag>();
    if (reader.failed()) return;
    content(tag, reader.item(1));
    return;
  }
  if (!reader.is_object()) {
    reader.invalid_type("adjacently tagged enum " + std::string(name));
    return;
  }
  // Both members are located before either is read, because "data" may come first and cannot be
  // interpreted until the tag is known.
  const json::detail::Node* tag_node = nullptr;
  const json::detail::Node* data_node = nullptr;
  for (const json::detail::Member& member : node.members) {
    // The slot points at whichever pointer the key fills, and a filled one means the key was seen
    // before. A JSON null still fills it, so "data": null goes on to the content reader and is not
    // reported as missing.
    const json::detail::Node** slot = member.key == "type" ? &tag_node : member.key == "data" ? &data_node : nullptr;
    if (!slot) continue;
    if (*slot) {
      reader.context().fail(member.key_end, "duplicate field " + json::detail::quote_key(member.key));
      return;
    }
    *slot = &member.value;
  }
  if (!tag_node) {
    reader.fail("missing field `type`");
    return;
  }
  const Tag tag = json::Reader(*tag_node, reader.context()).read<Tag>();
  // The temporary reader shares this reader's context, so a bad tag shows up here. Stopping keeps
  // content from switching on a tag that was never read.
  if (reader.failed()) return;
  if (!data_node) {
    reader.fail("missing field `data`");
    return;
  }
  content(tag, json::Reader(*data_node, reader.context()));
}

}  // namespace

// Fills only the member that belongs to the type and leaves the rest at their defaults, as the
// factory functions do; the defaulted == compares every member, so a stray one would make equal
// settings differ. After a fault the value is still returned, and the reader holds the failure.
RegValue RegValue::read_json(const json::Reader& reader) {
  RegValue out;
  read_adjacent<Type>(reader, "RegValue", [&](Type type, const json::Reader& data) {
    out.type = type;
    switch (type) {
      // Read as 32 bits although number holds 64, so 4294967296 is refused for a dword and
      // accepted for a qword.
      case Type::dword: out.number = data.read<std::uint32_t>(); break;
      case Type::qword: out.number = data.read<std::uint64_t>(); break;
      case Type::string:
      case Type::expand_string: out.text = data.read<std::string>(); break;
      case Type::multi_string: out.texts = data.read<std::vector<std::string>>(); break;
      case Type::binary: out.bytes = data.read<std::vector<std::uint8_t>>(); break;
    }
  });
  return out;
}

void to_json(json::Value& json, const RegValue& value) {
  json = json::Value::object();
  json["type"] = std::string(json::text(value.type));
  switch (value.type) {
    case RegValue::Type::dword:
    // Both widths share number; only the written "type" tells them apart when read back.
    case RegValue::Type::qword: json["data"] = value.number; break;
    case RegValue::Type::string:
    case RegValue::Type::expand_string: json["data"] = value.text; break;
    case RegValue::Type::multi_string: json["data"] = value.texts; break;
    case RegValue::Type::binary: {
      // Bytes go out as a plain array of numbers, 0x02 0xFF becoming [2,255], the form read_json
      // takes back.
      json::Value bytes = json::Value::array();
      for (std::uint8_t b : value.bytes) bytes.push_back(b);
      json["data"] = std::move(bytes);
      break;
    }
  }
}

// Same one-member rule as RegValue. The type counts in comparison, so an "int" 1 and a "float" 1
// are different values.
PrefValue PrefValue::read_json(const json::Reader& reader) {
  PrefValue out;
  read_adjacent<Type>(reader, "PrefValue", [&](Type type, const json::Reader& data) {
    out.type = type;
    switch (type) {
      case Type::boolean: out.boolean = data.read<bool>(); break;
      case Type::integer: out.integer = data.read<std::int64_t>(); break;
      case Type::floating: out.floating = data.read<double>(); break;
      case Type::string: out.text = data.read<std::string>(); break;
    }
  });
  return out;
}

void to_json(json::Value& json, const PrefValue& value) {
  json = json::Value::object();
  json["type"] = std::string(json::text(value.type));
  // Only the member the type selects is written; the others hold nothing of the value.
  switch (value.type) {
    case PrefValue::Type::boolean: json["data"] = value.boolean; break;
    case PrefValue::Type::integer: json["data"] = value.integer; break;
    case PrefValue::Type::floating: json["data"] = value.floating; break;
    case PrefValue::Type::string: json["data"] = value.text; break;
  }
}

}  // namespace norvel::tweaks
