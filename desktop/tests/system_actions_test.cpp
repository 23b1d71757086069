// Native helpers: the settings-link filter and revealing a path.
#include "system_actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/reveal.h"
#include "test_support.h"

namespace norvel {
namespace {

TEST(OpenSettings, OnlySystemSettingsLinks) {
  EXPECT_TRUE(system_actions::is_settings_link("ms-settings:"));
  // The bare scheme is enough; a page name after the colon is optional.
  EXPECT_TRUE(system_actions::is_settings_link("windowsdefender:"));
  EXPECT_TRUE(system_actions::is_settings_link("ms-settings:privacy-webcam"));
  // Matching is case-sensitive, and a correct scheme does not excuse a space, quote, `&` or `|`
  // later in the link. Other schemes and the empty text are refused as well.
  for (const char* refused : {"MS-SETTINGS:privacy", "ms-settings:a&b", "ms-settings:a b", "ms-settings:a|b",
                              "ms-settings:\"x\"", "https://example.com", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(system_actions::is_settings_link(refused)) << refused;
  }
}

class NativeTest : public testing::TempHome {};

TEST_F(NativeTest, RefusedLinksStartNothing) {
  // The scheme is an accepted one, so it is the `&` that gets this link refused.
  auto opened = system_actions::open_settings("ms-settings:a&calc.exe");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Ese enlace no es de la configuración del sistema.");
  // The fake records shell openings and detached processes separately, so both lists must be empty
  // to show that nothing started.
  EXPECT_TRUE(fake_.calls().shell.empty());
  EXPECT_TRUE(fake_.calls().detached.empty());
}

TEST_F(NativeTest, RevealAMissingPathStartsNothing) {
  auto revealed = system_actions::reveal((home_ / "gone.txt").string());
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error(), "Ese archivo ya no está ahí.");
  EXPECT_TRUE(fake_.calls().detached.empty());
}

TEST_F(NativeTest, RevealOpensTheFolderWithAnArgumentVector) {
  // The space, semicolon and tilde would be split or expanded by a shell; the file must exist,
  // since a missing path is refused before anything starts.
  testing::write_file(home_ / "Docs" / "a b;rm -rf ~.txt", "x");
  ASSERT_TRUE(system_actions::reveal((home_ / "Docs" / "a b;rm -rf ~.txt").string()));
  auto detached = fake_.calls().detached;
  // Comparing the whole argument vector shows that the odd name reaches the command unchanged.
  ASSERT_EQ(detached.size(), 1u);
  // This system's reveal command for the item, as it stands (platform/reveal_test.cpp has each system's).
  EXPECT_EQ(detached[0], platform::reveal_command(platform::kSystem, home_ / "Docs" / "a b;rm -rf ~.txt").argv);
}

}  // namespace
}  // namespace norvel
