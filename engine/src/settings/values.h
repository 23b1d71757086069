// The values a tweak sets: registry values, macOS preference values and service start types, with
// their JSON forms both ways (catalogue text, status rows, the JSON values kept in the journal), and
// the macOS processes a tweak restarts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "result.h"

namespace norvel::settings {

// A registry value with its type: REG_DWORD, REG_QWORD, REG_SZ, REG_EXPAND_SZ (never expanded),
// REG_MULTI_SZ or REG_BINARY. Only the field of `type` is used; build one with the factories so
// the others stay empty and equality means "same type and same data".
struct RegValue {
  // The registry types, in this order (the catalogue reader's array form also takes the index).
  enum class Type { dword, qword, string, expand_string, multi_string, binary };

  Type type = Type::dword;
  std::uint64_t number = 0;          // dword (at most 4294967295) and qword
  std::string text;                  // string, expand_string
  std::vector<std::string> texts;    // multi_string
  std::vector<std::uint8_t> bytes;   // binary

  static RegValue dword(std::uint32_t value);
  static RegValue qword(std::uint64_t value);
  static RegValue string(std::string value);
  static RegValue expand_string(std::string value);
  static RegValue multi_string(std::vector<std::string> value);
  static RegValue binary(std::vector<std::uint8_t> value);

  // The JSON value kept in the value tree and the journal: {"data": ..., "type": ...}, keys sorted.
  json::Value to_value() const;
  // Reads a JSON value back (the registry write of a wanted value): the message of the first fault.
  static Result<RegValue> from_value(const json::Value& value);

  // The reader behind both: an object {"type", "data"} (keys in any order, others skipped) or the
  // array [type, data]. Read from catalogue text it also takes a type index in the array form and
  // {"dword": {}} as a tag.
  static RegValue read_json(const json::Reader& reader);
  bool operator==(const RegValue&) const = default;
};
constexpr std::array<std::string_view, 6> json_names(RegValue::Type) {
  return {"dword", "qword", "string", "expand_string", "multi_string", "binary"};
}
// The written form of a status row: {"type":"dword","data":1}.
void to_json(json::Value& j, const RegValue& value);

// A macOS preference value with its type: bool, int (signed 64-bit), float (64-bit) or string.
struct PrefValue {
  // The preference types, in this order.
  enum class Type { boolean, integer, floating, string };

  Type type = Type::boolean;
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0;
  std::string text;

  static PrefValue of_bool(bool value);
  static PrefValue of_int(std::int64_t value);
  static PrefValue of_float(double value);
  static PrefValue of_string(std::string value);

  // {"data": ..., "type": ...}; a float that is not finite has null as its data.
  json::Value to_value() const;
  static Result<PrefValue> from_value(const json::Value& value);
  static PrefValue read_json(const json::Reader& reader);
  bool operator==(const PrefValue&) const = default;
};
constexpr std::array<std::string_view, 4> json_names(PrefValue::Type) { return {"bool", "int", "float", "string"}; }
// {"type":"float","data":0.0}: a float always with a fraction or an exponent; not finite: null.
void to_json(json::Value& j, const PrefValue& value);

// A service start type, kept in the service key's "Start" and "DelayedAutostart" values.
enum class ServiceStart { automatic, automatic_delayed, manual, disabled };
constexpr std::array<std::string_view, 4> json_names(ServiceStart) {
  return {"automatic", "automatic_delayed", "manual", "disabled"};
}
// Reads a start type: its exact text, or {"disabled": null} (from catalogue text also
// {"disabled": {}}). Numbers are refused: the start type is never given by its index. (Read through
// json::decode_value<ServiceStart> a JSON value takes the same rules with null alone.)
ServiceStart read_service_start(const json::Reader& reader);
Result<ServiceStart> service_start_from_value(const json::Value& value);
// The start type a service place's value asks for: its "start" entry (null when there is none, or
// when the value is no object), read as json::decode_value<ServiceStart> reads it.
Result<ServiceStart> wanted_service_start(const json::Value& value);

// A macOS process restarted so that it shows a changed preference, in this order.
enum class RelaunchApp { Dock, Finder, SystemUIServer };
constexpr std::array<std::string_view, 3> json_names(RelaunchApp) { return {"Dock", "Finder", "SystemUIServer"}; }

}  // namespace norvel::settings
