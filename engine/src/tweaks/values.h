// The value types of system settings that the tweak catalogue's actions carry and the setting
// backends convert: registry values, service start types, macOS preference values, and the macOS
// processes restarted after a preference change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace norvel::tweaks {

// A registry value with its type. JSON {"type": ..., "data": ...} (adjacently tagged; also read
// from the array [type, data]).
struct RegValue {
  enum class Type { dword, qword, string, expand_string, multi_string, binary };

  Type type = Type::dword;
  std::uint64_t number = 0;        // dword (32 bits) and qword
  std::string text;                // string and expand_string
  std::vector<std::string> texts;  // multi_string
  std::vector<std::uint8_t> bytes; // binary

  static RegValue dword(std::uint32_t value) { return {Type::dword, value, {}, {}, {}}; }
  static RegValue qword(std::uint64_t value) { return {Type::qword, value, {}, {}, {}}; }
  static RegValue string(std::string value) { return {Type::string, 0, std::move(value), {}, {}}; }
  static RegValue expand_string(std::string value) { return {Type::expand_string, 0, std::move(value), {}, {}}; }
  static RegValue multi_string(std::vector<std::string> value) { return {Type::multi_string, 0, {}, std::move(value), {}}; }
  static RegValue binary(std::vector<std::uint8_t> value) { return {Type::binary, 0, {}, {}, std::move(value)}; }

  friend bool operator==(const RegValue&, const RegValue&) = default;

  // Faults: missing field `type` / `data`, duplicate field, unknown variant `x`, expected one of
  // `dword`, ..., and the data's own type and range faults ("invalid value: integer `4294967296`,
  // expected u32").
  static RegValue read_json(const json::Reader& reader);
};

constexpr std::array<std::string_view, 6> json_names(RegValue::Type) {
  return {"dword", "qword", "string", "expand_string", "multi_string", "binary"};
}

// {"type": name, "data": value}.
void to_json(json::Value& json, const RegValue& value);

// A service's start type. JSON: its name; also read from {"name": null}.
enum class ServiceStart { automatic, automatic_delayed, manual, disabled };

constexpr std::array<std::string_view, 4> json_names(ServiceStart) {
  return {"automatic", "automatic_delayed", "manual", "disabled"};
}

// A macOS preference value. JSON {"type": "bool" | "int" | "float" | "string", "data": ...}.
struct PrefValue {
  enum class Type { boolean, integer, floating, string };

  Type type = Type::boolean;
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0;
  std::string text;

  static PrefValue of_bool(bool value) { return {Type::boolean, value, 0, 0, {}}; }
  static PrefValue of_int(std::int64_t value) { return {Type::integer, false, value, 0, {}}; }
  static PrefValue of_float(double value) { return {Type::floating, false, 0, value, {}}; }
  static PrefValue of_string(std::string value) { return {Type::string, false, 0, 0, std::move(value)}; }

  friend bool operator==(const PrefValue&, const PrefValue&) = default;

  static PrefValue read_json(const json::Reader& reader);
};

constexpr std::array<std::string_view, 4> json_names(PrefValue::Type) { return {"bool", "int", "float", "string"}; }

void to_json(json::Value& json, const PrefValue& value);

// A macOS system process restarted after its preferences change. JSON "Dock", "Finder",
// "SystemUIServer"; the same texts are the process names.
enum class RelaunchApp { Dock, Finder, SystemUIServer };

constexpr std::array<std::string_view, 3> json_names(RelaunchApp) { return {"Dock", "Finder", "SystemUIServer"}; }

}  // namespace norvel::tweaks
