// Setting values: reading from catalogue text and from JSON values with their messages, the written
// form, the JSON value form and the equality that decides whether a setting holds its wanted value.
#include "settings/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace norvel::settings {
namespace {

// The message of reading `text`, without its position, or "ok".
template <class T>
std::string text_error(std::string_view text) {
  // Decodes straight from text, the path that can still see repeated keys and the order of
  // members.
  Result<T> read = json::decode<T>(text);
  if (read) return "ok";
  std::string message = read.error();
  std::size_t at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// Takes the other path: the text is first parsed into a json::Value and the typed reader then
// works on that tree. Its messages are compared whole, as they carry no position. The input must
// be well-formed JSON, because the parsed value is used right after the check.
template <class T>
std::string value_error(std::string_view text) {
  Result<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  Result<T> read = json::decode_value<T>(*value);
  return read ? "ok" : read.error();
}

// Both messages belong to the same `json` text, so a row with two different messages marks a place
// where the two readers disagree.
struct Case {
  std::string name;
  std::string json;
  std::string from_text;   // message reading catalogue text ("ok" when it reads)
  std::string from_value;  // message reading the JSON value; empty: the same as from_text
};

// The two readers differ in three ways here. Repeated keys are a fault in text, but parsing into a
// value has already merged them, so that path reads ok. A variant index in the array form, such as
// `[0,1]`, works only from text. An array that is too long gets a different wording from each
// reader.
TEST(RegValueReader, MessagesOfBothReaders) {
  // The order of this list is also the index order of the array form: `dword` is 0 and `qword` is
  // 1. Index 6 is therefore the first one out of range.
  const std::string six = "`dword`, `qword`, `string`, `expand_string`, `multi_string`, `binary`";
  // The numeric rows sit on the borders: 4294967295 is the largest 32-bit value and 4294967296 the
  // first refused. A dword is not converted from `1.0` or from the text `0`. An unknown key is
  // skipped with its whole value. The last row has both a bad tag and null data, and the tag's
  // message must win.
  const Case cases[] = {
      {"largest dword", R"({"type":"dword","data":4294967295})", "ok", "ok"},
      {"dword above 32 bits", R"({"type":"dword","data":4294967296})",
       "invalid value: integer `4294967296`, expected u32", "invalid value: integer `4294967296`, expected u32"},
      {"negative dword", R"({"type":"dword","data":-1})", "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u32"},
      {"dword as float", R"({"type":"dword","data":1.0})", "invalid type: floating point `1.0`, expected u32",
       "invalid type: floating point `1.0`, expected u32"},
      {"dword as text", R"({"type":"dword","data":"0"})", "invalid type: string \"0\", expected u32",
       "invalid type: string \"0\", expected u32"},
      {"data before type", R"({"data":1,"type":"dword"})", "ok", "ok"},
      {"no data", R"({"type":"dword"})", "missing field `data`", "missing field `data`"},
      {"no type", R"({"data":1})", "missing field `type`", "missing field `type`"},
      {"empty object", R"({})", "missing field `type`", "missing field `type`"},
      {"null data", R"({"type":"dword","data":null})", "invalid type: null, expected u32",
       "invalid type: null, expected u32"},
      {"type twice", R"({"type":"dword","type":"dword","data":1})", "duplicate field `type`", "ok"},
      {"data twice", R"({"data":1,"data":1,"type":"dword"})", "duplicate field `data`", "ok"},
      {"type after both", R"({"type":"dword","data":1,"type":"qword"})", "duplicate field `type`", "ok"},
      {"third key skipped", R"({"type":"dword","data":1,"note":[1,2]})", "ok", "ok"},
      {"type in capitals", R"({"type":"DWORD","data":1})", ("unknown variant `DWORD`, expected one of " + six), ""},
      {"array form", R"(["dword",1])", "ok", "ok"},
      {"array form by index", R"([0,1])", "ok", "invalid type: integer `0`, expected variant identifier"},
      {"index out of range", R"([6,1])", "invalid value: integer `6`, expected variant index 0 <= i < 6",
       "invalid type: integer `6`, expected variant identifier"},
      {"three elements", R"(["dword",1,2])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {"one element", R"(["dword"])", "invalid length 1, expected adjacently tagged enum RegValue",
       "invalid length 1, expected adjacently tagged enum RegValue"},
      {"no element", R"([])", "invalid length 0, expected adjacently tagged enum RegValue",
       "invalid length 0, expected adjacently tagged enum RegValue"},
      {"tag as one-key object", R"({"type":{"dword":null},"data":1})", "ok", "ok"},
      {"tag as one-key empty object", R"({"type":{"dword":{}},"data":1})", "ok",
       "invalid type: map, expected unit"},
      {"tag object with two keys", R"({"type":{"dword":null,"qword":null},"data":1})",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {"tag as number", R"({"type":0,"data":1})", "invalid type: integer `0`, expected string or map",
       "invalid type: integer `0`, expected string or map"},
      {"array tag as object", R"([{"dword":null},1])", "invalid type: map, expected variant identifier",
       "invalid type: map, expected variant identifier"},
      {"not an object", R"("dword")", "invalid type: string \"dword\", expected adjacently tagged enum RegValue",
       "invalid type: string \"dword\", expected adjacently tagged enum RegValue"},
      {"empty binary", R"({"type":"binary","data":[]})", "ok", "ok"},
      {"byte above 255", R"({"type":"binary","data":[256]})", "invalid value: integer `256`, expected u8",
       "invalid value: integer `256`, expected u8"},
      {"binary not a list", R"({"type":"binary","data":"ab"})", "invalid type: string \"ab\", expected a sequence",
       "invalid type: string \"ab\", expected a sequence"},
      {"multi_string element", R"({"type":"multi_string","data":["a",1]})",
       "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string"},
      {"negative qword", R"({"type":"qword","data":-5})", "invalid value: integer `-5`, expected u64",
       "invalid value: integer `-5`, expected u64"},
      {"largest qword", R"({"type":"qword","data":18446744073709551615})", "ok", "ok"},
      {"expand_string", R"({"type":"expand_string","data":"%TEMP%"})", "ok", "ok"},
      {"a tag fault comes before the data", R"({"type":"nope","data":null})",
       ("unknown variant `nope`, expected one of " + six), ""},
  };
  // The trace names the row in a failure, and EXPECT lets the remaining rows run after one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_error<RegValue>(c.json), c.from_text);
    EXPECT_EQ(value_error<RegValue>(c.json), c.from_value.empty() ? c.from_text : c.from_value);
  }
}

// The table above shows only that an input reads; these lines check what it reads as. With `data`
// ahead of `type`, the data has to be kept until the type is known. `[1,7]` picks its type by
// index and gives a qword. The empty element inside the multi_string list must survive.
TEST(RegValueReader, ReadsEveryType) {
  EXPECT_EQ(*json::decode<RegValue>(R"({"data":1,"type":"dword"})"), RegValue::dword(1));
  EXPECT_EQ(*json::decode<RegValue>(R"(["dword",4294967295])"), RegValue::dword(4294967295u));
  EXPECT_EQ(*json::decode<RegValue>(R"([1,7])"), RegValue::qword(7));
  EXPECT_EQ(*json::decode<RegValue>(R"({"type":"string","data":"0"})"), RegValue::string("0"));
  EXPECT_EQ(*json::decode<RegValue>(R"({"type":"expand_string","data":"%X%"})"), RegValue::expand_string("%X%"));
  EXPECT_EQ(*json::decode<RegValue>(R"({"type":"multi_string","data":["a","","b"]})"),
            RegValue::multi_string({"a", "", "b"}));
  EXPECT_EQ(*json::decode<RegValue>(R"({"type":"binary","data":[0,255]})"), RegValue::binary({0, 255}));
  EXPECT_EQ(*json::decode<RegValue>(R"({"type":{"dword":null},"data":1})"), RegValue::dword(1));
}

// This is the suffix that text_error cuts off elsewhere. Counting from 1, the opening quote of
// `DWORD` is column 10 and its closing quote column 16, so the position points at the end of the
// offending text.
TEST(RegValueReader, TextMessagesCarryThePosition) {
  Result<RegValue> read = json::decode<RegValue>(R"({"type": "DWORD", "data": 1})");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "unknown variant `DWORD`, expected one of `dword`, `qword`, `string`, `expand_string`, "
            "`multi_string`, `binary` at line 1 column 16");
}

// An integer is accepted where a float is wanted, but the number 1 is not accepted as a bool. The
// int rows take the lowest 64-bit signed value and refuse 9223372036854775808, one above the
// highest. Index 2 means `float` in the order bool, int, float, string, so index 4 is out of
// range. As with registry values, an index is read from text only.
TEST(PrefValueReader, MessagesOfBothReaders) {
  const Case cases[] = {
      {"bool", R"({"type":"bool","data":true})", "ok", "ok"},
      {"bool as number", R"({"type":"bool","data":1})", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean"},
      {"int", R"({"type":"int","data":-9223372036854775808})", "ok", "ok"},
      {"int too large", R"({"type":"int","data":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"float from integer", R"({"type":"float","data":1})", "ok", "ok"},
      {"float null", R"({"type":"float","data":null})", "invalid type: null, expected f64",
       "invalid type: null, expected f64"},
      {"string", R"({"type":"string","data":"scale"})", "ok", "ok"},
      {"string as bool", R"({"type":"string","data":false})", "invalid type: boolean `false`, expected a string",
       "invalid type: boolean `false`, expected a string"},
      {"index from text", R"([2,0.5])", "ok", "invalid type: integer `2`, expected variant identifier"},
      {"index out of range", R"([4,0.5])", "invalid value: integer `4`, expected variant index 0 <= i < 4",
       "invalid type: integer `4`, expected variant identifier"},
      {"unknown type", R"({"type":"double","data":1.5})",
       "unknown variant `double`, expected one of `bool`, `int`, `float`, `string`",""},
      {"not an object", R"(true)", "invalid type: boolean `true`, expected adjacently tagged enum PrefValue",""},
      {"one element", R"(["bool"])", "invalid length 1, expected adjacently tagged enum PrefValue",""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_error<PrefValue>(c.json), c.from_text);
    EXPECT_EQ(value_error<PrefValue>(c.json), c.from_value.empty() ? c.from_text : c.from_value);
  }
  // The integer 1 must end up as the float 1.0, not as an int, because the stated type decides how
  // the data is held.
  EXPECT_EQ(*json::decode<PrefValue>(R"({"type":"float","data":1})"), PrefValue::of_float(1.0));
}

// A start type is a bare name or an object whose single key is that name. Numbers are refused, 0
// and 4 alike, so a numeric start code has to be translated before it gets here. Names match by
// exact letter case: `Disabled` is unknown.
TEST(ServiceStartReader, TextsAndOneKeyObjectsOnly) {
  const std::string four = "`automatic`, `automatic_delayed`, `manual`, `disabled`";
  EXPECT_EQ(*service_start_from_value("disabled"), ServiceStart::disabled);
  // The nested braces build the object `{"disabled":null}`, the long spelling of the same value.
  EXPECT_EQ(*service_start_from_value(json::Value{{"disabled", nullptr}}), ServiceStart::disabled);
  EXPECT_EQ(service_start_from_value(4).error(), "invalid type: integer `4`, expected string or map");
  EXPECT_EQ(service_start_from_value(0).error(), "invalid type: integer `0`, expected string or map");
  EXPECT_EQ(service_start_from_value(nullptr).error(), "invalid type: null, expected string or map");
  EXPECT_EQ(service_start_from_value("Disabled").error(), "unknown variant `Disabled`, expected one of " + four);
  // The key alone is not enough: its content must be null, and even an empty object is refused.
  EXPECT_EQ(service_start_from_value(json::Value{{"disabled", json::Value::object()}}).error(),
            "invalid type: map, expected unit");
  // With no key at all there is no variant to pick, so this gets the message about the number of
  // keys and not the one about an unknown name.
  EXPECT_EQ(service_start_from_value(json::Value::object()).error(),
            "invalid value: map, expected map with a single key");
}

// Converting a typed value directly to json::Value writes `type` before `data`, unlike to_value()
// in the next test. A whole float keeps its `.0`, so `2.0` cannot be read back as an integer.
// Infinity and NaN have no JSON number and are written as null. The largest qword,
// 18446744073709551615, must come out digit for digit, which a detour through a double would not
// allow.
TEST(SettingValueWriter, TextForm) {
  const struct {
    const char* name;
    json::Value value;
    const char* text;
  } cases[] = {
      {"dword", RegValue::dword(1), R"({"type":"dword","data":1})"},
      {"all bits set", RegValue::dword(4294967295u), R"({"type":"dword","data":4294967295})"},
      {"qword", RegValue::qword(18446744073709551615u), R"({"type":"qword","data":18446744073709551615})"},
      {"string", RegValue::string("a\\b\"c"), R"({"type":"string","data":"a\\b\"c"})"},
      {"multi_string", RegValue::multi_string({"x", ""}), R"({"type":"multi_string","data":["x",""]})"},
      {"empty binary", RegValue::binary({}), R"({"type":"binary","data":[]})"},
      {"binary", RegValue::binary({2, 0, 255}), R"({"type":"binary","data":[2,0,255]})"},
      {"bool", PrefValue::of_bool(true), R"({"type":"bool","data":true})"},
      {"negative int", PrefValue::of_int(-3), R"({"type":"int","data":-3})"},
      {"zero float", PrefValue::of_float(0.0), R"({"type":"float","data":0.0})"},
      {"small float", PrefValue::of_float(0.001), R"({"type":"float","data":0.001})"},
      {"whole float", PrefValue::of_float(2.0), R"({"type":"float","data":2.0})"},
      {"infinite float", PrefValue::of_float(std::numeric_limits<double>::infinity()),
       R"({"type":"float","data":null})"},
      {"not a number", PrefValue::of_float(std::nan("")), R"({"type":"float","data":null})"},
      {"pref string", PrefValue::of_string("scale"), R"({"type":"string","data":"scale"})"},
      {"start type", ServiceStart::disabled, R"("disabled")"},
      {"relaunch", RelaunchApp::SystemUIServer, R"("SystemUIServer")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::compact(c.value), c.text);
  }
}

// to_value() puts `data` ahead of `type`. A reader of this form therefore cannot count on seeing
// the type first, which the `data before type` row of the reader table covers.
TEST(SettingValueWriter, ValueFormHasSortedKeysAndRoundTrips) {
  EXPECT_EQ(json::compact(RegValue::dword(1).to_value()), R"({"data":1,"type":"dword"})");
  EXPECT_EQ(json::compact(PrefValue::of_float(0.0).to_value()), R"({"data":0.0,"type":"float"})");
  // One value for each registry type, with the largest dword and an empty list among them, since
  // an empty list must come back as a list and not as something missing.
  const RegValue regs[] = {RegValue::dword(4294967295u), RegValue::qword(1), RegValue::string("x"),
                           RegValue::expand_string("%A%"), RegValue::multi_string({}),
                           RegValue::binary({1, 2})};
  for (const RegValue& v : regs) {
    // The first way back stays in memory: value form to typed value, compared with the typed
    // equality.
    Result<RegValue> back = RegValue::from_value(v.to_value());
    // ASSERT is needed because the next line reads the result; the reader's message is printed if
    // it fails.
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, v);
    // Through text and back, as the journal does.
    Result<json::Value> parsed = json::parse(json::compact(v.to_value()));
    // The second way back compares the JSON trees, so it also catches a number that changes its
    // kind between writing and parsing.
    EXPECT_TRUE(json::same(*parsed, v.to_value()));
  }
  // 0.0 is the telling entry: written as `0` it would parse as an integer and no longer equal the
  // original. The empty string checks that empty data still counts as present data.
  const PrefValue prefs[] = {PrefValue::of_bool(false), PrefValue::of_int(-9), PrefValue::of_float(0.0),
                             PrefValue::of_float(0.001), PrefValue::of_string("")};
  for (const PrefValue& v : prefs) {
    Result<PrefValue> back = PrefValue::from_value(v.to_value());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, v);
    Result<json::Value> parsed = json::parse(json::compact(v.to_value()));
    // The compact text is printed on failure, because a lost `.0` shows there at once.
    EXPECT_TRUE(json::same(*parsed, v.to_value())) << json::compact(v.to_value());
  }
  // A float that is not finite has no JSON number: it reads back as a fault.
  EXPECT_EQ(PrefValue::from_value(PrefValue::of_float(INFINITY).to_value()).error(),
            "invalid type: null, expected f64");
}

// Two values are the same only if type and data both match. The dword 1 differs from the qword 1,
// and the float 1.0 from the int 1, although the numbers are equal. The order of a multi_string
// counts, and so does a trailing zero byte in binary data.
TEST(SettingValueEquality, TheTypeIsPartOfTheValue) {
  EXPECT_FALSE(json::same(RegValue::dword(1).to_value(), RegValue::qword(1).to_value()));
  EXPECT_FALSE(json::same(RegValue::string("0").to_value(), RegValue::dword(0).to_value()));
  EXPECT_FALSE(json::same(RegValue::string("x").to_value(), RegValue::expand_string("x").to_value()));
  EXPECT_FALSE(json::same(RegValue::multi_string({"a", "b"}).to_value(), RegValue::multi_string({"b", "a"}).to_value()));
  EXPECT_FALSE(json::same(RegValue::binary({1}).to_value(), RegValue::binary({1, 0}).to_value()));
  EXPECT_FALSE(json::same(PrefValue::of_float(1.0).to_value(), PrefValue::of_int(1).to_value()));
  EXPECT_FALSE(json::same(PrefValue::of_bool(true).to_value(), PrefValue::of_int(1).to_value()));
  // The hand-built object names `type` first while to_value() writes `data` first, so the order of
  // the keys must not affect the comparison.
  EXPECT_TRUE(json::same(RegValue::dword(1).to_value(), json::Value{{"type", "dword"}, {"data", 1}}));
  // A float that went through text stays a float.
  Result<json::Value> float_back = json::parse(json::compact(PrefValue::of_float(0.0).to_value()));
  EXPECT_TRUE(json::same(*float_back, PrefValue::of_float(0.0).to_value()));
}

}  // namespace
}  // namespace norvel::settings
