// The macOS backends through the runner fake: defaults export, write and delete, launchctl
// listings and switches, and the property-list reader.
#include "settings/access_macos.h"

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "settings/fake_access.h"

namespace norvel::settings {
namespace {

using platform::cannot_start;
using platform::tool_output;
using Argv = std::vector<std::string>;

using testing::present;

// Wraps the given keys in a complete property list whose root is a dictionary, the shape that
// defaults export prints.
std::string plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n" +
         std::string(body) + "</dict>\n</plist>\n";
}

class MacSettings : public ::testing::Test {
 protected:
  // Outlives use_, which is declared after it and so destroyed first.
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
};

// Each read exports the whole domain and picks its key from the list, so one exported text serves
// every row.
TEST_F(MacSettings, ReadConvertsSimpleValues) {
  const std::string exported = plist(
      "\t<key>AppleShowAllExtensions</key>\n\t<true/>\n\t<key>Size</key>\n\t<integer>-36</integer>\n"
      "\t<key>Scale</key><real>1.5</real>\n\t<key>Name</key><string>a &amp; b &#241;</string>\n"
      "\t<key>Empty</key><string/>\n\t<key>Huge</key><integer>99999999999999999999</integer>\n"
      "\t<key>List</key><array><string>x</string><dict><key>k</key><true/></dict></array>\n"
      "\t<key>Stamp</key><date>2024-01-01T00:00:00Z</date>\n");
  struct Case {
    const char* key;
    AccessResult<Observed> expected;
  };
  // Simple values become an object with type and data. Huge exceeds the 64-bit range and reads as
  // 0, and the character reference 241 becomes the two UTF-8 bytes of its letter. An array or a
  // date is an error that names the key, while a key that is not there is just absent.
  const Case cases[] = {
      {"AppleShowAllExtensions", present(R"({"type":"bool","data":true})")},
      {"Size", present(R"({"type":"int","data":-36})")},
      {"Scale", present(R"({"type":"float","data":1.5})")},
      {"Name", present("{\"type\":\"string\",\"data\":\"a & b \xC3\xB1\"}")},
      {"Empty", present(R"({"type":"string","data":""})")},
      {"Huge", present(R"({"type":"int","data":0})")},
      {"List", AccessError::failed("el valor de List no es un tipo simple")},
      {"Stamp", AccessError::failed("el valor de Stamp no es un tipo simple")},
      {"Missing", Observed::absent()},
  };
  for (const Case& c : cases) {
    fake_.script_tool(tool_output(0, exported));
    auto read = macos::read("NSGlobalDomain", c.key);
    // Stops on a mismatch, because the next lines take the value or the error out of both results.
    ASSERT_EQ(read.ok(), c.expected.ok()) << c.key;
    if (read.ok()) EXPECT_EQ(*read, *c.expected) << c.key;
    else EXPECT_EQ(read.error(), c.expected.error()) << c.key;
  }
  EXPECT_EQ(fake_.calls().tools[0], (Argv{"/usr/bin/defaults", "export", "NSGlobalDomain", "-"}));
  // A failed export and a root that is no dictionary both mean that the key is not set. Text that
  // is no property list, or a tool that cannot start, is a failure.
  fake_.script_tool(tool_output(1, "", "Domain x does not exist"));
  EXPECT_EQ(*macos::read("x", "k"), Observed::absent());
  fake_.script_tool(tool_output(0, "<plist><array></array></plist>"));
  EXPECT_EQ(*macos::read("x", "k"), Observed::absent());
  fake_.script_tool(tool_output(0, "not a property list"));
  EXPECT_EQ(macos::read("x", "k").error().kind, AccessError::Kind::failed);
  fake_.script_tool(cannot_start());
  EXPECT_EQ(macos::read("x", "k").error(), AccessError::failed("No such file or directory (os error 2)"));
}

// The type in the value picks the flag, and the data becomes plain text behind it, as separate
// arguments: a string with a blank needs no quotes.
TEST_F(MacSettings, WritePassesTheTypeFlagAndValueText) {
  struct Case {
    const char* value;
    Argv tail;
  };
  // Floats are written in their shortest form, so 2.0 is passed as 2 and 0.1 stays 0.1.
  const Case cases[] = {
      {R"({"type":"float","data":2.0})", {"-float", "2"}},
      {R"({"type":"float","data":0.1})", {"-float", "0.1"}},
      {R"({"type":"int","data":-5})", {"-int", "-5"}},
      {R"({"type":"bool","data":false})", {"-bool", "false"}},
      {R"({"type":"string","data":"a b"})", {"-string", "a b"}},
  };
  for (const Case& c : cases) {
    fake_.script_tool(tool_output(0, ""));
    ASSERT_TRUE(macos::write("com.apple.dock", "k", present(c.value)).ok()) << c.value;
    Argv expected{"/usr/bin/defaults", "write", "com.apple.dock", "k"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(fake_.calls().tools.back(), expected) << c.value;
  }
  // An unknown type has no flag, so it is refused with the list of the known ones; no tool answer
  // is scripted for it.
  EXPECT_EQ(macos::write("d", "k", present(R"({"type":"date","data":1})")).error(),
            AccessError::failed("unknown variant `date`, expected one of `bool`, `int`, `float`, `string`"));
  // The words permission denied in the error text turn a failed write into denied, which callers
  // can tell from other failures.
  fake_.script_tool(tool_output(1, "", "Could not write domain; permission denied"));
  EXPECT_EQ(macos::write("d", "k", present(R"({"type":"bool","data":true})")).error(), AccessError::denied());
}

// A failed delete is followed by an export to see whether the key is still there, since the goal
// is its absence and not the exit code.
TEST_F(MacSettings, DeletingAKeyThatIsGoneSucceeds) {
  fake_.script_tool(tool_output(1, "", "Domain (d) not found.\nDefaults have not been changed.\n"));
  fake_.script_tool(tool_output(0, plist("")));
  EXPECT_TRUE(macos::write("d", "k", Observed::absent()).ok());
  EXPECT_EQ(fake_.calls().tools[0], (Argv{"/usr/bin/defaults", "delete", "d", "k"}));
  EXPECT_EQ(fake_.calls().tools[1], (Argv{"/usr/bin/defaults", "export", "d", "-"}));
  // Here the export still shows k, so the delete's own error text is reported, without its
  // newline.
  fake_.script_tool(tool_output(1, "", "Could not delete\n"));
  fake_.script_tool(tool_output(0, plist("<key>k</key><true/>")));
  EXPECT_EQ(macos::write("d", "k", Observed::absent()).error(), AccessError::failed("Could not delete"));
  // One answer is enough: a delete that ends with 0 is not checked by an export.
  fake_.script_tool(tool_output(0, ""));
  EXPECT_TRUE(macos::write("d", "k", Observed::absent()).ok());
}

// Both disabled and true mean switched off. A label has to match in full, and one that is not
// listed counts as enabled.
TEST(LaunchdDisabled, ListingLines) {
  const std::string listing =
      "disabled services = {\n\t\"com.a\" => disabled\n\t\"com.b\" => enabled\n\t\"com.c\" => true\r\n"
      "\t\"com.d\" => false\n\t\"com.e\" => enabled\n\t\"com.e\" => disabled\n}\n";
  EXPECT_TRUE(launchd_disabled(listing, "com.a"));
  EXPECT_FALSE(launchd_disabled(listing, "com.b"));
  EXPECT_TRUE(launchd_disabled(listing, "com.c"));
  EXPECT_FALSE(launchd_disabled(listing, "com.d"));
  EXPECT_TRUE(launchd_disabled(listing, "com.e"));  // an enabled line does not end the search
  EXPECT_FALSE(launchd_disabled(listing, "com"));   // only the beginning of a label
  EXPECT_FALSE(launchd_disabled(listing, "com.z"));
}

// Covers the two listing reads first and then the four switches, whose commands are compared in
// the order they were issued.
TEST_F(MacSettings, LaunchdReadAndSwitch) {
  // The listing is used although the exit code is 3.
  fake_.script_tool(tool_output(3, "\t\"com.x\" => disabled\n"));
  EXPECT_EQ(*macos::read_launchd("com.x"), present(R"({"enabled":false})"));
  // Without a user id the domain falls back to gui/0, as call 1 shows.
  fake_.uid = std::nullopt;
  fake_.script_tool(tool_output(0, ""));
  EXPECT_EQ(*macos::read_launchd("com.x"), present(R"({"enabled":true})"));
  fake_.uid = 501;
  for (int i = 0; i < 4; ++i) fake_.script_tool(tool_output(0, ""));
  ASSERT_TRUE(macos::write_launchd("com.x", present(R"({"enabled":true})")).ok());
  ASSERT_TRUE(macos::write_launchd("com.x", present(R"({"enabled":false})")).ok());
  // Absent disables the service, while the number 3, which has no enabled flag, enables it: calls
  // 4 and 5. The autostart entries on Linux follow the same rule.
  ASSERT_TRUE(macos::write_launchd("com.x", Observed::absent()).ok());
  ASSERT_TRUE(macos::write_launchd("com.x", present("3")).ok());
  const auto calls = fake_.calls().tools;
  EXPECT_EQ(calls[0], (Argv{"/bin/launchctl", "print-disabled", "gui/501"}));
  EXPECT_EQ(calls[1], (Argv{"/bin/launchctl", "print-disabled", "gui/0"}));
  EXPECT_EQ(calls[2], (Argv{"/bin/launchctl", "enable", "gui/501/com.x"}));
  EXPECT_EQ(calls[3], (Argv{"/bin/launchctl", "disable", "gui/501/com.x"}));
  EXPECT_EQ(calls[4], (Argv{"/bin/launchctl", "disable", "gui/501/com.x"}));
  EXPECT_EQ(calls[5], (Argv{"/bin/launchctl", "enable", "gui/501/com.x"}));
  // Not reported as enabled, although an empty listing would be: with no answer at all the state
  // is unknown.
  fake_.script_tool(cannot_start());
  EXPECT_EQ(macos::read_launchd("com.x").error(), AccessError::failed("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace norvel::settings
