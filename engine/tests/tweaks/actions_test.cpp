// Tweak actions: the reader's forms and messages, the written form and the target of every kind.
#include "tweaks/actions.h"

#include <gtest/gtest.h>

#include <string>

namespace norvel::tweaks {
namespace {

std::string action_error(std::string_view text) {
  Result<Action> read = json::decode<Action>(text);
  if (read) return "ok";
  std::string message = read.error();
  // The search runs from the end because a message can quote the input, and quoted text could
  // itself hold " at line ". The position is the last such part.
  std::size_t at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// Takes a text through the reader and back out through the writer. A text that does not decode is
// recorded as a failure and gives "", so the caller's loop goes on to its next case.
std::string written(std::string_view text) {
  Result<Action> read = json::decode<Action>(text);
  EXPECT_TRUE(read.ok()) << text << ": " << (read ? "" : read.error());
  return read ? json::compact(json::Value(*read)) : "";
}

// The kinds in the order the reader lists them in its error. Both unknown-kind rows below append
// this text, so a new or moved kind is changed here once.
const std::string kEight =
    "`registry`, `service`, `scheduled_task`, `power_setting`, `defaults`, `gsettings`, `launchd`, `autostart`";

// The rows fix which fault wins as well as its wording. An unknown or repeated kind is reported
// before a bad field, even one that stands earlier in the text, and among absent fields the first
// in field order is named: a registry action with only a name complains about `hive`, not `key`.
TEST(ActionReader, Messages) {
  // In the array form the kind comes first and is not counted: ["service","Fax"] has length 1 of
  // 2. A registry array may leave out its last element, the value, but ["registry","HKCU","K"] has
  // length 2 and is refused against 4. Numbers are strict: 4294967295 fits u32, 4294967296 and -1
  // do not, and 1.0 is refused although it is whole.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"kind last, no value", R"({"hive":"HKCU","key":"K","name":"N","kind":"registry"})", "ok"},
      {"kind in capitals", R"({"kind":"Registry"})", "unknown variant `Registry`, expected one of " + kEight},
      {"kind as number", R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {"kind twice", R"({"kind":"service","name":"Fax","start":"disabled","kind":"service"})",
       "duplicate field `kind`"},
      {"bad kind wins over a bad hive", R"({"hive":5,"kind":"nope"})",
       "unknown variant `nope`, expected one of " + kEight},
      {"repeated kind wins over a bad hive", R"({"hive":5,"kind":"registry","kind":"registry"})",
       "duplicate field `kind`"},
      {"no kind", R"({"name":"Fax"})", "missing field `kind`"},
      {"empty array", R"([])", "missing field `kind`"},
      {"service without start", R"({"kind":"service","name":"Fax"})", "missing field `start`"},
      {"task without enabled", R"({"kind":"scheduled_task","path":"\\A"})", "missing field `enabled`"},
      {"launchd without enabled", R"({"kind":"launchd","label":"x"})", "missing field `enabled`"},
      {"autostart without enabled", R"({"kind":"autostart","file":"x.desktop"})", "missing field `enabled`"},
      {"first absent field", R"({"kind":"registry","name":"N"})", "missing field `hive`"},
      {"enabled as text", R"({"kind":"scheduled_task","path":"\\A","enabled":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {"gsettings value false", R"({"kind":"gsettings","schema":"s","key":"k","value":false})",
       "invalid type: boolean `false`, expected a string"},
      {"gsettings value text", R"({"kind":"gsettings","schema":"s","key":"k","value":"false"})", "ok"},
      {"largest ac", R"({"kind":"power_setting","subgroup":"a","setting":"b","ac":4294967295,"dc":0})", "ok"},
      {"ac too large", R"({"kind":"power_setting","subgroup":"a","setting":"b","ac":4294967296,"dc":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {"negative ac", R"({"kind":"power_setting","subgroup":"a","setting":"b","ac":-1,"dc":0})",
       "invalid value: integer `-1`, expected u32"},
      {"float ac", R"({"kind":"power_setting","subgroup":"a","setting":"b","ac":1.0,"dc":0})",
       "invalid type: floating point `1.0`, expected u32"},
      {"field twice", R"({"kind":"service","name":"Fax","name":"Fax","start":"disabled"})",
       "duplicate field `name`"},
      {"start as number", R"({"kind":"service","name":"Fax","start":4})",
       "invalid type: integer `4`, expected string or map"},
      {"start as one-key object", R"({"kind":"service","name":"Fax","start":{"disabled":null}})", "ok"},
      {"hive in lower case", R"({"kind":"registry","hive":"hkcu","key":"K","name":"N"})",
       "unknown variant `hkcu`, expected `HKCU` or `HKLM`"},
      {"value type in capitals", R"({"kind":"registry","hive":"HKCU","key":"K","name":"N","value":{"type":"DWORD","data":1}})",
       "unknown variant `DWORD`, expected one of `dword`, `qword`, `string`, `expand_string`, `multi_string`, `binary`"},
      {"extra keys", R"({"kind":"service","name":"Fax","start":"disabled","hive":"HKLM","comment":"x"})", "ok"},
      {"array without value", R"(["registry","HKCU","Software\\Microsoft\\GameBar","AutoGameModeEnabled"])", "ok"},
      {"array too short", R"(["service","Fax"])",
       "invalid length 1, expected struct variant Action::Service with 2 elements"},
      {"array too long", R"(["service","Fax","disabled",1])", "invalid length 3, expected 2 elements in sequence"},
      {"registry array too short", R"(["registry","HKCU","K"])",
       "invalid length 2, expected struct variant Action::Registry with 4 elements"},
      {"not an action", R"("registry")", "invalid type: string \"registry\", expected internally tagged enum Action"},
      {"null", R"(null)", "invalid type: null, expected internally tagged enum Action"},
      {"empty texts", R"({"kind":"gsettings","schema":"","key":"","value":""})", "ok"},
  };
  // The check is an EXPECT, so one wrong message does not hide the rows after it; the trace names
  // the row that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(action_error(c.text), c.message);
  }
}

// The one test here that keeps the position which action_error cuts off. The bad 5 stands at
// column 10 of the second line, yet the error gives column 32, the closing brace, so a field's
// fault is placed where the object ends and not where the value stands.
TEST(ActionReader, FieldFaultsPointAtTheEndOfTheObject) {
  Result<Action> read = json::decode<Action>("{\"kind\": \"service\",\n \"name\": 5, \"start\": \"disabled\"}");
  // An ASSERT, because the next line asks for an error that exists only when the decode failed.
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid type: integer `5`, expected a string at line 2 column 32");
}

// Whatever form comes in, one form goes out: `kind` first, then the fields in their fixed order,
// with unknown keys such as `comment` dropped. An absent value and an explicit null both come out
// as "value":null, and the array ["power_setting","a","b",0,600] comes out as an object with
// "ac":0 and "dc":600.
TEST(ActionWriter, EveryKindInFieldOrder) {
  // Inside an action, a typed value is written with `type` before `data`, whatever order it was
  // read in. A float keeps its fraction, 0.0 and not 0.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"registry without value", R"({"hive":"HKCU","key":"K","name":"N","kind":"registry"})",
       R"({"kind":"registry","hive":"HKCU","key":"K","name":"N","value":null})"},
      {"registry with null value", R"({"kind":"registry","hive":"HKCU","key":"K","name":"N","value":null})",
       R"({"kind":"registry","hive":"HKCU","key":"K","name":"N","value":null})"},
      {"catalogue registry",
       R"({"kind":"registry","hive":"HKCU","key":"Software\\Microsoft\\GameBar","name":"AutoGameModeEnabled","value":{"data":1,"type":"dword"}})",
       R"({"kind":"registry","hive":"HKCU","key":"Software\\Microsoft\\GameBar","name":"AutoGameModeEnabled","value":{"type":"dword","data":1}})"},
      {"service", R"({"start":"disabled","name":"Fax","kind":"service","comment":"x"})",
       R"({"kind":"service","name":"Fax","start":"disabled"})"},
      {"task", R"({"kind":"scheduled_task","path":"\\Microsoft\\Windows\\X","enabled":false})",
       R"({"kind":"scheduled_task","path":"\\Microsoft\\Windows\\X","enabled":false})"},
      {"power", R"(["power_setting","a","b",0,600])",
       R"({"kind":"power_setting","subgroup":"a","setting":"b","ac":0,"dc":600})"},
      {"defaults float", R"({"kind":"defaults","domain":"com.apple.dock","key":"autohide-delay","value":{"type":"float","data":0.0}})",
       R"({"kind":"defaults","domain":"com.apple.dock","key":"autohide-delay","value":{"type":"float","data":0.0}})"},
      {"defaults absent", R"(["defaults","d","k"])", R"({"kind":"defaults","domain":"d","key":"k","value":null})"},
      {"gsettings", R"({"kind":"gsettings","schema":"org.gnome.desktop.interface","key":"enable-animations","value":"false"})",
       R"({"kind":"gsettings","schema":"org.gnome.desktop.interface","key":"enable-animations","value":"false"})"},
      {"launchd", R"({"kind":"launchd","label":"com.x","enabled":true})",
       R"({"kind":"launchd","label":"com.x","enabled":true})"},
      {"autostart", R"({"kind":"autostart","file":"x.desktop","enabled":false})",
       R"({"kind":"autostart","file":"x.desktop","enabled":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The texts are compared whole, so a field that is missing, added or moved fails the row. The
    // check after it compares decoded actions instead, which leaves aside how the input was
    // spelled.
    EXPECT_EQ(written(c.in), c.out);
    // The written form reads back as an equal action.
    EXPECT_EQ(*json::decode<Action>(c.out), *json::decode<Action>(c.in));
  }
}

// target() splits an action into the place it writes and the state it wants there. The place keeps
// the kind and the naming fields but none of the wanted ones. A registry action without a value
// wants the state "absent", so applying it means removing the value.
TEST(ActionTarget, PlaceAndWantedValueOfEveryKind) {
  // The shape of the wanted value depends on the kind: a typed object for registry and defaults,
  // {"start":…} for a service, {"ac":…,"dc":…} for power, {"enabled":…} for tasks, launchd and
  // autostart, and a bare string for gsettings. Typed values have `data` before `type` here, the
  // reverse of the written action; the journal texts of the engine tests use this order too.
  const struct {
    const char* name;
    std::string action;
    std::string location;
    std::string wanted;
  } cases[] = {
      {"registry", R"({"kind":"registry","hive":"HKLM","key":"K","name":"N","value":{"type":"dword","data":4294967295}})",
       R"({"kind":"registry","hive":"HKLM","key":"K","name":"N"})",
       R"({"state":"present","value":{"data":4294967295,"type":"dword"}})"},
      {"registry delete", R"({"kind":"registry","hive":"HKCU","key":"K","name":"N"})",
       R"({"kind":"registry","hive":"HKCU","key":"K","name":"N"})", R"({"state":"absent"})"},
      {"service", R"({"kind":"service","name":"Fax","start":"disabled"})", R"({"kind":"service","name":"Fax"})",
       R"({"state":"present","value":{"start":"disabled"}})"},
      {"task", R"({"kind":"scheduled_task","path":"\\T","enabled":false})",
       R"({"kind":"scheduled_task","path":"\\T"})", R"({"state":"present","value":{"enabled":false}})"},
      {"power", R"({"kind":"power_setting","subgroup":"s","setting":"g","ac":0,"dc":2})",
       R"({"kind":"power_setting","subgroup":"s","setting":"g"})", R"({"state":"present","value":{"ac":0,"dc":2}})"},
      {"defaults", R"({"kind":"defaults","domain":"d","key":"k","value":{"type":"float","data":0.001}})",
       R"({"kind":"defaults","domain":"d","key":"k"})",
       R"({"state":"present","value":{"data":0.001,"type":"float"}})"},
      {"gsettings", R"({"kind":"gsettings","schema":"s","key":"k","value":"true"})",
       R"({"kind":"gsettings","schema":"s","key":"k"})", R"({"state":"present","value":"true"})"},
      {"launchd", R"({"kind":"launchd","label":"l","enabled":true})", R"({"kind":"launchd","label":"l"})",
       R"({"state":"present","value":{"enabled":true}})"},
      {"autostart", R"({"kind":"autostart","file":"a.desktop","enabled":false})",
       R"({"kind":"autostart","file":"a.desktop"})", R"({"state":"present","value":{"enabled":false}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Action> action = json::decode<Action>(c.action);
    // Stops the test at a row that does not decode, since the next line uses the action.
    ASSERT_TRUE(action.ok()) << action.error();
    auto [location, wanted] = action->target();
    EXPECT_EQ(json::compact(json::Value(location)), c.location);
    EXPECT_EQ(json::compact(json::Value(wanted)), c.wanted);
  }
}

}  // namespace
}  // namespace norvel::tweaks
