// The Linux backends: desktop-entry texts, gsettings arguments through the runner fake, autostart
// entries in temporary folders, and the live gsettings and autostart round trips on a private
// session bus (run by private_session.sh; skipped elsewhere so nothing touches the user's settings).
#include "settings/access_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/fake.h"
#include "processes.h"
#include "settings/access.h"
#include "settings/fake_access.h"
#include "temp_folder.h"

namespace norvel::settings {
namespace {

using norvel::testing::read_file;
using norvel::testing::write_file;

using platform::cannot_start;
using platform::tool_output;
using Argv = std::vector<std::string>;

using testing::present;
const Observed kOff = Observed::present(json::parse(R"({"enabled":false})").value());
const Observed kOn = Observed::present(json::parse(R"({"enabled":true})").value());

TEST(AutostartEnabled, HiddenThenTheGnomeKey) {
  struct Case {
    const char* name;
    const char* text;
    bool enabled;
  };
  const Case cases[] = {
      {"neither key", "[Desktop Entry]\nName=A\n", true},
      {"hidden true wins", "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=true\n", false},
      {"blanks around =", "[Desktop Entry]\n  Hidden  =  true  \n", false},
      {"gnome false", "X-GNOME-Autostart-enabled=false\n", false},
      {"hidden false, gnome false", "Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
      {"first line counts", "Hidden=false\nHidden=true\n", true},
      {"case counts", "Hidden=True\n", true},
      {"other group counts too", "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nName=A\n", false},
      {"a longer key is another key", "HiddenX=true\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_enabled(c.text), c.enabled) << c.name;
}

TEST(SetHidden, OneLineInTheEntryGroup) {
  struct Case {
    const char* name;
    const char* text;
    bool hidden;
    const char* expected;
  };
  const Case cases[] = {
      {"appended at the group's end", "[Desktop Entry]\nName=A\n[Desktop Action x]\nName=B\n", true,
       "[Desktop Entry]\nName=A\nHidden=true\n[Desktop Action x]\nName=B\n"},
      {"at the end of the file", "[Desktop Entry]\nName=A", true, "[Desktop Entry]\nName=A\nHidden=true\n"},
      {"two hidden lines keep the first place", "[Desktop Entry]\nHidden=false\nName=A\nHidden = true\n", true,
       "[Desktop Entry]\nHidden=true\nName=A\n"},
      {"another group's hidden line stays", "[Other]\nHidden=true\n[Desktop Entry]\nName=A\n", false,
       "[Other]\nHidden=true\n[Desktop Entry]\nName=A\nHidden=false\n"},
      {"crlf becomes lf", "[Desktop Entry]\r\nName=A\r\nHidden=true\r\n", false, "[Desktop Entry]\nName=A\nHidden=false\n"},
      {"no entry group", "Name=A\n", true, "Name=A\nHidden=true\n"},
      {"gnome key unchanged", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false,
       "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nHidden=false\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_hidden(c.text, c.hidden), c.expected) << c.name;
}

TEST(WithoutHidden, DropsEmptyAndHiddenLines) {
  EXPECT_EQ(without_hidden("[Desktop Entry]\r\n\nName=A   \n  Hidden=true\n[X]\nHiddenFoo=1\n  Exec=a  \n"),
            (std::vector<std::string>{"[Desktop Entry]", "Name=A", "[X]", "  Exec=a"}));
}

TEST(PlainFileName, OnlyANameInsideItsFolder) {
  for (const char* good : {"a.desktop", "..a", "a b.desktop", ".hidden.desktop"}) EXPECT_TRUE(plain_file_name(good)) << good;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../a.desktop", "a/b.desktop", "a\\b.desktop", "/etc/passwd",
                          std::string("a\0b", 3)}) {
    EXPECT_FALSE(plain_file_name(bad)) << bad;
  }
}

class Gsettings : public ::testing::Test {
 protected:
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
};

TEST_F(Gsettings, ArgumentsAndAnswers) {
  fake_.script_tool(tool_output(0, " 'Adwaita'\n"));
  EXPECT_EQ(*linux::read("org.gnome.desktop.interface", "gtk-theme"), Observed::present(json::Value("'Adwaita'")));
  fake_.script_tool(tool_output(1, "", "No such schema \xE2\x80\x9Cx\xE2\x80\x9D\n"));
  EXPECT_EQ(linux::read("x", "k").error(), AccessError::unsupported());
  fake_.script_tool(cannot_start());
  EXPECT_EQ(linux::read("x", "k").error(), AccessError::unsupported());
  for (int i = 0; i < 3; ++i) fake_.script_tool(tool_output(0, ""));
  EXPECT_TRUE(linux::write("s", "k", Observed::present(json::Value("'a b'"))).ok());
  EXPECT_TRUE(linux::write("s", "k", present("5")).ok());
  EXPECT_TRUE(linux::write("s", "k", Observed::absent()).ok());
  fake_.script_tool(tool_output(1, "", "The key is not writable\n"));
  EXPECT_EQ(linux::write("s", "k", Observed::absent()).error(), AccessError::failed("The key is not writable"));
  fake_.script_tool(cannot_start());
  EXPECT_EQ(linux::write("s", "k", Observed::absent()).error(), AccessError::failed("No such file or directory (os error 2)"));
  const auto calls = fake_.calls().tools;
  EXPECT_EQ(calls[0], (Argv{"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"}));
  EXPECT_EQ(calls[3], (Argv{"gsettings", "set", "s", "k", "'a b'"}));
  EXPECT_EQ(calls[4], (Argv{"gsettings", "reset", "s", "k"}));
  EXPECT_EQ(calls[5], (Argv{"gsettings", "reset", "s", "k"}));
}

class Autostart : public ::testing::Test {
 protected:
  norvel::testing::TempFolder temp_;
  linux::AutostartFolders folders_{temp_ / "config/autostart", temp_ / "xdg/autostart"};
  std::filesystem::path user(const std::string& file) { return *folders_.user / file; }
  std::filesystem::path system(const std::string& file) { return folders_.system / file; }
};

const char* const kSystemEntry = "[Desktop Entry]\nType=Application\nName=Tracker\nExec=tracker\n[Desktop Action x]\nName=X\n";

TEST_F(Autostart, SwitchedOffAndOnAgainFromTheSystemCopy) {
  write_file(system("tracker.desktop"), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOn);
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  EXPECT_EQ(read_file(user("tracker.desktop")),
            "[Desktop Entry]\nType=Application\nName=Tracker\nExec=tracker\nHidden=true\n[Desktop Action x]\nName=X\n");
  EXPECT_EQ(read_file(system("tracker.desktop")), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOff);
  // Switched on again: the user copy differs only in its Hidden line, so it goes.
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOn).ok());
  EXPECT_FALSE(std::filesystem::exists(user("tracker.desktop")));
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOn);
  // Only the entry itself is left in the user folder: no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(*folders_.user)) ++entries;
  EXPECT_EQ(entries, 0u);
}

TEST_F(Autostart, AUserCopyWithChangesIsRewrittenNotDeleted) {
  write_file(system("a.desktop"), kSystemEntry);
  write_file(user("a.desktop"), "[Desktop Entry]\nName=Mine\nHidden=true\n");
  EXPECT_EQ(*linux::read_autostart(folders_, "a.desktop"), kOff);
  ASSERT_TRUE(linux::write_autostart(folders_, "a.desktop", Observed::present(json::parse("{}").value())).ok());
  EXPECT_EQ(read_file(user("a.desktop")), "[Desktop Entry]\nName=Mine\nHidden=false\n");
  // A user copy alone (no system copy) is rewritten too.
  write_file(user("b.desktop"), "[Desktop Entry]\r\nName=B\r\n");
  ASSERT_TRUE(linux::write_autostart(folders_, "b.desktop", Observed::absent()).ok());
  EXPECT_EQ(read_file(user("b.desktop")), "[Desktop Entry]\nName=B\nHidden=true\n");
}

TEST_F(Autostart, WhatCannotBeHandledIsUnsupported) {
  EXPECT_EQ(linux::read_autostart(folders_, "none.desktop").error(), AccessError::unsupported());
  EXPECT_EQ(linux::write_autostart(folders_, "none.desktop", kOff).error(), AccessError::unsupported());
  write_file(temp_ / "config/secret.desktop", "[Desktop Entry]\nName=S\n");
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../secret.desktop", "sub/a.desktop", std::string("a\0b", 3)}) {
    EXPECT_EQ(linux::read_autostart(folders_, bad).error(), AccessError::unsupported()) << bad;
    EXPECT_EQ(linux::write_autostart(folders_, bad, kOff).error(), AccessError::unsupported()) << bad;
  }
  EXPECT_EQ(read_file(temp_ / "config/secret.desktop"), "[Desktop Entry]\nName=S\n");
  EXPECT_FALSE(std::filesystem::exists(*folders_.user));
  linux::AutostartFolders no_config{std::nullopt, folders_.system};
  write_file(system("s.desktop"), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(no_config, "s.desktop"), kOn);
  EXPECT_EQ(linux::write_autostart(no_config, "s.desktop", kOff).error(), AccessError::unsupported());
}

TEST_F(Autostart, TheUserFolderComesFromTheConfigurationFolder) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  EXPECT_EQ(linux::autostart_folders().user, std::nullopt);
  fake.folders[platform::KnownFolder::config] = temp_ / "cfg";
  EXPECT_EQ(linux::autostart_folders().user, temp_ / "cfg/autostart");
  EXPECT_EQ(linux::autostart_folders().system, std::filesystem::path("/etc/xdg/autostart"));
}

// Writes of the user copy killed in the middle leave temporary files in the user's autostart
// folder; the next write removes them all.
TEST_F(Autostart, TheNextWriteRemovesWhatKilledWritesLeft) {
  write_file(system("tracker.desktop"), kSystemEntry);
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  const std::size_t left = norvel::testing::kill_writers(
      60, *folders_.user, [&] { (void)linux::write_autostart(folders_, "tracker.desktop", kOff); });
  EXPECT_LE(left, 1u) << "each write clears what the killed ones before it left";
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  const std::size_t after = norvel::testing::temporaries_in(*folders_.user).size();
  std::printf("autostart entry: 60 writes killed, %zu temporary files left, %zu after the next write\n", left, after);
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOff);
}

// --- On a private session bus ---

class LinuxSettingsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* session = std::getenv("NORVEL_PRIVATE_SESSION");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!session || !config || !std::string_view(config).starts_with(session) || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a private session bus and scratch XDG folders (private_session.sh)";
    }
    session_ = session;
    config_ = config;
  }
  std::filesystem::path session_;
  std::filesystem::path config_;
};

TEST_F(LinuxSettingsLive, GsettingsReadWriteAndReset) {
  // A schema of our own, compiled into the scratch folder, so the test needs no desktop schemas.
  const auto schemas = session_ / "schemas";
  write_file(schemas / "app.norvel.test.gschema.xml",
        R"(<schemalist><schema id="app.norvel.test" path="/app/norvel/test/">)"
        R"(<key name="greeting" type="s"><default>'hola'</default></key>)"
        R"(<key name="animations" type="b"><default>true</default></key></schema></schemalist>)");
  auto compiled = platform::live().run_tool({"glib-compile-schemas", schemas.string()});
  ASSERT_TRUE(compiled.ok() && compiled->exit_code == 0) << (compiled ? compiled->err : compiled.error().message);
  ASSERT_EQ(::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1), 0);
  const RealSystem system(Platform::linux);
  const Location greeting = Location::Gsettings{"app.norvel.test", "greeting"};
  const Location animations = Location::Gsettings{"app.norvel.test", "animations"};

  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'hola'")));
  ASSERT_TRUE(system.write(greeting, Observed::present(json::Value("'adi\xC3\xB3s'"))).ok());
  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'adi\xC3\xB3s'")));
  ASSERT_TRUE(system.write(animations, Observed::present(json::Value("false"))).ok());
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("false")));
  // The write landed in the scratch dconf database.
  EXPECT_TRUE(std::filesystem::exists(config_ / "dconf/user"));
  // Absent, or a value that is no text, resets.
  ASSERT_TRUE(system.write(greeting, Observed::absent()).ok());
  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'hola'")));
  ASSERT_TRUE(system.write(animations, present("0")).ok());
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("true")));
  // A schema that is not installed, a value of the wrong type.
  EXPECT_EQ(system.read(Location::Gsettings{"app.norvel.missing", "x"}).error(), AccessError::unsupported());
  auto wrong = system.write(animations, Observed::present(json::Value("'text'")));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, AccessError::Kind::failed);
  EXPECT_FALSE(wrong.error().message.empty());
  ::unsetenv("GSETTINGS_SCHEMA_DIR");
}

TEST_F(LinuxSettingsLive, AutostartEntryOffAndOnInTheUsersConfigurationFolder) {
  linux::AutostartFolders folders = linux::autostart_folders();
  ASSERT_EQ(folders.user, config_ / "autostart");
  folders.system = session_ / "xdg/autostart";
  write_file(folders.system / "norvel-test.desktop", kSystemEntry);
  ASSERT_TRUE(linux::write_autostart(folders, "norvel-test.desktop", kOff).ok());
  EXPECT_NE(read_file(config_ / "autostart/norvel-test.desktop").find("\nHidden=true\n"), std::string::npos);
  EXPECT_EQ(*linux::read_autostart(folders, "norvel-test.desktop"), kOff);
  ASSERT_TRUE(linux::write_autostart(folders, "norvel-test.desktop", kOn).ok());
  EXPECT_FALSE(std::filesystem::exists(config_ / "autostart/norvel-test.desktop"));
  EXPECT_EQ(*linux::read_autostart(folders, "norvel-test.desktop"), kOn);
}

}  // namespace
}  // namespace norvel::settings
