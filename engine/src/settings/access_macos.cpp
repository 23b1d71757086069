// macOS preferences and launchd jobs.
#include "settings/access_macos.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/tools.h"
#include "settings/tool_errors.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings {

namespace {

// Given as full paths, so which program runs does not depend on the search path.
const std::string kDefaults = "/usr/bin/defaults";
const std::string kLaunchctl = "/bin/launchctl";

// The launchd domain of the signed-in user.
std::string domain_target() {
  // Stays "0" when no user id can be had, giving "gui/0"; with user id 501 the result is
  // "gui/501".
  std::string uid = "0";
  if (auto id = platform::os().user_id()) uid = std::to_string(*id);
  return "gui/" + uid;
}

// A small reader of XML property lists: elements, text and the five entities plus character
// references. Enough for what defaults export prints.
class PlistReader {
 public:
  // Only the view is kept, so the text must live as long as the reader. plist_entry meets this by
  // building, using and dropping the reader in one expression.
  explicit PlistReader(std::string_view xml) : xml_(xml) {}

  // Walks the top dictionary to its closing tag even after the key was found, so a fault further
  // down still turns the whole answer into an error. The position only moves forward, so a reader
  // serves one call.
  Result<macos::PlistEntry> entry(std::string_view key) {
    // Skip the declaration, the doctype and comments up to <plist>.
    if (!open_element("plist")) return make_error(error_);
    macos::PlistEntry out;
    std::string tag;
    if (!next_tag(tag)) return make_error(error_);
    // An empty dictionary written as <dict/> arrives as "dict/" and also leaves here, with the
    // type still missing.
    if (tag != "dict") return out;  // the top value is no dictionary
    for (;;) {
      if (!next_tag(tag)) return make_error(error_);
      if (tag == "/dict") return out;
      if (tag != "key") return make_error("unexpected <" + tag + "> in a dictionary");
      std::string name;
      if (!text_until("key", name)) return make_error(error_);
      if (!next_tag(tag)) return make_error(error_);
      macos::PlistEntry value;
      // Unwanted values are read too, because that is what moves the position on to the next
      // <key>. A nested dictionary is consumed whole here, so a key of the same name inside it is
      // never compared.
      if (!read_value(tag, value)) return make_error(error_);
      // With duplicate keys the first one wins: a successful read_value sets a type other than
      // missing, which closes this condition for later matches.
      if (name == key && out.type == macos::PlistEntry::Type::missing) out = value;
    }
  }

 private:
  // Returns false so that a parsing step can record its message and give up in one statement;
  // entry() hands the message on.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // The next element tag ("dict", "/dict", "true/"), skipping text between tags, comments,
  // declarations and the doctype.
  bool next_tag(std::string& tag) {
    for (;;) {
      const std::size_t open = xml_.find('<', at_);
      if (open == std::string_view::npos) return fail("unexpected end of the property list");
      // Comments come before the general case because they may contain '>': "<!-- a > b -->" would
      // otherwise end at the inner one and leave its rest to be read as text.
      if (xml_.substr(open, 4) == "<!--") {
        const std::size_t end = xml_.find("-->", open);
        if (end == std::string_view::npos) return fail("unclosed comment");
        at_ = end + 3;
        continue;
      }
      const std::size_t close = xml_.find('>', open);
      if (close == std::string_view::npos) return fail("unclosed tag");
      std::string_view inside = xml_.substr(open + 1, close - open - 1);
      at_ = close + 1;
      if (inside.starts_with("?") || inside.starts_with("!")) continue;
      const std::size_t space = inside.find_first_of(" \t\r\n");
      const bool self_closing = inside.ends_with("/");
      // The name ends at the first blank or before the closing slash, so <plist version="1.0">
      // gives "plist", and both <true/> and <true /> give "true/". A closing tag keeps its leading
      // slash. Without a blank, find_first_of returns npos and min picks the other bound.
      std::string name(inside.substr(0, std::min(space, inside.size() - (self_closing ? 1 : 0))));
      if (self_closing) name += "/";
      tag = std::move(name);
      return true;
    }
  }

  bool open_element(std::string_view name) {
    std::string tag;
    if (!next_tag(tag)) return false;
    if (tag != name) return fail("expected <" + std::string(name) + ">");
    return true;
  }

  // The text up to the closing tag of `name`, entities decoded.
  bool text_until(std::string_view name, std::string& text) {
    // Expects the position right behind the opening tag, where next_tag leaves it, and moves it
    // behind the closing one. The caller therefore never meets that closing tag in next_tag.
    const std::string closing = "</" + std::string(name) + ">";
    const std::size_t end = xml_.find(closing, at_);
    if (end == std::string_view::npos) return fail("unclosed <" + std::string(name) + ">");
    std::string_view raw = xml_.substr(at_, end - at_);
    at_ = end + closing.size();
    text.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        text += raw[i];
        continue;
      }
      const std::size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) return fail("bad entity");
      const std::string_view entity = raw.substr(i + 1, semi - i - 1);
      if (entity == "amp") text += '&';
      else if (entity == "lt") text += '<';
      else if (entity == "gt") text += '>';
      else if (entity == "quot") text += '"';
      else if (entity == "apos") text += '\'';
      else if (entity.starts_with("#")) {
        std::uint32_t code = 0;
        // "&#65;" is read in base 10 from "65" and "&#x41;" in base 16 from "41"; both give 'A'.
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // The end pointer has to be checked as well, since from_chars stops without an error at
        // the first character that is no digit, as in "&#65z;".
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) return fail("bad entity");
        // Surrogates and numbers above 0x10FFFF are not characters and have no valid UTF-8 form.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return fail("bad entity");
        utf8::append(text, code);
      } else {
        return fail("bad entity");
      }
      // The loop's own increment then steps past the semicolon. Decoded text is not looked at
      // again, so "&amp;lt;" becomes "&lt;" and not "<".
      i = semi;
    }
    return true;
  }

  // Skips a whole value whose opening tag was read.
  bool skip(const std::string& tag) {
    // A self-closing element has no body; reading on would swallow the tags that follow it.
    if (tag.ends_with("/")) return true;
    // Counts open elements without comparing their names. For <array><string>a</string></array>
    // the depth goes 1, 2, 1, 0, and the position ends behind </array>.
    int depth = 1;
    std::string inner;
    while (depth > 0) {
      if (!next_tag(inner)) return false;
      if (inner.ends_with("/")) continue;
      if (inner.starts_with("/")) --depth;
      else ++depth;
    }
    return true;
  }

  // Takes the tag that next_tag has just returned and, on success, leaves the position behind the
  // complete value. The caller passes a fresh entry, so fields that are not set here keep their
  // defaults.
  bool read_value(const std::string& tag, macos::PlistEntry& value) {
    using Type = macos::PlistEntry::Type;
    if (tag == "true/" || tag == "false/") {
      value.type = Type::boolean;
      value.boolean = tag == "true/";
      return true;
    }
    if (tag == "string/") {
      value.type = Type::string;
      return true;
    }
    if (tag == "integer" || tag == "real" || tag == "string") {
      std::string text;
      if (!text_until(tag, text)) return false;
      if (tag == "string") {
        value.type = Type::string;
        value.text = std::move(text);
        return true;
      }
      // Blanks around numbers are dropped, while the text of a <string> above is kept exactly as
      // decoded.
      const std::string number = trim_unicode(utf8::lossy(text));
      if (tag == "integer") {
        value.type = Type::integer;
        std::int64_t parsed = 0;
        auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
        // This test must come first: a number too large for 64 bits is read as 0, and the error
        // branch below would otherwise reject the whole list because of one such value.
        if (result.ec == std::errc::result_out_of_range) parsed = 0;  // outside 64 bits
        else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return fail("bad integer");
        value.integer = parsed;
        return true;
      }
      value.type = Type::real;
      char* end = nullptr;
      value.real = std::strtod(number.c_str(), &end);
      // strtod reports success only through the end pointer. For empty text that pointer equals
      // both start and end, so emptiness needs its own test.
      if (number.empty() || end != number.c_str() + number.size()) return fail("bad real");
      return true;
    }
    // Everything else, such as a date, data, an array or a dictionary, is only marked as present.
    // read() turns that into an error when it is the wanted key.
    value.type = Type::other;
    return skip(tag);
  }

  std::string_view xml_;
  // Offset of the first character not yet read.
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

bool launchd_disabled(std::string_view listing, std::string_view label) {
  // The closing quote is part of the match, so the label "com.a" does not match a line for
  // "com.a.b".
  const std::string quoted = "\"" + std::string(label) + "\"";
  for (std::string_view raw : text_lines(listing)) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string line = trim_unicode(utf8::lossy(raw));
    if (!std::string_view(line).starts_with(quoted)) continue;
    // The last arrow is taken, since a label could itself contain "=>". A line without an arrow is
    // compared whole and cannot match, because it begins with a quote.
    const std::size_t arrow = line.rfind("=>");
    const std::string state = trim_unicode(arrow == std::string::npos ? std::string_view(line) : std::string_view(line).substr(arrow + 2));
    // Any other state does not end the search, so a later line for the same label can still answer
    // true.
    if (state == "true" || state == "disabled") return true;
  }
  return false;
}

namespace macos {

// The entry owns its text, so it may outlive the XML it was read from.
Result<PlistEntry> plist_entry(std::string_view xml, std::string_view key) { return PlistReader(xml).entry(key); }

std::string value_text(const PrefValue& value) {
  switch (value.type) {
    case PrefValue::Type::boolean: return value.boolean ? "true" : "false";
    case PrefValue::Type::integer: return std::to_string(value.integer);
    case PrefValue::Type::string: return value.text;
    case PrefValue::Type::floating: {
      // The shortest text that reads back to the same number, written without an exponent.
      const double number = value.floating;
      // Values that are not finite have no decimal digits, so they get fixed words before the
      // conversion below.
      if (!std::isfinite(number)) return std::isnan(number) ? "NaN" : (number > 0 ? "inf" : "-inf");
      char buffer[64];
      auto done = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed);
      std::string shortest(buffer, done.ptr);
      // chars_format::fixed with no precision is the shortest round-trip form in fixed notation.
      return shortest;
    }
  }
  return {};
}

AccessResult<Observed> read(const std::string& domain, const std::string& key) {
  // The whole domain is exported because its XML tags carry the type of each value, which
  // PrefValue needs; "-" sends the list to standard output.
  auto ran = platform::run(kDefaults, {"export", domain, "-"});
  if (!ran) return AccessError::failed(ran.error().message);
  // Any exit code but 0 counts as absent, without looking at the tool's message.
  if (ran->exit_code != 0) return Observed::absent();
  auto entry = plist_entry(utf8::lossy(ran->out), key);
  if (!entry) return AccessError::failed(entry.error());
  PrefValue value;
  switch (entry->type) {
    case PlistEntry::Type::missing: return Observed::absent();
    case PlistEntry::Type::boolean: value = PrefValue::of_bool(entry->boolean); break;
    case PlistEntry::Type::integer: value = PrefValue::of_int(entry->integer); break;
    case PlistEntry::Type::real: value = PrefValue::of_float(entry->real); break;
    case PlistEntry::Type::string: value = PrefValue::of_string(entry->text); break;
    case PlistEntry::Type::other: return AccessError::failed("el valor de " + key + " no es un tipo simple");
  }
  return Observed::present(json::Value(value));
}

AccessResult<void> write(const std::string& domain, const std::string& key, const Observed& wanted) {
  if (wanted.is_absent()) {
    auto ran = platform::run(kDefaults, {"delete", domain, key});
    if (!ran) return AccessError::failed(ran.error().message);
    if (ran->exit_code == 0) return done();
    // The delete also fails when there was nothing to delete, so a second read decides. If the key
    // is still there, or cannot be read, the failure of the delete is what gets reported.
    auto again = read(domain, key);
    if (again && again->is_absent()) return done();
    return failed(*ran);
  }
  // Decoded before the tool starts, so a malformed value changes nothing.
  auto value = json::decode_value<PrefValue>(wanted.value());
  if (!value) return AccessError::failed(value.error());
  // Indexed by the number of PrefValue::Type, so the order here must follow that enum: boolean,
  // integer, floating, string. A new type needs its flag at the matching position.
  static constexpr std::array<std::string_view, 4> flags = {"-bool", "-int", "-float", "-string"};
  auto ran = platform::run(kDefaults, {"write", domain, key, std::string(flags[static_cast<std::size_t>(value->type)]),
                             value_text(*value)});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

AccessResult<Observed> read_launchd(const std::string& label) {
  auto ran = platform::run(kLaunchctl, {"print-disabled", domain_target()});
  if (!ran) return AccessError::failed(ran.error().message);
  json::Value value = json::Value::object();
  // Only a line marking the label as disabled gives false; the result is never absent.
  value["enabled"] = !launchd_disabled(utf8::lossy(ran->out), label);
  return Observed::present(std::move(value));
}

AccessResult<void> write_launchd(const std::string& label, const Observed& wanted) {
  // Enabling is the default: only an absent value or a JSON false under "enabled" disables the
  // job. An object without that member, or with text or a number in it, still enables.
  bool on = true;
  if (wanted.is_absent()) {
    on = false;
  } else if (wanted.value().is_object()) {
    auto found = wanted.value().find("enabled");
    if (found != wanted.value().end() && found->is_boolean() && !found->get<bool>()) on = false;
  }
  auto ran = platform::run(kLaunchctl, {on ? "enable" : "disable", domain_target() + "/" + label});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  return done();
}

}  // namespace macos

}  // namespace norvel::settings
