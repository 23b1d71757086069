// Observed values: reading every form with the reader's texts, both layouts, equality.
#include "settings/observed.h"

#include <gtest/gtest.h>

#include "settings/fake_access.h"

namespace norvel::settings {
namespace {

// Read from the text itself, so that keys given twice reach the reader; the message without its
// position.
Result<Observed> read(std::string_view text) {
  auto out = json::decode<Observed>(text);
  if (out) return out;
  const std::string& message = out.error();
  // The last " at line " is looked for, so the same words quoted earlier in a message would stay.
  // If there is no position, rfind gives npos and substr returns the whole message.
  return make_error(message.substr(0, message.rfind(" at line ")));
}

using testing::present;

TEST(ObservedReading, AcceptedForms) {
  struct Case {
    const char* name;
    const char* text;
    Observed expected;
  };
  // Only "absent" can do without a value, and a null beside it counts as none; with "present" a
  // null is a real value. Foreign keys are skipped wherever they stand. The state may also be a
  // map whose one key is the word, and an array gives state and value by position.
  const Case cases[] = {
      {"absent", R"({"state":"absent"})", Observed::absent()},
      {"absent with null", R"({"state":"absent","value":null})", Observed::absent()},
      {"present null", R"({"state":"present","value":null})", present("null")},
      {"value first", R"({"value":{"enabled":false},"state":"present"})", present(R"({"enabled":false})")},
      {"comment before", R"({"note":1,"state":"present","value":2})", present("2")},
      {"comment between", R"({"state":"present","note":[1],"value":2})", present("2")},
      {"comment after", R"({"state":"present","value":2,"note":{}})", present("2")},
      {"state as a map", R"({"state":{"present":null},"value":"x"})", present(R"("x")")},
      {"array present", R"(["present",5])", present("5")},
      {"array absent", R"(["absent",null])", Observed::absent()},
  };
  for (const Case& c : cases) {
    auto value = read(c.text);
    // Stops the test here, because the lines below dereference the value.
    ASSERT_TRUE(value.ok()) << c.name << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.name;
    EXPECT_EQ(value->is_present(), c.expected.is_present()) << c.name;
  }
}

TEST(ObservedReading, Faults) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // Absent takes null but not 0. A key given twice is refused even when both values agree. In an
  // empty object the state is the field reported missing, and the value is asked for only once the
  // state is known to be present.
  const Case cases[] = {
      {"absent with a value", R"({"state":"absent","value":0})", "invalid type: integer `0`, expected unit"},
      {"present without value", R"({"state":"present"})", "missing field `value`"},
      {"value without state", R"({"value":1})", "missing field `state`"},
      {"empty object", "{}", "missing field `state`"},
      {"other word", R"({"state":"gone"})", "unknown variant `gone`, expected `absent` or `present`"},
      {"other letter case", R"({"state":"Absent"})", "unknown variant `Absent`, expected `absent` or `present`"},
      {"state a number", R"({"state":1})", "invalid type: integer `1`, expected string or map"},
      {"state twice", R"({"state":"absent","state":"absent"})", "duplicate field `state`"},
      {"value twice", R"({"state":"present","value":1,"value":1})", "duplicate field `value`"},
      {"one-element array", R"(["absent"])", "invalid length 1, expected adjacently tagged enum Observed"},
      {"a string", R"("absent")", "invalid type: string \"absent\", expected adjacently tagged enum Observed"},
  };
  for (const Case& c : cases) {
    auto value = read(c.text);
    ASSERT_FALSE(value.ok()) << c.name;
    // The whole wording is compared, so a change to a message in the reader has to be made here
    // too.
    EXPECT_EQ(value.error(), c.error) << c.name;
  }
}

TEST(ObservedWriting, CompactIndentedAndSorted) {
  // Absent is written without a "value" key, while present null keeps it. That key is what tells
  // the two apart in the file.
  EXPECT_EQ(json::compact(json::Value(Observed::absent())), R"({"state":"absent"})");
  EXPECT_EQ(json::compact(json::Value(present("null"))), R"({"state":"present","value":null})");
  EXPECT_EQ(json::compact(json::Value(present(R"({"enabled":false})"))), R"({"state":"present","value":{"enabled":false}})");
  // A registry value record built with "type" first is written with its keys sorted.
  json::Value record = json::Value::object();
  record["type"] = "dword";
  record["data"] = 1;
  EXPECT_EQ(json::compact(json::Value(Observed::present(record))), R"({"state":"present","value":{"data":1,"type":"dword"}})");
  // The value is read with "dc" first and written with "ac" first. In the indented layout each
  // array element gets a line of its own.
  EXPECT_EQ(json::pretty(json::Value(present(R"({"dc":1,"ac":[2]})"))),
            "{\n  \"state\": \"present\",\n  \"value\": {\n    \"ac\": [\n      2\n    ],\n    \"dc\": 1\n  }\n}");
  // Present null reads back as present null.
  auto back = json::decode<Observed>(json::compact(json::Value(present("null"))));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->is_present());
}

TEST(ObservedEquality, Rules) {
  EXPECT_EQ(Observed::absent(), Observed::absent());
  // A setting that exists and holds null isn't the same as one that doesn't exist; mixing them up
  // would lose whether there was something to put back.
  EXPECT_NE(Observed::absent(), present("null"));
  // An integer and a fraction differ even at the same value, so 1 and 1.0 are unequal.
  EXPECT_NE(present("1"), present("1.0"));
  EXPECT_EQ(present("1"), present("1"));
  // The order of keys in an object doesn't count, as the values are kept sorted by key; the order
  // of elements in an array does, as the next check shows.
  EXPECT_EQ(present(R"({"a":1,"b":[true,"x"]})"), present(R"({"b":[true,"x"],"a":1})"));
  EXPECT_NE(present(R"([1,2])"), present(R"([2,1])"));
  EXPECT_NE(present(R"("a")"), present(R"("A")"));
  EXPECT_EQ(present(R"({"enabled":false})"), present(R"({"enabled":false})"));
}

}  // namespace
}  // namespace norvel::settings
