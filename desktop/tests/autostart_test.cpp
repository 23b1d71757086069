// Start at login: the user's Run value on Windows, the desktop entry in the autostart folder on
// Linux, and the entry's text.
#include "autostart.h"

#include <gtest/gtest.h>

#include "platform/registry_fake.h"
#include "test_support.h"

namespace norvel {
namespace {

class AutostartTest : public testing::TempHome {};

#ifdef _WIN32
// Start at login is the user's Run value, the program's path in quotes.
TEST_F(AutostartTest, AutostartIsTheUsersRunValue) {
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
TEST_F(AutostartTest, AutostartEntryWithoutArguments) {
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
