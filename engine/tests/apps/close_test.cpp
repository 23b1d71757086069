// Closing programs: name keys, the applications a rule names (SIGTERM only, after the rule check)
// and an installed application's processes by pid, with a fake clock.
#include "apps/close.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "fake_home.h"
#include "platform/clock.h"
#include "platform/quit.h"
#include "text.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using testing::kUserUninstall;
using testing::register_app;

// Written out, the id is HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Editor: hive,
// Uninstall key, subkey. CloseById::register_at writes that same subkey, so the two must change
// together.
const std::string kEditorId = "HKCU\\" + kUserUninstall + "\\Editor";

// Process list and tool calls come from the fake_ of FakeHome. The fake clock takes the place of
// the real one, so a wait for a program that ignores the request costs no real time.
class CloseByName : public testing::FakeHome {
 protected:
  platform::FakeClock clock_;
  // Declared after clock_ because it refers to it: members are destroyed in reverse order, so the
  // guard goes before the clock does.
  platform::ScopedClock use_clock_{clock_};
};

// The asked name matches neither "chrome" nor "msedge.exe", so the call ends in an error before
// any tool runs.
TEST_F(CloseByName, CloseAppRefusesNamesNoRuleLists) {
  auto closed = close_app(" Notepad.EXE", {"chrome", "msedge.exe"});
  ASSERT_FALSE(closed);
  // The message quotes the name exactly as it was passed, leading space and capitals included, not
  // the form used for comparing.
  EXPECT_EQ(closed.error(), "Norvel no cierra « Notepad.EXE».");
  EXPECT_TRUE(fake_.calls().tools.empty());
}

// "Chrome.EXE" passes the rule "chrome", since letter case and the .exe ending do not count. With
// no such process the answer is a successful 0, not an error.
TEST_F(CloseByName, CloseAppWithNothingRunningAsksNobody) {
  auto closed = close_app("Chrome.EXE", {"chrome"});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, 0u);
  EXPECT_TRUE(fake_.calls().tools.empty());
}

// The result counts the processes that ended, not those asked. Here the ending stands in the rule
// ("Chrome.exe") and not in the name, the other way round from the test above.
TEST_F(CloseByName, CloseAppAsksWithSigtermAndCountsWhatEnded) {
  fake_.process_list = {{11, "chrome", {}, true}, {12, "chrome", {}, true}, {13, "chrome", {}, false},
                        {14, "bash", {}, true}, {15, "chrome", {}, true}};
  // The handler plays the effect of the signal: it replaces the process list during the call, so a
  // later look finds 11 and 12 gone.
  fake_.tool_handler = [this](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    // 11 and 12 quit when asked; 15 ignores the request.
    fake_.process_list = {{14, "bash", {}, true}, {15, "chrome", {}, true}};
    return platform::ToolOutput{};
  };
  auto closed = close_app("chrome", {"Chrome.exe"});
  ASSERT_TRUE(closed);
  // Three were asked (11, 12 and 15) and 15 is still listed, which leaves 3 - 1 = 2.
  EXPECT_EQ(*closed, 2u);
  auto tools = fake_.calls().tools;
  // One command carries all the pids, and no second one follows for 15, although it stays.
  ASSERT_EQ(tools.size(), 1u);
  // The live processes of that name, 13 being a zombie and 14 another program.
  EXPECT_EQ(tools[0], platform::quit_command(platform::kSystem, "chrome", {11, 12, 15}));
}

// A Windows machine made of fakes: the registry holds the application, os_ its processes and
// clock_ the waiting. Each Scoped guard is declared after the fake it installs, so it is destroyed
// before it.
class CloseById : public ::testing::Test {
 protected:
  CloseById() {
    env_ = Env::make(Platform::windows, temp_.root(), {});
    folder_ = temp_.folder("Programs/Editor");
    // The tool reports success but ends nothing by itself. A test that wants processes to end must
    // change os_.process_list, which the tests below do from clock_.on_sleep.
    os_.tool_handler = [this](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
      asked_.push_back(argv);
      return testing::tool_output("");
    };
  }
  // The subkey name is fixed, so kEditorId names the entry whatever location is given.
  void register_at(const std::string& location) {
    register_app(registry_, RegistryHive::current_user, kUserUninstall, "Editor",
                 {{"DisplayName", "Editor"}, {"InstallLocation", location}});
  }
  testing::TempFolder temp_;
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  platform::FakeOs os_;
  platform::ScopedOs use_os_{os_};
  platform::FakeClock clock_;
  platform::ScopedClock use_clock_{clock_};
  Env env_;
  fs::path folder_;
  std::vector<std::vector<std::string>> asked_;
};

// Pids 1 to 4 run inside the folder, at its top or in bin. Pid 5 runs in EditorPlus, whose path
// merely begins with the same letters, and pid 6 has the right name in another folder; neither may
// be asked.
TEST_F(CloseById, ClosesByPidOnlyTheProcessesInsideTheInstallFolder) {
  register_at(path_text(folder_));
  os_.process_list = {testing::process(1, "Editor.exe", folder_ / "Editor.exe"),
                      testing::process(2, "editor.EXE", folder_ / "bin/editor.EXE"),
                      testing::process(3, "Editor.Exe", folder_ / "Editor.Exe"),
                      testing::process(4, "helper.exe", folder_ / "helper.exe"),
                      testing::process(5, "Editor.exe", temp_ / "Programs/EditorPlus/Editor.exe"),
                      testing::process(6, "Editor.exe", temp_ / "Other/Editor.exe")};
  // The three editors end during the second sleep, so the code has to look at the process list
  // again after sleeping to notice it.
  clock_.on_sleep = [this](std::size_t sleeps) {
    if (sleeps == 2) {
      std::erase_if(os_.process_list, [](const platform::ProcessInfo& p) { return p.pid <= 3; });
    }
  };
  auto closed = close_app_by_id(env_, kEditorId);
  ASSERT_TRUE(closed.ok());
  // Four were asked and helper.exe is still running, so 3 are counted.
  EXPECT_EQ(*closed, 3u);
  // Processes are grouped by name without regard to letter case: Editor.exe, editor.EXE and
  // Editor.Exe share one command and helper.exe gets its own. There is no /F, so they are asked to
  // close and not forced.
  EXPECT_EQ(asked_, (std::vector<std::vector<std::string>>{
                        {"taskkill", "/PID", "1", "/PID", "2", "/PID", "3"},
                        {"taskkill", "/PID", "4"},
                    }));
  // The wait has a limit: after 20 sleeps in all the call returns with what has ended so far.
  EXPECT_EQ(clock_.sleeps().size(), 20u) << "helper.exe never ends";
}

// These locations give a successful 0 rather than an error. A drive root would otherwise take in
// every program on the drive.
TEST_F(CloseById, NothingToCloseGivesZeroAndAsksNothing) {
  struct Case {
    const char* why;
    std::string location;
  } cases[] = {{"a drive root", "C:\\"}, {"a bare drive", "C:"}, {"a folder that does not exist", "C:\\Nowhere\\App"}};
  for (const auto& c : cases) {
    (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor");
    register_at(c.location);
    // A process does run under the location, so the 0 comes from turning the folder down and not
    // from an empty process list.
    os_.process_list = {testing::process(1, "x.exe", fs::path(c.location + "\\x.exe"))};
    auto closed = close_app_by_id(env_, kEditorId);
    ASSERT_TRUE(closed.ok()) << c.why;
    EXPECT_EQ(*closed, 0u) << c.why;
  }
  (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor");
  // The counterpart: a usable folder, but no process at all.
  register_at(path_text(folder_));
  os_.process_list.clear();
  EXPECT_EQ(*close_app_by_id(env_, kEditorId), 0u);
  EXPECT_TRUE(asked_.empty());
  // With nobody to wait for, the call returns without a single sleep.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(CloseById, AFolderThatIsNoAppsOwnClosesNothing) {
  // An application registered with a system or user folder as its install folder: closing what
  // runs from there would close the shell (C:\Windows\explorer.exe) or every program.
  env_ = Env::make(Platform::windows, "C:\\Users\\ana",
                   {{"SystemRoot", "D:\\Win"}, {"ProgramFiles", "D:\\Apps"}, {"ProgramFiles(x86)", "D:\\Apps32"},
                    {"LOCALAPPDATA", "E:\\Local"}, {"APPDATA", "E:\\Roaming"}, {"ProgramData", "D:\\Data"}});
  // The cases cover the usual C: places as well as those the variables above name, such as
  // C:\Windows and D:\Win: setting a variable does not release the usual folder. Some differ in
  // letter case on purpose.
  struct Case {
    const char* why;
    std::string location;
  } cases[] = {
      {"the Windows folder", "C:\\Windows"},
      {"the Windows folder in other letters", "c:\\WINDOWS"},
      {"the Windows folder the system names", "D:\\Win"},
      {"Program Files", "C:\\Program Files"},
      {"Program Files (x86)", "C:\\Program Files (x86)"},
      {"the Program Files the system names", "D:\\Apps"},
      {"the Program Files (x86) the system names", "d:\\apps32"},
      {"the profile", "C:\\Users\\ana"},
      {"the folder of every profile", "C:\\Users"},
      {"AppData", "C:\\Users\\ana\\AppData"},
      {"AppData\\Local", "C:\\Users\\ana\\AppData\\Local"},
      {"AppData\\Roaming", "C:\\Users\\Ana\\AppData\\Roaming"},
      {"AppData\\LocalLow", "C:\\Users\\ana\\AppData\\LocalLow"},
      {"the local data folder the system names", "E:\\Local"},
      {"the roaming data folder the system names", "E:\\Roaming"},
      {"the user's own program folder", "C:\\Users\\ana\\AppData\\Local\\Programs"},
      {"the system's programs", "C:\\Windows\\System32"},
      {"the system's 32-bit programs", "D:\\Win\\SysWOW64"},
      {"the data of every program", "C:\\ProgramData"},
      {"the data of every program the system names", "D:\\Data"},
      {"another account's profile", "C:\\Users\\bob"},
      {"another account's profile elsewhere", "F:\\Profiles\\eve"},
  };
  // The profiles the system reports. F:\Profiles\eve lies outside C:\Users and in no variable, so
  // this list is what marks it as a profile.
  os_.homes = {"C:\\Users\\ana", "C:\\Users\\bob", "F:\\Profiles\\eve"};
  for (const auto& c : cases) {
    (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor");
    register_at(c.location);
    // The fake is told that the location is a directory. Without this the 0 could come from a
    // missing folder, as in the test above, and prove nothing.
    platform::FileInfo folder;
    folder.kind = platform::FileKind::directory;
    os_.file_infos[c.location] = folder;
    os_.process_list = {testing::process(1, "explorer.exe", fs::path(c.location + "\\explorer.exe")),
                        testing::process(2, "app.exe", fs::path(c.location + "\\Sub\\app.exe"))};
    auto closed = close_app_by_id(env_, kEditorId);
    ASSERT_TRUE(closed.ok()) << c.why;
    EXPECT_EQ(*closed, 0u) << c.why;
  }
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(clock_.sleeps().empty());

  // A folder of its own inside them is closed as before.
  std::uint32_t pid = 7;
  // The refusal holds for the listed folders themselves, not for what lies deeper.
  // C:\Users\bob-tools\Editor also shows that sharing the first letters with the profile
  // C:\Users\bob does not count.
  for (const std::string own : {"C:\\Program Files\\Editor", "C:\\Users\\ana\\AppData\\Local\\Programs\\Editor",
                                "C:\\Windows\\System32\\DriverStore\\Editor", "C:\\Users\\bob-tools\\Editor"}) {
    SCOPED_TRACE(own);
    asked_.clear();
    (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor");
    register_at(own);
    platform::FileInfo folder;
    folder.kind = platform::FileKind::directory;
    os_.file_infos[own] = folder;
    os_.process_list = {testing::process(pid, "Editor.exe", fs::path(own + "\\Editor.exe"))};
    // Everything ends at the first sleep, so the one process asked is counted.
    clock_.on_sleep = [this](std::size_t) { os_.process_list.clear(); };
    auto closed = close_app_by_id(env_, kEditorId);
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(*closed, 1u);
    EXPECT_EQ(asked_, (std::vector<std::vector<std::string>>{{"taskkill", "/PID", std::to_string(pid)}}));
    // A new pid each round (7, 8, 9, 10) keeps a command from an earlier round from passing for
    // this one.
    ++pid;
  }
}

// Nothing is registered here. An unknown id is an error with a message for the user, unlike a
// known application with nothing running, which gives 0.
TEST_F(CloseById, AnIdNoLongerListedFails) {
  auto closed = close_app_by_id(env_, "HKCU\\gone");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Esa app ya no está instalada.");
}

}  // namespace
}  // namespace norvel::apps
