// Registry values and service start types through the registry layer.
#include "settings/windows_registry.h"

#include <array>

#include "platform/registry.h"
#include "settings/values.h"

namespace norvel::settings::windows {

namespace {

namespace type = platform::registry_type;

platform::RegistryHive root(Hive hive) {
  // Only HKCU selects the current user; any other hive value goes to the local machine.
  return hive == Hive::HKCU ? platform::RegistryHive::current_user : platform::RegistryHive::local_machine;
}

std::string_view type_name(std::uint32_t number) {
  // The position is the registry's type number, so the order is fixed: 4 gives REG_DWORD and 11
  // gives REG_QWORD. Numbers past the end read as REG_NONE.
  static constexpr std::array<std::string_view, 12> names = {
      "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK",
      "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
      "REG_QWORD"};
  return number < names.size() ? names[number] : "REG_NONE";
}

AccessError unsupported_type(std::uint32_t number) {
  return AccessError::failed("tipo de registro no compatible: " + std::string(type_name(number)));
}

std::uint64_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::uint64_t out = 0;
  // The first byte is the lowest: 01 02 00 00 gives 1 + 2 * 256 = 513. The caller must make sure
  // that bytes holds at least count entries and that count is at most 8, since neither is checked
  // here.
  for (std::size_t i = 0; i < count; ++i) out |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return out;
}

// A 32-bit number stored as REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN, exactly 4 bytes.
std::optional<std::uint32_t> read_number(const std::string& key, std::string_view name) {
  auto value = platform::registry().read_value(platform::RegistryHive::local_machine, key, name);
  // A failed read, a wrong size and, below, another type all give the same empty result, so
  // callers cannot tell a missing value from a malformed one.
  if (!value || value->bytes.size() != 4) return std::nullopt;
  const auto& b = value->bytes;
  if (value->type == type::dword) return static_cast<std::uint32_t>(little_endian(b, 4));
  if (value->type == type::dword_big_endian) {
    // Here the first byte is the highest: 00 00 00 02 gives 2.
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  }
  return std::nullopt;
}

platform::RegistryValue encode(const RegValue& value) {
  switch (value.type) {
    // The cast keeps the low 32 bits; a value built by RegValue::dword loses nothing by it.
    case RegValue::Type::dword: return {type::dword, platform::dword_bytes(static_cast<std::uint32_t>(value.number))};
    case RegValue::Type::qword: return {type::qword, platform::qword_bytes(value.number)};
    case RegValue::Type::string: return {type::string, platform::string_bytes(value.text)};
    case RegValue::Type::expand_string: return {type::expand_string, platform::string_bytes(value.text)};
    case RegValue::Type::multi_string: return {type::multi_string, platform::multi_string_bytes(value.texts)};
    case RegValue::Type::binary: return {type::binary, value.bytes};
  }
  return {};
}

}  // namespace

std::string service_key(std::string_view name) { return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(name); }

AccessError io_error(const platform::OsError& error) {
  // Denial is taken from the error's kind, not from words in its message as with tool output.
  if (error.kind == platform::ErrorKind::permission_denied) return AccessError::denied();
  return AccessError::failed(error.message);
}

AccessResult<Observed> read_value(Hive hive, const std::string& key, const std::string& name) {
  platform::Registry& registry = platform::registry();
  // The result of opening is only tested for success, so every failure to open reads as an absent
  // value.
  if (!registry.open_key(root(hive), key, platform::RegistryAccess::read)) return Observed::absent();
  auto stored = registry.read_value(root(hive), key, name);
  // The registry refuses type numbers of 12 and above as it refuses a missing value.
  if (!stored || stored->type >= 12) return Observed::absent();
  const auto& bytes = stored->bytes;
  RegValue value;
  switch (stored->type) {
    case type::string: value = RegValue::string(platform::decode_string(bytes)); break;
    case type::expand_string: value = RegValue::expand_string(platform::decode_string(bytes)); break;
    case type::multi_string: value = RegValue::multi_string(platform::decode_multi_string(bytes)); break;
    case type::binary: value = RegValue::binary(bytes); break;
    case type::dword:
      // At least 4 bytes are needed and extra ones are ignored. Shorter data is reported as an
      // unsupported type, with the type's own name in the message. The qword case does the same
      // with 8 bytes.
      if (bytes.size() < 4) return unsupported_type(stored->type);
      value = RegValue::dword(static_cast<std::uint32_t>(little_endian(bytes, 4)));
      break;
    case type::qword:
      if (bytes.size() < 8) return unsupported_type(stored->type);
      value = RegValue::qword(little_endian(bytes, 8));
      break;
    // Takes the remaining numbers below 12, for example 0 (REG_NONE) or 5 (REG_DWORD_BIG_ENDIAN);
    // the latter is accepted only by read_number, for services.
    default: return unsupported_type(stored->type);
  }
  return Observed::present(json::Value(value));
}

AccessResult<void> write_value(Hive hive, const std::string& key, const std::string& name, const Observed& wanted) {
  platform::Registry& registry = platform::registry();
  if (wanted.is_absent()) {
    if (auto opened = registry.open_key(root(hive), key, platform::RegistryAccess::write); !opened) {
      // The goal is that the value does not exist, so a missing key already meets it, as does a
      // missing value below. The key is opened, not created, so that a removal leaves no empty key
      // behind.
      if (opened.error().kind == platform::ErrorKind::not_found) return done();
      return io_error(opened.error());
    }
    if (auto deleted = registry.delete_value(root(hive), key, name); !deleted) {
      if (deleted.error().kind == platform::ErrorKind::not_found) return done();
      return io_error(deleted.error());
    }
    return done();
  }
  // Decoded before the registry is touched: a malformed wanted value fails without creating the
  // key.
  auto value = json::decode_value<RegValue>(wanted.value());
  if (!value) return AccessError::failed(value.error());
  if (auto created = registry.create_key(root(hive), key); !created) return io_error(created.error());
  if (auto written = registry.write_value(root(hive), key, name, encode(*value)); !written) {
    return io_error(written.error());
  }
  return done();
}

AccessResult<Observed> read_service(const std::string& name) {
  const std::string key = service_key(name);
  if (!platform::registry().open_key(platform::RegistryHive::local_machine, key, platform::RegistryAccess::read)) {
    // A service whose key cannot be opened or whose Start cannot be read is unsupported, not
    // absent, unlike a plain registry value.
    return AccessError::unsupported();
  }
  const std::optional<std::uint32_t> start = read_number(key, "Start");
  if (!start) return AccessError::unsupported();
  // Only a stored 1 means delayed; a missing or malformed value counts as 0.
  const bool delayed = read_number(key, "DelayedAutostart").value_or(0) == 1;
  ServiceStart type = ServiceStart::manual;
  switch (*start) {
    // The delayed flag matters only with Start 2: Start 2 with flag 1 is automatic_delayed, while
    // Start 4 with flag 1 is still disabled. Other numbers, such as 0 and 1, are unsupported.
    case 2: type = delayed ? ServiceStart::automatic_delayed : ServiceStart::automatic; break;
    case 3: type = ServiceStart::manual; break;
    case 4: type = ServiceStart::disabled; break;
    default: return AccessError::unsupported();
  }
  json::Value value = json::Value::object();
  value["start"] = type;
  return Observed::present(std::move(value));
}

AccessResult<void> write_service(const std::string& name, const Observed& wanted) {
  if (wanted.is_absent()) return AccessError::failed("un servicio no se puede quitar");
  const json::Value& object = wanted.value();
  json::Value member = nullptr;
  if (object.is_object()) {
    if (auto found = object.find("start"); found != object.end()) member = *found;
  }
  // The start type is decoded before the key is opened, so a bad value changes nothing.
  auto start = json::decode_value<ServiceStart>(member);
  if (!start) return AccessError::failed(start.error());
  std::uint32_t start_value = 3;
  std::uint32_t delayed = 0;
  switch (*start) {
    case ServiceStart::automatic: start_value = 2; break;
    case ServiceStart::automatic_delayed: start_value = 2; delayed = 1; break;
    case ServiceStart::manual: start_value = 3; break;
    case ServiceStart::disabled: start_value = 4; break;
  }
  platform::Registry& registry = platform::registry();
  const std::string key = service_key(name);
  const auto hklm = platform::RegistryHive::local_machine;
  // Opened and never created, so that a service that is not installed yields an error and does not
  // gain a stray key.
  if (auto opened = registry.open_key(hklm, key, platform::RegistryAccess::write); !opened) {
    return io_error(opened.error());
  }
  if (auto written = registry.write_value(hklm, key, "Start", {type::dword, platform::dword_bytes(start_value)}); !written) {
    return io_error(written.error());
  }
  // Written even when it is 0. Going from automatic_delayed to automatic leaves Start at 2, and
  // only this 0 clears the old flag; without it read_service would still report the delayed type.
  // The two writes are separate, so if this one fails the new Start stays in place.
  if (auto written = registry.write_value(hklm, key, "DelayedAutostart", {type::dword, platform::dword_bytes(delayed)});
      !written) {
    return io_error(written.error());
  }
  return done();
}

}  // namespace norvel::settings::windows
