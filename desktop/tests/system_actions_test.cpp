// Native helpers: the settings-link filter, revealing a path, and start at login.
#include "system_actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "autostart.h"
#include "platform/registry_fake.h"
#include "platform/reveal.h"
#include "test_support.h"

namespace norvel {
namespace {

TEST(OpenSettings, OnlySystemSettingsLinks) {
  EXPECT_TRUE(system_actions::is_settings_link("ms-settings:"));
  EXPECT_TRUE(system_actions::is_settings_link("windowsdefender:"));
  EXPECT_TRUE(system_actions::is_settings_link("ms-settings:privacy-webcam"));
  for (const char* refused : {"MS-SETTINGS:privacy", "ms-settings:a&b", "ms-settings:a b", "ms-settings:a|b",
                              "ms-settings:\"x\"", "https://example.com", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(system_actions::is_settings_link(refused)) << refused;
  }
}

class NativeTest : public testing::TempHome {};

TEST_F(NativeTest, RefusedLinksStartNothing) {
  auto opened = system_actions::open_settings("ms-settings:a&calc.exe");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Ese enlace no es de la configuración del sistema.");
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
  testing::write_file(home_ / "Docs" / "a b;rm -rf ~.txt", "x");
  ASSERT_TRUE(system_actions::reveal((home_ / "Docs" / "a b;rm -rf ~.txt").string()));
  auto detached = fake_.calls().detached;
  ASSERT_EQ(detached.size(), 1u);
  // This system's reveal command for the item, as it stands (platform/reveal_test.cpp has each system's).
  EXPECT_EQ(detached[0], platform::reveal_command(platform::kSystem, home_ / "Docs" / "a b;rm -rf ~.txt").argv);
}

#ifdef _WIN32
// Start at login is the user's Run value, the program's path in quotes.
TEST_F(NativeTest, AutostartIsTheUsersRunValue) {
  platform::FakeRegistry registry;
  platform::ScopedRegistry use(registry);
  fake_.executable = L"C:\\Program Files\\Norvel App\\norvel.exe";
  constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  auto enabled = autostart::is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
  ASSERT_TRUE(autostart::enable());
  EXPECT_TRUE(*autostart::is_enabled());
  auto value = registry.read_value(platform::RegistryHive::current_user, kRun, "Norvel");
  ASSERT_TRUE(value);
  EXPECT_EQ(platform::decode_string(value->bytes), "\"C:\\Program Files\\Norvel App\\norvel.exe\"");
  ASSERT_TRUE(autostart::disable());
  EXPECT_FALSE(*autostart::is_enabled());
  EXPECT_FALSE(registry.read_value(platform::RegistryHive::current_user, kRun, "Norvel"));
}
#else  // start at login on Linux: a desktop entry in the autostart folder
TEST_F(NativeTest, AutostartEntryWithoutArguments) {
  fake_.executable = "/opt/Norvel App/norvel";
  auto enabled = autostart::is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
  ASSERT_TRUE(autostart::enable());
  EXPECT_TRUE(*autostart::is_enabled());
  EXPECT_EQ(testing::read_file(home_ / ".config" / "autostart" / "Norvel.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Norvel\nComment=Abre Norvel al iniciar sesión\n"
            "Exec=\"/opt/Norvel App/norvel\"\nStartupNotify=false\nTerminal=false\n");
  ASSERT_TRUE(autostart::disable());
  EXPECT_FALSE(*autostart::is_enabled());
  ASSERT_TRUE(autostart::disable());
}
#endif

TEST(AutostartEntry, QuotesReservedCharacters) {
  struct Case {
    const char* program;
    const char* exec_line;
  };
  const Case cases[] = {
      {"/usr/bin/norvel", "\nExec=/usr/bin/norvel\n"},
      {"/opt/a$b/norvel", "\nExec=\"/opt/a\\\\$b/norvel\"\n"},
      {"/opt/100%/norvel", "\nExec=/opt/100%%/norvel\n"},
  };
  for (const Case& c : cases) {
    const std::string entry = autostart::entry_text(c.program);
    EXPECT_NE(entry.find(c.exec_line), std::string::npos) << c.program << "\n" << entry;
  }
}

}  // namespace
}  // namespace norvel
