// The Windows backends of the system-access layer: registry values and service start types through
// the registry layer; scheduled tasks and power settings through schtasks, powercfg and PowerShell.
#include "settings/access_windows.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/registry.h"
#include "platform/tools.h"
#include "settings/tool_errors.h"
#include "settings/values.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings::windows {

// --- Registry values and service start types ---

namespace {

namespace type = platform::registry_type;

// Every hive other than HKCU falls to local_machine, so a further hive would need its own branch.
platform::RegistryHive root(Hive hive) {
  return hive == Hive::HKCU ? platform::RegistryHive::current_user : platform::RegistryHive::local_machine;
}

std::string_view type_name(std::uint32_t number) {
  // The position is the registry's type number, for example 4 for REG_DWORD and 11 for REG_QWORD,
  // so the order must not change. Numbers past the end are named like type 0.
  static constexpr std::array<std::string_view, 12> names = {
      "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK",
      "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
      "REG_QWORD"};
  return number < names.size() ? names[number] : "REG_NONE";
}

AccessError unsupported_type(std::uint32_t number) {
  return AccessError::failed("tipo de registro no compatible: " + std::string(type_name(number)));
}

// The vector must hold at least count bytes and count may be at most 8; callers check the size
// first. The bytes 10 27 00 00 (hexadecimal) give 0x2710, which is 10000. Each byte is widened
// before the shift, since shifting a 32-bit int by 32 or more is undefined.
std::uint64_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < count; ++i) out |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return out;
}

// A 32-bit number stored as REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN, exactly 4 bytes.
std::optional<std::uint32_t> read_number(const std::string& key, std::string_view name) {
  auto value = platform::registry().read_value(platform::RegistryHive::local_machine, key, name);
  // A missing value, a wrong size and, further down, any other type all look the same to the
  // caller: no number.
  if (!value || value->bytes.size() != 4) return std::nullopt;
  const auto& b = value->bytes;
  if (value->type == type::dword) return static_cast<std::uint32_t>(little_endian(b, 4));
  if (value->type == type::dword_big_endian) {
    // The first byte is the highest here: 00 00 00 02 means 2, while the same bytes as REG_DWORD
    // would mean 0x02000000.
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  }
  return std::nullopt;
}

// The counterpart of the switch in read_value. A type added to one must be added to the other, or
// a value that was read could not be written back.
platform::RegistryValue encode(const RegValue& value) {
  switch (value.type) {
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
  if (error.kind == platform::ErrorKind::permission_denied) return AccessError::denied();
  return AccessError::failed(error.message);
}

AccessResult<Observed> read_value(Hive hive, const std::string& key, const std::string& name) {
  platform::Registry& registry = platform::registry();
  // The reason for a failed open is not examined, so a denied key reads as absent just like a
  // missing one.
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
      // Longer data is accepted and only its first 4 bytes count; shorter data would make
      // little_endian read past the end of the vector.
      if (bytes.size() < 4) return unsupported_type(stored->type);
      value = RegValue::dword(static_cast<std::uint32_t>(little_endian(bytes, 4)));
      break;
    case type::qword:
      if (bytes.size() < 8) return unsupported_type(stored->type);
      value = RegValue::qword(little_endian(bytes, 8));
      break;
    // The remaining types below 12 exist but cannot be expressed as a RegValue. Reporting them as
    // absent would hide a value that is really there.
    default: return unsupported_type(stored->type);
  }
  // This JSON is the form that write_value decodes, so an observed value can be passed back to
  // restore it.
  return Observed::present(json::Value(value));
}

AccessResult<void> write_value(Hive hive, const std::string& key, const std::string& name, const Observed& wanted) {
  platform::Registry& registry = platform::registry();
  if (wanted.is_absent()) {
    // Opens and does not create, so removing a value from a missing key leaves no empty key
    // behind.
    if (auto opened = registry.open_key(root(hive), key, platform::RegistryAccess::write); !opened) {
      if (opened.error().kind == platform::ErrorKind::not_found) return done();
      return io_error(opened.error());
    }
    if (auto deleted = registry.delete_value(root(hive), key, name); !deleted) {
      // The key can exist without the value; the wanted state is then already reached.
      if (deleted.error().kind == platform::ErrorKind::not_found) return done();
      return io_error(deleted.error());
    }
    return done();
  }
  // Decoding comes before create_key, so an invalid wanted value does not leave a new, empty key.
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
  // An unopenable key and an unusable Start give the same Unsupported answer, so callers cannot
  // tell them apart.
  if (!platform::registry().open_key(platform::RegistryHive::local_machine, key, platform::RegistryAccess::read)) {
    return AccessError::unsupported();
  }
  const std::optional<std::uint32_t> start = read_number(key, "Start");
  if (!start) return AccessError::unsupported();
  // A missing or malformed DelayedAutostart counts as 0. The flag matters only together with Start
  // 2: with Start 3 and a flag of 1 the service is still manual.
  const bool delayed = read_number(key, "DelayedAutostart").value_or(0) == 1;
  ServiceStart type = ServiceStart::manual;
  switch (*start) {
    case 2: type = delayed ? ServiceStart::automatic_delayed : ServiceStart::automatic; break;
    case 3: type = ServiceStart::manual; break;
    case 4: type = ServiceStart::disabled; break;
    // Covers 0 and 1, the boot and system starts of drivers, for which ServiceStart has no value,
    // as well as unknown numbers.
    default: return AccessError::unsupported();
  }
  json::Value value = json::Value::object();
  value["start"] = type;
  return Observed::present(std::move(value));
}

AccessResult<void> write_service(const std::string& name, const Observed& wanted) {
  if (wanted.is_absent()) return AccessError::failed("un servicio no se puede quitar");
  // Checked before the registry is touched, so an unknown start type changes nothing.
  auto start = wanted_service_start(wanted.value());
  if (!start) return AccessError::failed(start.error());
  std::uint32_t start_value = 3;
  std::uint32_t delayed = 0;
  // Delayed start is no start number of its own but Start 2 plus the flag: automatic_delayed
  // writes 2 and 1, plain automatic 2 and 0. read_service reverses this mapping, so both must
  // change together.
  switch (*start) {
    case ServiceStart::automatic: start_value = 2; break;
    case ServiceStart::automatic_delayed: start_value = 2; delayed = 1; break;
    case ServiceStart::manual: start_value = 3; break;
    case ServiceStart::disabled: start_value = 4; break;
  }
  platform::Registry& registry = platform::registry();
  const std::string key = service_key(name);
  const auto hklm = platform::RegistryHive::local_machine;
  // Opening the existing key first makes a misspelled service name fail; otherwise the writes
  // might leave a key for a service that does not exist.
  if (auto opened = registry.open_key(hklm, key, platform::RegistryAccess::write); !opened) {
    return io_error(opened.error());
  }
  if (auto written = registry.write_value(hklm, key, "Start", {type::dword, platform::dword_bytes(start_value)}); !written) {
    return io_error(written.error());
  }
  // Written even when 0, because an old 1 would make read_service report automatic_delayed after
  // plain automatic was set. If this write fails, the new Start value stays in place.
  if (auto written = registry.write_value(hklm, key, "DelayedAutostart", {type::dword, platform::dword_bytes(delayed)});
      !written) {
    return io_error(written.error());
  }
  return done();
}

// --- Scheduled tasks and power settings ---

namespace {

const std::string kPowercfg = "powercfg.exe";

// Splits valid UTF-8 text at Unicode white space (the tokens of powercfg's output).
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t blank = unicode_space_at(text, i)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is cleared before the next token is
      // collected.
      current.clear();
      i += blank;
    } else {
      // Copies whole characters, which keeps the position on a character boundary for the next
      // white-space test.
      const std::size_t length = utf8::decode(text, i).length;
      current.append(text, i, length);
      i += length;
    }
  }
  // The last token has no blank after it when the text ends directly behind it.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Accepts only a complete "0x" number that fits 32 bits: "0x0000012c" gives 300. The GUIDs and
// words in the same output lack the prefix and yield nothing.
std::optional<std::uint32_t> hex_index(std::string_view token) {
  if (token.size() < 2 || !token.starts_with("0x")) return std::nullopt;
  std::string_view digits = token.substr(2);
  // One plus sign is allowed after the prefix, so "0x+1f" is 31; "0x" and "0x+" alone are no
  // numbers.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so the value never exceeds 32 bits before the next multiplication
    // and cannot wrap around in 64. Leading zeros do no harm, as the value and not the length is
    // limited.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A whole number of zero or more, up to 64 bits.
std::optional<std::uint64_t> power_index(const json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // A JSON integer may be held as signed or unsigned, so both forms are accepted. A fraction such
  // as 30.0 or a text "30" is refused.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// One powercfg step: success when it ran and exited with 0.
AccessResult<void> step(std::vector<std::string> arguments) {
  auto ran = platform::run(kPowercfg, arguments);
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

}  // namespace

std::string task_script(std::string_view path) {
  const std::size_t last = path.rfind('\\');
  std::string folder = "\\";
  std::string_view name = path;
  // "\Folder\Job" splits into "\Folder\" and "Job", and "\Job" into "\" and "Job". The folder
  // keeps its final backslash because Get-ScheduledTask expects it in -TaskPath.
  if (last != std::string_view::npos) {
    folder = std::string(path.substr(0, last)) + "\\";
    name = path.substr(last + 1);
  }
  // Both parts go through ps_quote because they become part of the script text. SilentlyContinue
  // leaves $t null for an unknown task, so read_task gets a fixed word to test and not an error
  // message.
  return "$t = Get-ScheduledTask -TaskPath " + platform::ps_quote(folder) + " -TaskName " +
         platform::ps_quote(name) +
         " -ErrorAction SilentlyContinue; if ($null -eq $t) { 'MISSING' } else { $t.State.ToString() }";
}

AccessResult<Observed> read_task(const std::string& path) {
  auto ran = platform::powershell(task_script(path));
  if (!ran) return AccessError::failed(ran.error().message);
  const std::string answer = trim_unicode(utf8::lossy(ran->out));
  // The printed answer decides, not the exit code. Nothing printed means the script did not reach
  // its last statement, which prints something in either branch.
  if (answer.empty()) return failed(*ran);
  if (answer == "MISSING") return AccessError::unsupported();
  json::Value value = json::Value::object();
  // States such as "Ready" and "Running" therefore both count as enabled.
  value["enabled"] = answer != "Disabled";
  return Observed::present(std::move(value));
}

AccessResult<void> write_task(const std::string& path, const Observed& wanted) {
  // Disabling is the default: an absent value, a missing "enabled" or one that is no boolean all
  // lead to /Disable.
  bool enable = false;
  if (wanted.is_present() && wanted.value().is_object()) {
    auto found = wanted.value().find("enabled");
    enable = found != wanted.value().end() && found->is_boolean() && found->get<bool>();
  }
  auto ran = platform::run("schtasks.exe", {"/Change", "/TN", path, enable ? "/Enable" : "/Disable"});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

AccessResult<Observed> read_power(const std::string& subgroup, const std::string& setting) {
  auto ran = platform::run(kPowercfg, {"/query", "SCHEME_CURRENT", subgroup, setting});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return AccessError::unsupported();
  std::vector<std::uint32_t> indexes;
  // The numbers are found by position and not by their labels, since powercfg prints labels in the
  // language of Windows.
  for (const std::string& token : tokens(utf8::lossy(ran->out))) {
    if (auto index = hex_index(token)) indexes.push_back(*index);
  }
  if (indexes.size() < 2) return AccessError::unsupported();
  json::Value value = json::Value::object();
  // Earlier tokens describe the allowed range. For 0x0, 0xffffffff, 0x1, 0x12c, 0xb4 the last two
  // count: 300 on mains and 180 on battery. The size check above keeps the subtraction from going
  // below zero.
  value["ac"] = indexes[indexes.size() - 2];
  value["dc"] = indexes.back();
  return Observed::present(std::move(value));
}

AccessResult<void> write_power(const std::string& subgroup, const std::string& setting, const Observed& wanted) {
  if (wanted.is_absent()) return AccessError::failed("un ajuste de energía no se puede quitar");
  const auto ac = power_index(wanted.value(), "ac");
  const auto dc = power_index(wanted.value(), "dc");
  // Both numbers are checked before the first step, so a bad "dc" cannot leave "ac" changed alone.
  if (!ac || !dc) return AccessError::failed("valor de energía no válido");
  if (auto mains = step({"/setacvalueindex", "SCHEME_CURRENT", subgroup, setting, std::to_string(*ac)}); !mains) {
    return mains;
  }
  // When this step fails, the mains value is already stored and is not taken back here.
  if (auto battery = step({"/setdcvalueindex", "SCHEME_CURRENT", subgroup, setting, std::to_string(*dc)}); !battery) {
    return battery;
  }
  // The stored indexes take effect only when the scheme is activated again, so this must be the
  // last step, even though the scheme is already the current one.
  return step({"/setactive", "SCHEME_CURRENT"});
}

}  // namespace norvel::settings::windows
