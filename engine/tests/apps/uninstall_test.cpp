// Removing applications: the engine's own check and removal, the registered-uninstaller flow with
// a fake launcher and clock (every outcome), and starting an uninstaller through the system shell.
#include "apps/uninstall.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "apps/inventory.h"
#include "fake_home.h"
#include "json.h"
#include "platform/clock.h"
#include "portable.h"
#include "text.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using testing::kUserUninstall;
using testing::register_app;

// Hive, key path and subkey name joined by backslashes. It must stay in step with register_editor,
// which writes this key, and remove_editor, which deletes it.
const std::string kEditorId = "HKCU\\" + kUserUninstall + "\\Editor";

// A launcher over the fake platform: the fake's start handler answers it.
Result<void> launch(const std::string& line) {
  // Only an error of kind cancelled becomes the word "cancelled", which uninstall_app passes on as
  // its own reason; the exit code of a program that did start is dropped. The whole line goes out
  // as the program, with empty parameters.
  auto ran = platform::os().shell_execute_and_wait("open", line, "");
  if (!ran) return make_error(ran.error().kind == platform::ErrorKind::cancelled ? "cancelled" : ran.error().message);
  return success();
}

// Puts a registry, a system and a clock in memory under uninstall_app, with real folders in a
// temporary root for what gets moved. Each Scoped member is declared after the fake it refers to,
// so it is built later and destroyed earlier than that fake; keep that order.
class RegistryUninstall : public ::testing::Test {
 protected:
  RegistryUninstall() {
    // Both app-data variables point into the temporary folder, so the leftovers found for Editor
    // are the two created below: 40 bytes in Roaming and 60 in Local.
    env_ = Env::make(Platform::windows, temp_.root(),
                     {{"APPDATA", path_text(temp_ / "Roaming")}, {"LOCALAPPDATA", path_text(temp_ / "Local")}});
    temp_.file("Roaming/Editor/config.ini", 40);
    temp_.file("Local/Editor/cache.bin", 60);
    os_.trash_folder = temp_ / "bin";
    fs::create_directories(os_.trash_folder);
    // Records each start, then gives answer_ if it is set and exit code 0 otherwise. A test that
    // installs its own handler replaces this one, and started_ then stays empty whatever is
    // started.
    os_.start_handler = [this](const std::string&, const std::vector<std::string>& argv) -> platform::OsResult<int> {
      started_.push_back(argv);
      if (answer_) return *answer_;
      return 0;
    };
  }
  // Programs/Editor is named as the install folder but not created, so there is nothing on the
  // disk to measure. Freed bytes then come from EstimatedSize, which counts units of 1024 bytes: 2
  // gives 2048.
  void register_editor(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> texts{{"DisplayName", "Editor"},
                                             {"InstallLocation", path_text(temp_ / "Programs/Editor")},
                                             {"UninstallString", "C:\\Editor\\uninstall.exe /S"}};
    // Assignment lets a case override a default: {"UninstallString", ""} blanks the command, where
    // insert would keep the old one.
    for (auto& [k, v] : extra) texts[k] = v;
    register_app(registry_, RegistryHive::current_user, kUserUninstall, "Editor", texts, {{"EstimatedSize", 2}});
  }
  void remove_editor() { (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor"); }
  std::string roaming() const { return path_text(temp_ / "Roaming/Editor"); }
  std::string local() const { return path_text(temp_ / "Local/Editor"); }

  testing::TempFolder temp_;
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  platform::FakeOs os_;
  platform::ScopedOs use_os_{os_};
  platform::FakeClock clock_;
  platform::ScopedClock use_clock_{clock_};
  Env env_;
  std::vector<std::vector<std::string>> started_;
  // Empty means that the start succeeds.
  std::optional<platform::OsError> answer_;
};

// Three paths are chosen, but only Local/Editor is one of the app's leftovers. The parent folder
// Roaming and /etc/passwd are passed over without a failure entry, and Roaming/Editor stays
// because choosing its parent does not choose it.
TEST_F(RegistryUninstall, RemovedAfterAFewPollsMovesTheChosenListedLeftoversOnly) {
  register_editor();
  // The key vanishes during the third pause, so the lookups at 0, 2 and 4 seconds still find the
  // app and the one at 6 seconds does not. That gives exactly three sleeps of 2 seconds.
  clock_.on_sleep = [this](std::size_t sleeps) {
    if (sleeps == 3) remove_editor();
  };
  UninstallReport report = uninstall_app(env_, {kEditorId, {local(), path_text(temp_ / "Roaming"), "/etc/passwd"}}, launch);
  // substr(1) drops the opening quote of the encoded id because the literal before it already has
  // one; the closing quote is kept. The 2048 freed bytes are the recorded size, the 60 moved bytes
  // are cache.bin.
  const std::string expected = "{\"app\":\"" + json::compact(json::Value(kEditorId)).substr(1) +
                               ",\"status\":\"removed\",\"reason\":null,\"command\":\"C:\\\\Editor\\\\uninstall.exe /S\","
                               "\"removed\":[\"" + testing::json_escaped(local()) + "\"],\"failures\":[],\"freed_bytes\":2048,"
                               "\"moved_bytes\":60}";
  EXPECT_EQ(json::compact(json::Value(report)), expected);
  EXPECT_FALSE(fs::exists(temp_ / "Local/Editor"));
  EXPECT_TRUE(fs::exists(temp_ / "Roaming/Editor")) << "not chosen";
  EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{"open", "C:\\Editor\\uninstall.exe /S", ""}}));
  EXPECT_EQ(clock_.sleeps(), (std::vector<platform::Clock::Duration>(3, std::chrono::seconds(2))));
}

TEST_F(RegistryUninstall, GoneAtOnceAfterTheUninstallerWaitsNoPoll) {
  register_editor();
  // The key is deleted before the handler returns, so the first lookup after the launch already
  // misses the app and no pause is needed.
  os_.start_handler = [this](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    remove_editor();
    return 0;
  };
  UninstallReport report = uninstall_app(env_, {kEditorId, {}}, launch);
  EXPECT_EQ(report.status, UninstallStatus::removed);
  // Freed bytes belong to the uninstaller's work and are counted even when no leftover is chosen;
  // moved bytes count the leftovers alone.
  EXPECT_EQ(report.freed_bytes, 2048u);
  EXPECT_EQ(report.moved_bytes, 0u);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(clock_.sleeps().empty());
}

// The launch succeeds but the key never goes away. A launcher's success is therefore no proof of
// removal: the chosen leftover stays, and the caller gets the command back to try again.
TEST_F(RegistryUninstall, StillInstalledAfterTheWaitTouchesNothing) {
  register_editor();
  UninstallReport report = uninstall_app(env_, {kEditorId, {local()}}, launch);
  EXPECT_EQ(report.status, UninstallStatus::use_system_uninstaller);
  EXPECT_EQ(report.reason, "still_installed");
  EXPECT_EQ(report.command, "C:\\Editor\\uninstall.exe /S");
  EXPECT_TRUE(report.removed.empty());
  EXPECT_EQ(report.freed_bytes, 0u);
  EXPECT_EQ(report.moved_bytes, 0u);
  EXPECT_TRUE(fs::exists(temp_ / "Local/Editor"));
  // Lookups at 0, 2, ..., 46 s: the first that ends after the 45 s deadline is the last.
  EXPECT_EQ(clock_.sleeps().size(), 23u);
}

// Each refusal comes before the launch. The second case is both running and without a command and
// reports "running", so that check wins. A quiet command alone does not make an app removable, yet
// it is still reported as the command.
TEST_F(RegistryUninstall, RefusalsStartNothing) {
  struct Case {
    const char* why;
    std::map<std::string, std::string> values;
    bool running;
    const char* reason;
    // nullopt expects a report with no command at all, which is different from an empty string.
    std::optional<std::string> command;
  } cases[] = {
      {"running, with a command", {}, true, "running", "C:\\Editor\\uninstall.exe /S"},
      {"running, without a command", {{"UninstallString", ""}}, true, "running", std::nullopt},
      {"no command", {{"UninstallString", ""}}, false, "no_uninstaller", std::nullopt},
      {"only a quiet command: not removable", {{"UninstallString", ""}, {"QuietUninstallString", "q.exe /silent"}},
       false, "not_removable", "q.exe /silent"},
  };
  for (const auto& c : cases) {
    (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\Editor");
    // The key was deleted just before, so a value from an earlier case, such as
    // QuietUninstallString, cannot carry over.
    register_editor(c.values);
    os_.process_list.clear();
    // The program's path lies under the InstallLocation that register_editor wrote, which ties the
    // process to the app. The list is cleared for each case because os_ lives for the whole test.
    if (c.running) os_.process_list = {testing::process(7, "editor.exe", temp_ / "Programs/Editor/editor.exe")};
    UninstallReport report = uninstall_app(env_, {kEditorId, {local()}}, launch);
    EXPECT_EQ(report.status, UninstallStatus::refused) << c.why;
    EXPECT_EQ(report.reason, c.reason) << c.why;
    EXPECT_EQ(report.command, c.command) << c.why;
    // started_ is not reset between cases, so a single start fails this check from that case
    // onwards.
    EXPECT_TRUE(started_.empty()) << c.why;
    EXPECT_TRUE(fs::exists(temp_ / "Local/Editor")) << c.why;
  }
}

// A launcher error ends the flow at once: "cancelled" is kept as the reason, and any other text is
// replaced by "uninstaller_failed". Neither outcome polls the registry, so the sleep list is still
// empty after both runs.
TEST_F(RegistryUninstall, TheLaunchersRefusalsAreReported) {
  register_editor();
  answer_ = platform::fake_error(platform::ErrorKind::cancelled, "The operation was canceled by the user", 1223);
  UninstallReport declined = uninstall_app(env_, {kEditorId, {}}, launch);
  EXPECT_EQ(declined.status, UninstallStatus::refused);
  EXPECT_EQ(declined.reason, "cancelled");
  EXPECT_EQ(declined.command, "C:\\Editor\\uninstall.exe /S");
  answer_ = platform::fake_error(platform::ErrorKind::not_found, "The system cannot find the file specified", 2);
  UninstallReport failed = uninstall_app(env_, {kEditorId, {}}, launch);
  EXPECT_EQ(failed.reason, "uninstaller_failed");
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(app_by_id(env_, kEditorId)) << "the app stays listed";
}

// Nothing is registered here. The report still echoes the requested id, and its command is null
// because there is no entry to read one from.
TEST_F(RegistryUninstall, AnIdNoLongerListedIsTheEnginesNotFound) {
  UninstallReport report = uninstall_app(env_, {"HKCU\\gone", {}}, launch);
  EXPECT_EQ(json::compact(json::Value(report)),
            "{\"app\":\"HKCU\\\\gone\",\"status\":\"refused\",\"reason\":\"not_found\",\"command\":null,"
            "\"removed\":[],\"failures\":[],\"freed_bytes\":0,\"moved_bytes\":0}");
  EXPECT_TRUE(started_.empty());
}

// uninstall takes no launcher, so for a registry app it can only hand back the command. The chosen
// leftover is a valid one and stays all the same, since the app has not been removed yet.
TEST_F(RegistryUninstall, TheEngineCheckHandsARegistryAppToItsUninstaller) {
  register_editor();
  EventSink ignore = [](Event) {};
  UninstallReport report = uninstall(env_, {kEditorId, {local()}}, ignore);
  EXPECT_EQ(report.status, UninstallStatus::use_system_uninstaller);
  EXPECT_EQ(report.command, "C:\\Editor\\uninstall.exe /S");
  EXPECT_TRUE(fs::exists(temp_ / "Local/Editor"));
}

// What the uninstaller freed is what left the install folder while it ran, not the size the
// installer recorded; what it left behind there stays and counts nowhere.
TEST_F(RegistryUninstall, FreedBytesAreWhatLeftTheInstallFolder) {
  // The install folder holds 1000 + 200 + 30 = 1230 bytes before the launch and 30 after it, so
  // 1200 were freed. The recorded 1699 units would give 1739776, which makes it plain which source
  // was used.
  temp_.file("Local/nube-notas/app-1.2.0/Nube Notas.exe", 1000);
  temp_.file("Local/nube-notas/app-1.2.0/resources.pak", 200);
  temp_.file("Local/nube-notas/settings.json", 30);
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "nube-notas",
               {{"DisplayName", "Nube Notas"}, {"InstallLocation", path_text(temp_ / "Local/nube-notas")},
                {"UninstallString", "C:\\nube-notas\\Update.exe --uninstall"}},
               {{"EstimatedSize", 1699}});
  os_.start_handler = [this](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    fs::remove_all(temp_ / "Local/nube-notas/app-1.2.0");
    (void)registry_.delete_key(RegistryHive::current_user, kUserUninstall + "\\nube-notas");
    return 0;
  };
  const std::string id = "HKCU\\" + kUserUninstall + "\\nube-notas";
  // The install folder is chosen as a leftover on purpose: it is not on the app's list, so
  // settings.json must survive and moved bytes must stay 0.
  UninstallReport report = uninstall_app(env_, {id, {path_text(temp_ / "Local/nube-notas")}}, launch);
  EXPECT_EQ(report.status, UninstallStatus::removed);
  EXPECT_EQ(report.freed_bytes, 1200u);
  EXPECT_EQ(report.moved_bytes, 0u);
  EXPECT_TRUE(report.removed.empty()) << "the install folder was never offered";
  EXPECT_TRUE(fs::exists(temp_ / "Local/nube-notas/settings.json"));
}

// A chosen leftover is measured as it goes: the uninstaller may have taken part of it.
TEST_F(RegistryUninstall, MovedBytesAreMeasuredWhenTheLeftoverGoes) {
  register_editor();
  // Local/Editor holds 560 bytes when the request is made. The handler deletes these 500 while it
  // runs, so a size taken before the launch would report 560 instead of 60.
  temp_.file("Local/Editor/extra.bin", 500);
  os_.start_handler = [this](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    fs::remove(temp_ / "Local/Editor/extra.bin");
    remove_editor();
    return 0;
  };
  UninstallReport report = uninstall_app(env_, {kEditorId, {local()}}, launch);
  EXPECT_EQ(report.status, UninstallStatus::removed);
  EXPECT_EQ(report.removed, std::vector<std::string>{local()});
  EXPECT_EQ(report.moved_bytes, 60u);
  EXPECT_EQ(report.freed_bytes, 2048u) << "no install folder on the disk: the recorded size";
}

// A Linux home with two apps called Paint: a Flatpak known from tool output, and an AppImage with
// a desktop entry, whose leftovers are 11 bytes of config and 22 of state. The uninstall under
// test moves things to the trash itself and starts no uninstaller.
class EngineUninstall : public ::testing::Test {
 protected:
  EngineUninstall() {
    home_ = temp_.folder("home");
    env_ = Env::make(Platform::linux, home_, {});
    os_.trash_folder = temp_ / "bin";
    fs::create_directories(os_.trash_folder);
    // Any flatpak call gets the same tab-separated row, whose first field is the id that the
    // Flatpak test asks for. Every other tool counts as not installed.
    os_.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
      if (argv[0] == "flatpak") return testing::tool_output("org.example.Paint\tPaint\t1.0\t1 MB\n");
      return testing::missing_program();
    };
    appimage_ = temp_.file("home/Apps/Paint.AppImage", 500);
    entry_ = home_ / ".local/share/applications/paint.desktop";
    // The Exec line is the only link between the entry and the AppImage, so the path must match
    // the created file exactly.
    testing::write_text(entry_, "[Desktop Entry]\nType=Application\nName=Paint\nExec=" + path_text(appimage_) + "\n");
    temp_.file("home/.config/paint/a", 11);
    temp_.file("home/.local/state/paint/b", 22);
  }
  // Events are kept as text in the order they arrive, and they add up over several calls within
  // one test.
  UninstallReport run(UninstallRequest request) {
    EventSink sink = [this](Event event) { events_.push_back(event_text(event)); };
    return uninstall(env_, request, sink);
  }
  std::string config() const { return path_text(home_ / ".config/paint"); }
  std::string state() const { return path_text(home_ / ".local/state/paint"); }

  testing::TempFolder temp_;
  platform::FakeOs os_;
  platform::ScopedOs use_{os_};
  fs::path home_, appimage_, entry_;
  Env env_;
  std::vector<std::string> events_;
};

#ifndef _WIN32  // the Linux inventory: a desktop entry whose Exec line names the AppImage by its Linux path
// The AppImage goes first, then its entry, then the leftovers; state() is chosen twice but moved
// once. The 522 moved bytes are 500 + 22: the entry's own size is not counted. Freed bytes stay 0
// because no uninstaller ran.
TEST_F(EngineUninstall, ADesktopEntryWithAnAppImageGoesWithItsChosenLeftovers) {
  UninstallReport report = run({path_text(entry_), {state(), state()}});
  const std::string expected = "{\"app\":\"" + path_text(entry_) + "\",\"status\":\"removed\",\"reason\":null,"
                               "\"command\":null,\"removed\":[\"" + path_text(appimage_) + "\",\"" + path_text(entry_) +
                               "\",\"" + state() + "\"],\"failures\":[],\"freed_bytes\":0,\"moved_bytes\":522}";
  EXPECT_EQ(json::compact(json::Value(report)), expected);
  EXPECT_FALSE(fs::exists(appimage_));
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_TRUE(fs::exists(home_ / ".config/paint"));
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0], "{\"event\":\"item_removed\",\"rule_id\":\"apps\",\"path\":\"" + path_text(appimage_) +
                            "\",\"bytes\":500}");
}

TEST_F(EngineUninstall, RefusalsInTheirOrder) {
  EXPECT_EQ(run({"/nowhere.desktop", {}}).reason, "not_found");
  // One path that is not a listed leftover refuses the whole request before anything moves.
  // uninstall_app differs: it skips such paths and carries on.
  UninstallReport case_differs = run({path_text(entry_), {ascii_lower(config()) + "X"}});
  EXPECT_EQ(case_differs.reason, "leftover_not_allowed");
  EXPECT_TRUE(fs::exists(appimage_)) << "nothing moved";
  // Here the process runs the AppImage itself, so its path alone marks the app as running, without
  // any install folder.
  os_.process_list = {testing::process(9, "Paint.AppImage", appimage_)};
  EXPECT_EQ(json::compact(json::Value(run({path_text(entry_), {}}))),
            "{\"app\":\"" + path_text(entry_) + "\",\"status\":\"refused\",\"reason\":\"running\",\"command\":null,"
            "\"removed\":[],\"failures\":[],\"freed_bytes\":0,\"moved_bytes\":0}");
  EXPECT_TRUE(fs::exists(appimage_));
}
#endif

// The command is returned as text for the caller and nothing is removed here. The test needs no
// desktop entry, so it also runs on Windows.
TEST_F(EngineUninstall, FlatpaksGoToThePackageManager) {
  UninstallReport report = run({"org.example.Paint", {}});
  EXPECT_EQ(report.status, UninstallStatus::use_package_manager);
  EXPECT_EQ(report.command, "flatpak uninstall org.example.Paint");
}

#ifndef _WIN32  // the Linux inventory, as above
// The fake trash refuses by exact path. The AppImage's 500 bytes are left out of the total, while
// the entry and the config folder still go, which leaves 11. The status remains "removed", so a
// caller has to read failures to learn that something stayed behind.
TEST_F(EngineUninstall, AFailedMoveIsReportedAndTheRestStillGoes) {
  os_.trash_errors[path_text(appimage_)] = platform::fake_error(platform::ErrorKind::other, "The Trash refused", 5);
  UninstallReport report = run({path_text(entry_), {config()}});
  EXPECT_EQ(report.status, UninstallStatus::removed);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].error, "The Trash refused (os error 5)");
  EXPECT_EQ(report.removed, (std::vector<std::string>{path_text(entry_), config()}));
  EXPECT_EQ(report.freed_bytes, 0u);
  EXPECT_EQ(report.moved_bytes, 11u);
}
#endif

// The AppInfo is built by hand so that the path is both listed and chosen although it now counts
// as a link. That leaves the link check as the one thing that can hold it back, and it does so
// silently.
TEST_F(EngineUninstall, ALeftoverThatBecameALinkIsNeitherMovedNorReported) {
  AppInfo app;
  app.leftovers = {Leftover{config(), "config", 11, "app_id"}};
  os_.links.insert(config());
  UninstallReport report;
  EventSink ignore = [](Event) {};
  remove_leftovers(env_, app, {config()}, report, ignore);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(fs::exists(home_ / ".config/paint"));
}

// Tests run_uninstaller, the launcher that goes through the system shell, in place of the simple
// launch function used above.
class UninstallerTest : public testing::FakeHome {};

// An msiexec /I, which would install or repair, is turned into /X, whether the product code is
// attached or follows a blank; other switches stay. Surrounding quotes are dropped, and an
// unquoted path is cut after ".exe" in any letter case, so blanks inside folder names survive.
TEST_F(UninstallerTest, StartsTheSplitCommandThroughTheShellAndWaits) {
  struct Case {
    const char* line;
    // The verb, the program and its parameters; the last is an empty string when the line has
    // none.
    std::vector<std::string> request;
  } cases[] = {
      {"MsiExec.exe /I{1B2C3D4E-0000-1111-2222-333344445555}",
       {"open", "MsiExec.exe", "/X{1B2C3D4E-0000-1111-2222-333344445555}"}},
      {"msiexec /i {GUID} /qn", {"open", "msiexec", "/X {GUID} /qn"}},
      {"\"C:\\Program Files\\Foo\\uninst.exe\" /S", {"open", "C:\\Program Files\\Foo\\uninst.exe", "/S"}},
      {"C:\\Program Files\\Foo\\Uninstall.EXE --mode=full", {"open", "C:\\Program Files\\Foo\\Uninstall.EXE", "--mode=full"}},
      {"notepad", {"open", "notepad", ""}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run_uninstaller(c.line).ok()) << c.line;
    EXPECT_EQ(fake_.calls().shell.back(), c.request) << c.line;
  }
}

TEST_F(UninstallerTest, AnUnquotedPathWithBlanksAndNoExeIsRefused) {
  auto ran = run_uninstaller("C:\\Program Files\\Foo\\uninstall --all");
  ASSERT_FALSE(ran.ok());
  // The refusal must not read as "cancelled", or uninstall_app would report that the user had
  // declined.
  EXPECT_NE(ran.error(), "cancelled");
  EXPECT_TRUE(fake_.calls().shell.empty()) << "never split at its first blank and started";
  // The same shape is started when the text before the blank is a program that exists.
  const auto program = home_ / "remove";
  { std::ofstream(program) << "x"; }
  ASSERT_TRUE(run_uninstaller(program.string() + " --all").ok());
  EXPECT_EQ(fake_.calls().shell.back(), (std::vector<std::string>{"open", program.string(), "--all"}));
}

// The word "cancelled" depends on the error's kind and replaces the system's text. Other kinds
// keep that text and gain the code, as in "(os error 2)".
TEST_F(UninstallerTest, ADeclinedPromptIsCancelledAndOtherFailuresCarryTheSystemText) {
  fake_.start_handler = [](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    return platform::fake_error(platform::ErrorKind::cancelled, "The operation was canceled by the user", 1223);
  };
  auto declined = run_uninstaller("u.exe");
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error(), "cancelled");
  fake_.start_handler = [](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    return platform::fake_error(platform::ErrorKind::not_found, "The system cannot find the file specified", 2);
  };
  auto failed = run_uninstaller("u.exe");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The system cannot find the file specified (os error 2)");
}

}  // namespace
}  // namespace norvel::apps
