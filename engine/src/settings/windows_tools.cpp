// Scheduled tasks and power settings through schtasks, powercfg and PowerShell.
#include "settings/windows_tools.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "settings/runner.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings::windows {

namespace {

const std::string kPowercfg = "powercfg.exe";

// Splits valid UTF-8 text at Unicode white space (the tokens of powercfg's output).
std::vector<std::string> tokens(const std::string& text) {
  // Tokens are runs of whole code points between blanks, so leading, trailing or repeated white
  // space yields no empty token and blank text yields an empty vector.
  std::vector<std::string> out;
  std::string current;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t blank = unicode_space_at(text, i)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified content, so it must be cleared before the next
      // token is built in it.
      current.clear();
      i += blank;
    } else {
      const std::size_t length = utf8::decode(text, i).length;
      current.append(text, i, length);
      i += length;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Accepts only a token that is hexadecimal from end to end: "0x0000012c" gives 300, while "0x",
// "0x1f," and "12c" give none. The prefix must be a lower-case "0x"; the digits may be in either
// case, and one plus sign may precede them.
std::optional<std::uint32_t> hex_index(std::string_view token) {
  if (token.size() < 2 || !token.starts_with("0x")) return std::nullopt;
  std::string_view digits = token.substr(2);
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
    // Checked after every digit, so the value is at most 32 bits wide before the next
    // multiplication by 16 and the 64-bit sum cannot wrap, however long the token is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A whole number of zero or more, up to 64 bits.
std::optional<std::uint64_t> power_index(const json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A JSON number built from a signed integer is not stored as unsigned, even when it is 5, so it
  // needs this second test. Negative numbers and floating-point ones such as 5.0 fall through to
  // none.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// One powercfg step: success when it ran and exited with 0.
AccessResult<void> step(std::vector<std::string> arguments) {
  auto ran = run(kPowercfg, arguments);
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

}  // namespace

std::string task_script(std::string_view path) {
  const std::size_t last = path.rfind('\\');
  std::string folder = "\\";
  std::string_view name = path;
  if (last != std::string_view::npos) {
    // The backslash cut off with the name is put back: "\A\B" gives the folder "\A\" and the name
    // "B", and "\B" gives the folder "\" and the name "B".
    folder = std::string(path.substr(0, last)) + "\\";
    name = path.substr(last + 1);
  }
  // A lookup that finds nothing is silenced and leaves $t null, so the script still prints a word;
  // read_task can then tell a missing task from a run that printed nothing.
  return "$t = Get-ScheduledTask -TaskPath " + ps_quote(folder) + " -TaskName " + ps_quote(name) +
         " -ErrorAction SilentlyContinue; if ($null -eq $t) { 'MISSING' } else { $t.State.ToString() }";
}

AccessResult<Observed> read_task(const std::string& path) {
  auto ran = powershell(task_script(path));
  if (!ran) return AccessError::failed(ran.error().message);
  // PowerShell ends its output with a line break, which must go before the exact comparisons
  // below.
  const std::string answer = trim_unicode(utf8::lossy(ran->out));
  if (answer.empty()) return failed(*ran);
  if (answer == "MISSING") return AccessError::unsupported();
  json::Value value = json::Value::object();
  value["enabled"] = answer != "Disabled";
  return Observed::present(std::move(value));
}

AccessResult<void> write_task(const std::string& path, const Observed& wanted) {
  // Stays false for an absent value, a value that is no object, and an "enabled" that is missing
  // or not a boolean, so 1 or "true" disables the task too.
  bool enable = false;
  if (wanted.is_present() && wanted.value().is_object()) {
    auto found = wanted.value().find("enabled");
    enable = found != wanted.value().end() && found->is_boolean() && found->get<bool>();
  }
  auto ran = run("schtasks.exe", {"/Change", "/TN", path, enable ? "/Enable" : "/Disable"});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

AccessResult<Observed> read_power(const std::string& subgroup, const std::string& setting) {
  auto ran = run(kPowercfg, {"/query", "SCHEME_CURRENT", subgroup, setting});
  if (!ran) return AccessError::failed(ran.error().message);
  // A tool that could not be run is a failure, but one that ran and refused the query means that
  // this setting is not available here.
  if (ran->exit_code != 0) return AccessError::unsupported();
  std::vector<std::uint32_t> indexes;
  for (const std::string& token : tokens(utf8::lossy(ran->out))) {
    // Labels and GUIDs do not start with "0x" and drop out, so the reading does not depend on the
    // display language.
    if (auto index = hex_index(token)) indexes.push_back(*index);
  }
  // Also keeps the unsigned subtraction below from wrapping.
  if (indexes.size() < 2) return AccessError::unsupported();
  json::Value value = json::Value::object();
  // powercfg prints the current mains and battery indexes after the range of the setting: 0x0,
  // 0xffffffff, 0x1, 0x12c, 0xb4 gives ac 300 and dc 180.
  value["ac"] = indexes[indexes.size() - 2];
  value["dc"] = indexes.back();
  return Observed::present(std::move(value));
}

AccessResult<void> write_power(const std::string& subgroup, const std::string& setting, const Observed& wanted) {
  if (wanted.is_absent()) return AccessError::failed("un ajuste de energía no se puede quitar");
  const auto ac = power_index(wanted.value(), "ac");
  const auto dc = power_index(wanted.value(), "dc");
  // Both numbers are checked before the first step, so a bad "dc" cannot leave a new "ac" behind.
  if (!ac || !dc) return AccessError::failed("valor de energía no válido");
  if (auto mains = step({"/setacvalueindex", "SCHEME_CURRENT", subgroup, setting, std::to_string(*ac)}); !mains) {
    return mains;
  }
  if (auto battery = step({"/setdcvalueindex", "SCHEME_CURRENT", subgroup, setting, std::to_string(*dc)}); !battery) {
    return battery;
  }
  // Activating the current scheme again makes Windows apply the indexes just stored in it.
  return step({"/setactive", "SCHEME_CURRENT"});
}

}  // namespace norvel::settings::windows
