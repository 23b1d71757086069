// The strict JSON reader, through json::parse: the values it reads and its syntax faults with their
// line and column.
#include "json.h"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

// A repeated key is not a fault here: the later value replaces the earlier one but keeps its
// place, so a becomes 2 and is still written before b. Blanks around the document are skipped.
TEST(JsonParse, ValuesAndLastOfEqualKeys) {
  auto v = json::parse(" {\"a\": [1, -2, 3.5, \"\\u00e9\\ud83d\\ude00\", true, null], \"a\": 2, \"b\": {}} ");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(json::compact(*v), "{\"a\":2,\"b\":{}}");
  auto w = json::parse("[1, -2, 3.5, \"\\u00e9\\ud83d\\ude00\", true, null, 18446744073709551615]");
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(json::compact(*w), "[1,-2,3.5,\"é😀\",true,null,18446744073709551615]");
  // 1 is held as unsigned because it has no minus sign, and 3.5 as a float because of its
  // fraction.
  EXPECT_TRUE((*w)[0].is_number_unsigned());
  EXPECT_TRUE((*w)[2].is_number_float());
}

TEST(JsonParse, SyntaxErrorsCarryThePosition) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Columns count from 1 and name the character where reading stopped: in [1 2] the 2 is the
  // fourth. When the text runs out, the column is the number of characters on the last line, so
  // empty text gives 0. The word nope fails at column 2, because n begins null and o is not u.
  const Case cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"trailing text", "{} x", "trailing characters at line 1 column 4"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"trailing comma", "[1,]", "trailing comma at line 1 column 4"},
      {"unclosed object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"unclosed list", "[1,\n2", "EOF while parsing a list at line 2 column 1"},
      {"opened list", "[", "EOF while parsing a list at line 1 column 1"},
      {"after a list comma", "[1,", "EOF while parsing a value at line 1 column 3"},
      {"after an object comma", "{\"a\":1, ", "EOF while parsing a value at line 1 column 8"},
      {"unpaired leading surrogate", "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"leading surrogate, other escape", "\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"leading surrogate at the end", "\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      {"unclosed string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"bad literal", "[tru]", "expected ident at line 1 column 5"},
      {"bare word", "nope", "expected ident at line 1 column 2"},
      {"unquoted key", "{a:1}", "key must be a string at line 1 column 2"},
      {"bad value", "[1,@]", "expected value at line 1 column 4"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"bad escape", "\"\\q\"", "invalid escape at line 1 column 3"},
      {"raw control", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"huge number", "1e400", "number out of range at line 1 column 5"},
      {"bad utf8", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"lone surrogate", "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"third line", "{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_EQ(v.error(), c.message) << c.name;
  }
  // Nesting is capped: 127 open brackets pass and the 128th fails. Column 128 shows the fault is
  // raised on that opening bracket, before a closing one is read.
  EXPECT_TRUE(json::parse(std::string(127, '[') + std::string(127, ']')).ok());
  EXPECT_EQ(json::parse(std::string(128, '[') + std::string(128, ']')).error(),
            "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace norvel
