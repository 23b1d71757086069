// The XML property-list reader.
#include "plist.h"

#include <gtest/gtest.h>

namespace norvel::plist {
namespace {

TEST(Plist, ReadsEveryKindIntoJson) {
  const auto value = parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<!-- agent -->\n<dict>\n"
      "  <key>Label</key><string>a &amp; b &lt;c&gt; &#233;&#x41;</string>\n"
      "  <key>Args</key><array><string>x</string><string/><integer>-5</integer><real>1.5</real></array>\n"
      "  <key>On</key><true/><key>Off</key><false/>\n"
      "  <key>Label</key><string>second</string>\n"
      "  <key>Data</key><data>\n    AAEC\n    Aw==\n  </data><key>Empty</key><dict/>\n"
      "</dict>\n</plist>\n");
  ASSERT_TRUE(value);
  // The key Label stands twice and the first value wins, so "second" is absent. Character
  // references come out decoded (&#233; as é, &#x41; as A), while data stays base64 text with only
  // its white space removed.
  EXPECT_EQ(json::compact(*value),
            R"({"Label":"a & b <c> éA","Args":["x","",-5,1.5],"On":true,"Off":false,"Data":"AAECAw==","Empty":{}})");
}

TEST(Plist, RefusesWhatIsNotAnXmlPropertyList) {
  // Each text breaks one rule: no content, a binary header, a key without a value, a value without
  // a key, a letter in an integer, an unknown entity, and an array that is never closed.
  for (const char* text : {"", "bplist00\x01\x02", "<plist><dict><key>a</key></dict></plist>",
                           "<plist><dict><string>a</string></dict></plist>", "<plist><integer>x</integer></plist>",
                           "<plist><string>&bogus;</string></plist>", "<plist><array><true/></plist>"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

}  // namespace
}  // namespace norvel::plist
