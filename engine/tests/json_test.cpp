// The JSON record layer: writers, equality, the record readers and their error texts.
#include "json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel {
namespace {

enum class Colour { red, light_blue, green };
// The unnamed parameter only selects the overload for the enum. Nothing but position ties a name
// to its enumerator, so the array must follow the enum's order: light_blue is 1 and finds the
// second name. Error texts list the names in this same order.
constexpr std::array<std::string_view, 3> json_names(Colour) { return {"red", "light_blue", "green"}; }

enum class Pair { on, off };
// With two names the error text reads "expected `on` or `off`"; the three of Colour give "expected
// one of" and a list.
constexpr std::array<std::string_view, 2> json_names(Pair) { return {"on", "off"}; }

struct Text {
  std::string es;
  std::string en;
  // This name appears in error texts, as in "expected struct Text".
  static constexpr std::string_view json_name = "Text";
  // Braced initialisers run left to right, so es is asked for before en. That order matters for
  // the array form, where [\"a\",\"b\"] fills es and then en by position.
  static Text read_json(json::Object& o) { return {o.required<std::string>("es"), o.required<std::string>("en")}; }
};

struct Sample {
  std::string id;
  Colour colour = Colour::red;
  Text title;
  std::uint32_t age = 0;
  bool flag = true;
  std::optional<std::string> note;
  std::vector<std::string> names;
  static constexpr std::string_view json_name = "Sample";
  // The order of the calls decides which absent field is told: a document holding just id lacks
  // both colour and title, and colour is named because it is asked for first.
  static Sample read_json(json::Object& o) {
    Sample s;
    s.id = o.required<std::string>("id");
    s.colour = o.required<Colour>("colour");
    s.title = o.required<Text>("title");
    // An absent field takes the second argument, which replaces the member's own initialiser, so
    // the two should agree. A null is not taken as absent: it fails as a wrong type.
    s.age = o.defaulted<std::uint32_t>("age", 0);
    s.flag = o.defaulted<bool>("flag", true);
    // Unlike a defaulted field, this one accepts null, and an absent field and a null both leave
    // note empty.
    s.note = o.optional<std::string>("note");
    s.names = o.defaulted<std::vector<std::string>>("names", {});
    return s;
  }
};

// An internally tagged record: read from buffered content, so its faults point at its end.
struct Shape {
  Pair kind = Pair::on;
  std::uint32_t size = 0;
  // Taking the Reader instead of an Object lets the record wrap its own reading in buffered(). The
  // fields are then read through the inner reader in, not through r.
  static Shape read_json(const json::Reader& r) {
    return r.buffered([](const json::Reader& in) {
      Shape shape;
      // Shape declares no json_name, so the name for its error texts is passed by hand.
      json::Object o(in, "Shape");
      shape.kind = o.required<Pair>("kind");
      shape.size = o.required<std::uint32_t>("size");
      return shape;
    });
  }
};

// The JSON library finds this function by argument type, which is what lets a Text stand directly
// inside a Value's braces. Each inner pair starts with a string, so the list becomes an object,
// with es written first.
void to_json(json::Value& j, const Text& t) { j = {{"es", t.es}, {"en", t.en}}; }

TEST(JsonWrite, CompactAndPrettyKeepDeclarationOrder) {
  // The keys are deliberately out of alphabetical order, so a writer that sorted them would fail.
  // The empty array and object are spelled out because bare empty braces would not say which of
  // the two is meant.
  json::Value v = {{"zeta", 1}, {"alpha", json::Value::array()}, {"mid", {{"b", nullptr}, {"a", "x"}}},
                   {"empty", json::Value::object()}};
  EXPECT_EQ(json::compact(v), R"({"zeta":1,"alpha":[],"mid":{"b":null,"a":"x"},"empty":{}})");
  // Pretty output indents by two spaces per level, keeps empty containers on one line and ends
  // without a newline.
  EXPECT_EQ(json::pretty(v),
            "{\n  \"zeta\": 1,\n  \"alpha\": [],\n  \"mid\": {\n    \"b\": null,\n    \"a\": \"x\"\n  },\n"
            "  \"empty\": {}\n}");
}

TEST(JsonWrite, EscapesOnlyWhatJsonNeedsAndReplacesBadUtf8) {
  json::Value v = std::string("a\"b\\c\n\x01/ñ\x7f");
  EXPECT_EQ(json::compact(v), "\"a\\\"b\\\\c\\n\\u0001/ñ\x7f\"");
  // Bytes ff and fe can't occur in UTF-8. Each one is replaced on its own by U+FFFD, whose
  // encoding is EF BF BD, so two bad bytes give two replacements and the text around them
  // survives.
  json::Value bad = std::string("C:\\x\xff\xfe.txt");
  EXPECT_EQ(json::compact(bad), "\"C:\\\\x\xEF\xBF\xBD\xEF\xBF\xBD.txt\"");
  // c3 opens a two-byte sequence that the string ends without completing. The writer must cope
  // with this instead of throwing, also for a value nested in an object.
  EXPECT_NO_THROW(json::pretty(json::Value{{"k", std::string("\xc3")}}));
}

TEST(JsonWrite, EnumsOptionalsAndRecords) {
  // An empty optional is written as null and its key stays; a filled one is written as its plain
  // value.
  std::optional<std::string> none;
  std::optional<std::uint64_t> some = 7;
  json::Value v = {{"c", Colour::light_blue}, {"none", none}, {"some", some}, {"t", Text{"hola", "hi"}},
                   {"list", std::vector<Colour>{Colour::green, Colour::red}}};
  EXPECT_EQ(json::compact(v),
            R"({"c":"light_blue","none":null,"some":7,"t":{"es":"hola","en":"hi"},"list":["green","red"]})");
  // text() gives the bare name, without the quotes that compact() would put around a string.
  EXPECT_EQ(json::text(Colour::green), "green");
}

TEST(JsonEquality, NumbersOfDifferentKindsDiffer) {
  EXPECT_TRUE(json::Value(1) == json::Value(1.0));  // why same() exists
  EXPECT_FALSE(json::same(json::Value(1), json::Value(1.0)));
  // Signed and unsigned storage both count as integers, so only the integer and float kinds are
  // kept apart.
  EXPECT_TRUE(json::same(json::Value(1), json::Value(1u)));
  EXPECT_TRUE(json::same(json::Value(1.5), json::Value(1.5)));
  // As 64-bit patterns these two are identical, all ones, so a comparison that merely cast one
  // side to the other's type would call them equal.
  EXPECT_FALSE(json::same(json::Value(-1), json::Value(std::uint64_t(18446744073709551615ull))));
  // Key order is ignored in objects, whereas the elements of an array must match in order.
  EXPECT_TRUE(json::same(json::Value{{"a", 1}, {"b", 2}}, json::Value{{"b", 2}, {"a", 1}}));
  EXPECT_FALSE(json::same(json::Value{{"a", 1}}, json::Value{{"a", 1}, {"b", 2}}));
  EXPECT_FALSE(json::same(json::Value::array({1, 2}), json::Value::array({2, 1})));
  EXPECT_FALSE(json::same(json::Value(nullptr), json::Value(false)));
  EXPECT_FALSE(json::same(json::Value("1"), json::Value(1)));
  // Parsed text keeps the kind it was written in.
  EXPECT_FALSE(json::same(*json::parse("1"), *json::parse("1.0")));
  EXPECT_TRUE(json::same(*json::parse("{\"x\":[1,{\"y\":null}]}"), *json::parse("{\"x\":[1,{\"y\":null}]}")));
}

TEST(JsonSorted, SortsKeysAtEveryDepth) {
  // One object sits inside another and one inside an array, so the sort has to descend through
  // both. Array elements keep their order; just the keys within them move.
  json::Value v = {{"b", {{"z", 1}, {"a", 2}}}, {"a", json::Value::array({json::Value{{"y", 1}, {"x", 2}}})}};
  EXPECT_EQ(json::compact(json::sorted(v)), R"({"a":[{"x":2,"y":1}],"b":{"a":2,"z":1}})");
}

TEST(JsonDecode, ReadsARecordWithDefaults) {
  // Keys the record doesn't ask for are skipped at both levels, here fr inside title and extra at
  // the top, whatever value they hold. The four fields left out take their defaults.
  auto s = json::decode<Sample>(R"({"id":"x","colour":"green","title":{"es":"a","en":"b","fr":"c"},"extra":[1,{}]})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->id, "x");
  EXPECT_EQ(s->colour, Colour::green);
  EXPECT_EQ(s->title.es, "a");
  EXPECT_EQ(s->title.en, "b");
  EXPECT_EQ(s->age, 0u);
  EXPECT_TRUE(s->flag);
  EXPECT_FALSE(s->note.has_value());
  EXPECT_TRUE(s->names.empty());

  // These are the other accepted spellings: a variant as a map from its name to null, and a record
  // as an array of its fields in order. The age is 2^32 - 1, the largest value a u32 takes.
  auto t = json::decode<Sample>(
      R"({"id":"x","colour":{"red":null},"title":["a","b"],"age":4294967295,"flag":false,"note":null,"names":["p"]})");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->colour, Colour::red);
  EXPECT_EQ(t->title.en, "b");
  EXPECT_EQ(t->age, 4294967295u);
  EXPECT_FALSE(t->flag);
  EXPECT_FALSE(t->note.has_value());
  EXPECT_EQ(t->names, std::vector<std::string>{"p"});
}

// Each row: a document and the one message the reader gives for it.
TEST(JsonDecode, ErrorTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // This fragment is 27 characters long, which helps when working out columns. The usual prefix up
  // to the comma after the colour takes 25, so a field added after the title begins with its comma
  // at column 53. For ,\"age\":-1 the minus is then at 60 and the fault at 61, the last digit.
  const std::string title = R"("title":{"es":"a","en":"b"})";
  // A scalar of the wrong type is placed at its last character, but a map at the character before
  // its brace: in {\"id\":{\"a\":1} that is the colon, column 6. A missing field is placed at the
  // closing brace of its object, and a duplicate at the end of the repeated key. A fraction or an
  // exponent makes a number a float even when its value is whole, so 1.0 and 1e3 are refused for a
  // u32.
  const Case cases[] = {
      {"missing field", R"({"colour":"red",)" + title + "}", "missing field `id` at line 1 column 44"},
      {"missing nested field", R"({"id":"x","colour":"red","title":{"es":"a"}})",
       "missing field `en` at line 1 column 43"},
      {"duplicate field", R"({"id":"x","id":"x","colour":"red",)" + title + "}",
       "duplicate field `id` at line 1 column 14"},
      {"unknown variant", R"({"id":"x","colour":"Red",)" + title + "}",
       "unknown variant `Red`, expected one of `red`, `light_blue`, `green` at line 1 column 24"},
      {"number for enum", R"({"id":"x","colour":1,)" + title + "}",
       "invalid type: integer `1`, expected string or map at line 1 column 20"},
      {"negative u32", R"({"id":"x","colour":"red",)" + title + R"(,"age":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 61"},
      {"u32 overflow", R"({"id":"x","colour":"red",)" + title + R"(,"age":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 69"},
      {"fraction for u32", R"({"id":"x","colour":"red",)" + title + R"(,"age":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 62"},
      {"exponent for u32", R"({"id":"x","colour":"red",)" + title + R"(,"age":1e3})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 62"},
      {"string for bool", R"({"id":"x","colour":"red",)" + title + R"(,"flag":"x"})",
       "invalid type: string \"x\", expected a boolean at line 1 column 63"},
      {"null for default", R"({"id":"x","colour":"red",)" + title + R"(,"flag":null})",
       "invalid type: null, expected a boolean at line 1 column 64"},
      {"number for string", R"({"id":5,"colour":"red",)" + title + "}",
       "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"map for string", R"({"id":{"a":1},"colour":"red",)" + title + "}",
       "invalid type: map, expected a string at line 1 column 6"},
      {"string for list", R"({"id":"x","colour":"red",)" + title + R"(,"names":"p"})",
       "invalid type: string \"p\", expected a sequence at line 1 column 64"},
      {"number in list", R"({"id":"x","colour":"red",)" + title + R"(,"names":["p",true]})",
       "invalid type: boolean `true`, expected a string at line 1 column 70"},
      {"record from string", R"({"id":"x","colour":"red","title":"t"})",
       "invalid type: string \"t\", expected struct Text at line 1 column 36"},
      {"record from number", "3", "invalid type: integer `3`, expected struct Sample at line 1 column 1"},
      {"short array form", R"({"id":"x","colour":"red","title":["a"]})",
       "invalid length 1, expected struct Text with 2 elements at line 1 column 38"},
      {"long array form", R"({"id":"x","colour":"red","title":["a","b","c"]})",
       "trailing characters at line 1 column 43"},
      {"trailing text", R"({"id":"x","colour":"red",)" + title + "} {}", "trailing characters at line 1 column 55"},
      // The fault met first in the document wins, whatever order the record asks in.
      {"earlier fault wins", R"({"flag":1,"id":"x","id":"y"})",
       "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {"duplicate before missing", R"({"id":"x","id":"y"})", "duplicate field `id` at line 1 column 14"},
      {"duplicate of equal values", R"({"id":"x","colour":"red","colour":"red",)" + title + "}",
       "duplicate field `colour` at line 1 column 33"},
      // A fault met before the text breaks off is the one told; after it, the syntax fault.
      {"fault before bad syntax", R"({"id":"x","colour":"red",)" + title + R"(,"age":-1 x)",
       "invalid value: integer `-1`, expected u32 at line 1 column 61"},
      {"fault before trailing text", R"({"id":"x"} x)", "missing field `colour` at line 1 column 10"},
      {"fault before the end", R"({"id":5,)", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"end before missing fields", R"({"id":"x","colour":"red")", "EOF while parsing an object at line 1 column 24"},
      {"bad syntax before a fault", R"({"id":"x" "colour":1})", "expected `,` or `}` at line 1 column 11"},
      {"unit variant with value", R"({"id":"x","colour":{"red":1},)" + title + "}",
       "invalid type: integer `1`, expected unit at line 1 column 27"},
      {"two-key variant map", R"({"id":"x","colour":{"red":null,"green":null},)" + title + "}",
       "invalid value: map, expected map with a single key at line 1 column 19"},
  };
  for (const Case& c : cases) {
    auto s = json::decode<Sample>(c.text);
    // Stops the whole test at the first document that is wrongly accepted, since there would be no
    // error text to compare.
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.message) << c.name;
  }
}

TEST(JsonDecode, BufferedContentReportsAtItsEnd) {
  auto list = json::decode<std::vector<Shape>>("[{\"kind\":\"on\",\"size\":1},\n {\"size\":-1, \"kind\":\"x\"}, 5]");
  ASSERT_FALSE(list.ok());
  // Document order decides which fault is told; the place is the end of the buffered object.
  EXPECT_EQ(list.error(), "invalid value: integer `-1`, expected u32 at line 2 column 24");
  auto ok = json::decode<std::vector<Shape>>(R"([{"size":7,"kind":"off"}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)[0].kind, Pair::off);
  EXPECT_EQ((*ok)[0].size, 7u);
}

TEST(JsonDecode, FromAValueTheMessageStandsAlone) {
  // A Value has no text behind it, so these messages carry no line or column; otherwise most match
  // those of decode().
  json::Value v = {{"id", "x"}, {"colour", "blue"}, {"title", {{"es", "a"}, {"en", "b"}}}};
  auto s = json::decode_value<Sample>(v);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "unknown variant `blue`, expected one of `red`, `light_blue`, `green`");
  EXPECT_EQ(json::decode_value<Sample>(json::Value{{"id", "x"}}).error(), "missing field `colour`");
  EXPECT_EQ(json::decode_value<std::vector<std::string>>(json::Value(nullptr)).error(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(json::decode_value<Text>(json::Value::array({"a"})).error(),
            "invalid length 1, expected struct Text with 2 elements");
  // The wording differs from that for text, where the reader stops at the third element and calls
  // it trailing characters. Here the full length is known and is told.
  EXPECT_EQ(json::decode_value<Text>(json::Value::array({"a", "b", "c"})).error(),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(json::decode_value<Pair>(json::Value("x")).error(), "unknown variant `x`, expected `on` or `off`");
  // The braces around a and b hold plain strings, not pairs, so they build an array, and the title
  // is read by position.
  auto ok = json::decode_value<Sample>(json::Value{{"id", "x"}, {"colour", "green"}, {"title", {"a", "b"}}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->title.es, "a");
}

TEST(JsonDecode, IntegerRangesAndKinds) {
  EXPECT_EQ(*json::decode<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  // -0 is kept as a float so that its sign is not lost, which is why an unsigned field refuses it
  // as a wrong type rather than as out of range.
  EXPECT_EQ(json::decode<std::uint64_t>("-0").error(),
            "invalid type: floating point `-0.0`, expected u64 at line 1 column 2");
  EXPECT_EQ(json::decode<std::uint8_t>("256").error(), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(*json::decode<std::int64_t>("-9223372036854775808"), INT64_MIN);
  // This is 2^63, one more than an i64 can hold. It still fits an unsigned 64-bit integer, so the
  // message calls it an integer and shows it exactly.
  EXPECT_EQ(json::decode<std::int64_t>("9223372036854775808").error(),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_DOUBLE_EQ(*json::decode<double>("3"), 3.0);
  // How floating-point numbers are described.
  const std::pair<const char*, const char*> floats[] = {
      {"1.5", "1.5"},         {"1e15", "1000000000000000.0"}, {"1e16", "1e16"},       {"1.5e20", "1.5e20"},
      {"0.001234", "0.001234"}, {"1e-7", "1e-7"},             {"-2.5e-9", "-2.5e-9"}, {"123.456", "123.456"},
      {"0.0", "0.0"},         {"18446744073709551616", "1.8446744073709552e19"}};
  // The rows pin where the notation changes: 1e15 is written out in full while 1e16 keeps an
  // exponent, and whole values shown in plain digits gain .0 so they still read as floats. The
  // last row is 2^64, one past the unsigned range, so it is held as a rounded float.
  for (const auto& [text, shown] : floats) {
    EXPECT_EQ(json::describe(*json::parse(text)), std::string("floating point `") + shown + "`") << text;
  }
  EXPECT_EQ(json::decode<double>("\"3\"").error(), "invalid type: string \"3\", expected f64 at line 1 column 3");
  auto m = json::decode<std::map<std::string, int>>(R"({"a":1,"b":-2})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->at("b"), -2);
  // Decoding to a plain Value keeps the number kinds, so 1.0 stays a float.
  auto any = json::decode<json::Value>(R"({"k":[1.0,2]})");
  ASSERT_TRUE(any.ok());
  EXPECT_TRUE((*any)["k"][0].is_number_float());
  // Two layers are at work: the arrow goes through the successful result, and has_value() then
  // asks the optional inside it, which null left empty.
  EXPECT_EQ(json::decode<std::optional<std::string>>("null")->has_value(), false);
  EXPECT_EQ(json::decode<std::string>(R"("a\"\n")").value(), "a\"\n");
  // The string is decoded first and escaped again for the message, so its quote and newline show
  // as escapes and the message stays on one line.
  EXPECT_EQ(json::decode<bool>("\"a\\\"b\\n\"").error(),
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8");
}

}  // namespace
}  // namespace norvel
