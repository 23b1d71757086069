// RealSystem: places of another platform are refused before anything runs, each kind reaches its
// backend, relaunch runs only on macOS, restore points follow the platform.
#include "settings/access.h"

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "platform/registry_fake.h"

namespace norvel::settings {
namespace {

using platform::tool_output;

// Tests pick entries by position: 0 registry, 1 service, 2 task, 3 power, 4 defaults, 5 gsettings,
// 6 launchd, 7 autostart. A new kind belongs at the end, since inserting one earlier shifts the
// indexes that EachKindReachesItsBackend relies on.
const Location kEveryKind[] = {
    Location::Registry{Hive::HKCU, "Software\\NorvelTest", "v"}, Location::Service{"Fax"},
    Location::ScheduledTask{"\\T"},  Location::PowerSetting{"s", "t"},
    Location::Defaults{"NSGlobalDomain", "K"},  Location::Gsettings{"org.gnome.desktop.interface", "enable-animations"},
    Location::Launchd{"com.example.agent"},  Location::Autostart{"a.desktop"},
};

class RealSystemTest : public ::testing::Test {
 protected:
  // Order matters: each scope is built from the fake declared just above it, and members are
  // destroyed in reverse, so a scope ends before its fake does.
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
};

TEST_F(RealSystemTest, PlacesOfAnotherPlatformAreUnsupportedAndRunNothing) {
  for (Platform platform : {Platform::windows, Platform::macos, Platform::linux}) {
    const RealSystem system(platform);
    for (const Location& place : kEveryKind) {
      // A platform's own places would go on to a backend, so they are left out of the refusal
      // check.
      if (place.platform() == platform) continue;
      EXPECT_EQ(system.read(place).error(), AccessError::unsupported());
      EXPECT_EQ(system.write(place, Observed::absent()).error(), AccessError::unsupported());
    }
  }
  // A tool start is recorded even when no answer was scripted for it, so an empty list proves that
  // no command was attempted.
  EXPECT_TRUE(fake_.calls().tools.empty());
  EXPECT_TRUE(registry_.subkeys(platform::RegistryHive::current_user, "").value().empty());
}

TEST_F(RealSystemTest, EachKindReachesItsBackend) {
  const RealSystem windows(Platform::windows);
  // The number 1 must arrive as four bytes, lowest first, under the hive, key and name taken from
  // the place.
  ASSERT_TRUE(windows.write(kEveryKind[0], Observed::present(json::parse(R"({"type":"dword","data":1})").value())).ok());
  EXPECT_EQ(registry_.read_value(platform::RegistryHive::current_user, "Software\\NorvelTest", "v")->bytes,
            (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // Absent reaches the backend unchanged: the registry value is deleted.
  ASSERT_TRUE(windows.write(kEveryKind[0], Observed::absent()).ok());
  EXPECT_EQ(*windows.read(kEveryKind[0]), Observed::absent());
  EXPECT_EQ(windows.read(kEveryKind[1]).error(), AccessError::unsupported());  // no such service

  // Each tool run takes the next scripted answer, so every answer is queued right before the read
  // that uses it.
  fake_.script_tool(tool_output(0, "Ready"));
  EXPECT_TRUE(windows.read(kEveryKind[2]).ok());
  fake_.script_tool(tool_output(0, "0x1 0x2"));
  EXPECT_TRUE(windows.read(kEveryKind[3]).ok());
  const RealSystem mac(Platform::macos);
  // A failed export with no output reads as absent, not as an error.
  fake_.script_tool(tool_output(1, ""));
  EXPECT_EQ(*mac.read(kEveryKind[4]), Observed::absent());
  fake_.script_tool(tool_output(0, ""));
  EXPECT_TRUE(mac.read(kEveryKind[6]).ok());
  const RealSystem linux_system(Platform::linux);
  // The line break is trimmed and the answer stays text: the string "true", not a boolean.
  fake_.script_tool(tool_output(0, "true\n"));
  EXPECT_EQ(*linux_system.read(kEveryKind[5]), Observed::present(json::Value("true")));
  const auto tools = fake_.calls().tools;
  // Seven places were used, but the registry and service ones go through the fake registry,
  // leaving five tool runs in the order of the reads above.
  ASSERT_EQ(tools.size(), 5u);
  EXPECT_EQ(tools[0][0], "powershell.exe");
  EXPECT_EQ(tools[1][0], "powercfg.exe");
  EXPECT_EQ(tools[2], (std::vector<std::string>{"/usr/bin/defaults", "export", "NSGlobalDomain", "-"}));
  EXPECT_EQ(tools[3], (std::vector<std::string>{"/bin/launchctl", "print-disabled", "gui/501"}));
  EXPECT_EQ(tools[4], (std::vector<std::string>{"gsettings", "get", "org.gnome.desktop.interface", "enable-animations"}));
}

TEST_F(RealSystemTest, RelaunchRunsKillallOnMacOnlyAndIgnoresItsOutcome) {
  RealSystem(Platform::windows).relaunch(RelaunchApp::Dock);
  RealSystem(Platform::linux).relaunch(RelaunchApp::Dock);
  EXPECT_TRUE(fake_.calls().tools.empty());
  // killall exits with 1 when no such process runs. relaunch returns nothing, so the recorded
  // command is the only trace to check.
  fake_.script_tool(tool_output(1, "", "No matching processes belonging to you were found"));
  RealSystem(Platform::macos).relaunch(RelaunchApp::SystemUIServer);
  RealSystem(Platform::macos).relaunch(RelaunchApp::Finder);  // cannot start: silent too
  EXPECT_EQ(fake_.calls().tools, (std::vector<std::vector<std::string>>{{"/usr/bin/killall", "SystemUIServer"},
                                                                         {"/usr/bin/killall", "Finder"}}));
}

TEST_F(RealSystemTest, RestorePointsFollowThePlatform) {
  const RealSystem linux_system(Platform::linux);
  // Comparing compact JSON also pins the member names and shows that a field without a value is
  // left out rather than written as null.
  EXPECT_EQ(json::compact(json::Value(linux_system.restore_points())), R"({"kind":"none","supported":false,"points":[]})");
  EXPECT_EQ(json::compact(json::Value(linux_system.create_restore_point("x"))), R"({"kind":"none","status":"unsupported"})");
  EXPECT_EQ(json::compact(json::Value(linux_system.enable_restore_points())), R"({"kind":"none","status":"unsupported"})");
  // Exit code 0 with the text OK is what this test feeds in to get the status created.
  fake_.script_tool(tool_output(0, "OK"));
  EXPECT_EQ(json::compact(json::Value(RealSystem(Platform::windows).create_restore_point("x"))),
            R"({"kind":"system_restore","status":"created"})");
}

}  // namespace
}  // namespace norvel::settings
