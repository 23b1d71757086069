// The Windows inventory over the fake registry: the exact record of an application, and the
// listing rules (which entries are listed, duplicates, install folders, running detection).
#include "apps/inventory_windows.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "apps/inventory.h"
#include "json.h"
#include "portable.h"
#include "text.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using testing::kMachineUninstall;
using testing::kMachineUninstall32;
using testing::kUserUninstall;
using testing::register_app;

// Both data folders lie in the temporary folder, so the search for leftovers never reaches the
// real profile of the person running the tests.
class WindowsInventory : public ::testing::Test {
 protected:
  WindowsInventory() {
    env_ = Env::make(Platform::windows, temp_.root(),
                     {{"APPDATA", path_text(temp_ / "Roaming")}, {"LOCALAPPDATA", path_text(temp_ / "Local")}});
    temp_.folder("Roaming");
    temp_.folder("Local");
  }
  std::string at(const std::string& relative) const { return path_text(temp_ / relative); }

  testing::TempFolder temp_;
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  platform::FakeOs os_;
  platform::ScopedOs use_os_{os_};
  Env env_;
};

// The display name loses its version and "(64-bit)" for the search, giving "Photo Studio", and the
// install folder adds "PhotoStudio". Together they find three folders with 300 + 700 + 20 = 1020
// bytes. The one found through the install folder is reported as matched by name too.
TEST_F(WindowsInventory, AnEntryGivesTheWholeRecordWithNullsWritten) {
  temp_.file("Roaming/Photo Studio/settings.ini", 300);
  temp_.file("Local/Photo Studio/cache.bin", 700);
  temp_.file("Local/PhotoStudio/log.txt", 20);
  // The location is written in quotes with a trailing backslash, and the record must show it
  // without either. The size of 1048576 KiB becomes 1073741824 bytes. The uninstall command, in
  // contrast, keeps its quotes.
  register_app(registry_, RegistryHive::local_machine, kMachineUninstall, "{PS-1}",
               {{"DisplayName", "Photo Studio 12.0.3 (64-bit)"},
                {"InstallLocation", "\"" + at("Programs\\PhotoStudio") + "\\\""},
                {"UninstallString", "\"C:\\Program Files\\PhotoStudio\\uninst.exe\""}},
               {{"EstimatedSize", 1048576}});
  auto listed = windows::list(env_);
  ASSERT_EQ(listed.size(), 1u);
  const std::string expected =
      "{\"id\":\"HKLM\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{PS-1}\","
      "\"name\":\"Photo Studio 12.0.3 (64-bit)\",\"bundle_id\":null,\"version\":null,\"publisher\":null,"
      "\"path\":\"" + testing::json_escaped(at("Programs")) + "\\\\PhotoStudio\",\"bytes\":1073741824,\"is_running\":false,"
      "\"is_system\":false,\"removable\":true,\"leftovers\":["
      "{\"path\":\"" + testing::json_escaped(at("Roaming/Photo Studio")) + "\",\"kind\":\"application_data\",\"bytes\":300,\"matched_by\":\"name\"},"
      "{\"path\":\"" + testing::json_escaped(at("Local/Photo Studio")) + "\",\"kind\":\"local_data\",\"bytes\":700,\"matched_by\":\"name\"},"
      "{\"path\":\"" + testing::json_escaped(at("Local/PhotoStudio")) + "\",\"kind\":\"local_data\",\"bytes\":20,\"matched_by\":\"name\"}],"
      "\"leftovers_bytes\":1020,\"leftovers_searched\":true,"
      "\"uninstall_command\":\"\\\"C:\\\\Program Files\\\\PhotoStudio\\\\uninst.exe\\\"\",\"source\":\"registry\"}";
  EXPECT_EQ(json::compact(json::Value(listed[0])), expected);
}

// Only a numeric SystemComponent other than 0 hides an entry: the text "1" does not, and neither
// does the number 0. An entry with a ParentKeyName is an update of another program. A missing or
// empty name drops the entry, but a name of three blanks is not empty and stays.
TEST_F(WindowsInventory, SkipsSystemComponentsByNumberOnlyAndUpdates) {
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Hidden", {{"DisplayName", "Hidden"}},
               {{"SystemComponent", 1}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "TextFlag",
               {{"DisplayName", "Text Flag"}, {"SystemComponent", "1"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Zero", {{"DisplayName", "Zero Flag"}},
               {{"SystemComponent", 0}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Update",
               {{"DisplayName", "Update for X"}, {"ParentKeyName", "X"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "NoName", {{"Publisher", "Nobody"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "EmptyName", {{"DisplayName", ""}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Blank", {{"DisplayName", "   "}});
  std::vector<std::string> names;
  for (const auto& app : windows::list(env_)) names.push_back(app.name);
  EXPECT_EQ(names, (std::vector<std::string>{"   ", "Text Flag", "Zero Flag"}));
}

// Name and version together decide what a duplicate is. Editor 2.0 appears in both hives and only
// the user's is kept, while Editor 1.0 is a separate program. An empty version equals a missing
// one, so the two Viewer entries are one program and the first is kept.
TEST_F(WindowsInventory, HkcuWinsOverHklmForTheSameNameAndVersion) {
  register_app(registry_, RegistryHive::local_machine, kMachineUninstall, "Editor",
               {{"DisplayName", "Editor"}, {"DisplayVersion", "2.0"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Editor",
               {{"DisplayName", "Editor"}, {"DisplayVersion", "2.0"}});
  register_app(registry_, RegistryHive::local_machine, kMachineUninstall32, "Editor32",
               {{"DisplayName", "Editor"}, {"DisplayVersion", "1.0"}});
  register_app(registry_, RegistryHive::local_machine, kMachineUninstall32, "Empty",
               {{"DisplayName", "Viewer"}, {"DisplayVersion", ""}});
  register_app(registry_, RegistryHive::local_machine, kMachineUninstall32, "None", {{"DisplayName", "Viewer"}});
  std::vector<std::string> ids;
  for (const auto& app : windows::list(env_)) ids.push_back(app.id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "HKCU\\" + kUserUninstall + "\\Editor",
                     "HKLM\\" + kMachineUninstall32 + "\\Editor32",
                     "HKLM\\" + kMachineUninstall32 + "\\Empty",
                 }));
}

// The normal uninstall string wins when both are present. A quiet one alone is still shown as the
// command, but the program then does not count as removable.
TEST_F(WindowsInventory, OnlyAQuietUninstallStringIsTheCommandButNotRemovable) {
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Quiet",
               {{"DisplayName", "Quiet"}, {"QuietUninstallString", "quiet.exe /S"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Both",
               {{"DisplayName", "Both"}, {"QuietUninstallString", "q.exe"}, {"UninstallString", "u.exe"}});
  auto listed = windows::list(env_);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Both");
  EXPECT_EQ(listed[0].uninstall_command, "u.exe");
  EXPECT_TRUE(listed[0].removable);
  EXPECT_EQ(listed[1].uninstall_command, "quiet.exe /S");
  EXPECT_FALSE(listed[1].removable);
}

// Three cases of the location: a usual folder, which loses its trailing backslash; none at all,
// where the id takes the place of the path; and one made only of quotes and backslashes, which
// cleans to an empty path.
TEST_F(WindowsInventory, InstallFoldersAndTheirNames) {
  // "Tool 2.5" shortens to "Tool", which is also the name of the install folder. Without removing
  // repeats this folder would be offered, and counted, twice.
  temp_.folder("Roaming/Tool");
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "A",
               {{"DisplayName", "Tool 2.5"}, {"InstallLocation", "C:\\Apps\\Tool\\"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "B", {{"DisplayName", "NoFolder"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "C",
               {{"DisplayName", "Odd"}, {"InstallLocation", "\"\\\\\""}});
  auto listed = windows::list(env_);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, "C:\\Apps\\Tool");
  ASSERT_EQ(listed[0].leftovers.size(), 1u) << "\"Tool\" is searched once though the folder repeats it";
  EXPECT_EQ(listed[0].leftovers[0].path, at("Roaming/Tool"));
  EXPECT_EQ(listed[1].path, listed[1].id);
  EXPECT_EQ(listed[2].path, "");
  // An empty path must not be taken as a folder that contains the running programs.
  EXPECT_FALSE(listed[2].is_running);
}

// The comparison goes by whole folder names: C:\Apps\FooBar begins with the text C:\Apps\Foo but
// does not lie in it. A program deeper down, as in Editor\bin, does count.
TEST_F(WindowsInventory, RunningIsDecidedByTheInstallFolderNotByANamePrefix) {
  // The third process is dead and must not mark its program as running. The last one lies directly
  // in C:\, which is also the location of the Root entry, yet a whole drive as install folder must
  // not make that entry count as running.
  os_.process_list = {testing::process(10, "foo.exe", fs::path("C:\\Apps\\FooBar\\foo.exe")),
                      testing::process(11, "x.exe", fs::path("C:\\Apps\\Editor\\bin\\x.exe")),
                      testing::process(12, "d.exe", fs::path("C:\\Apps\\Dead\\d.exe"), false),
                      testing::process(13, "root.exe", fs::path("C:\\root.exe"))};
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Foo",
               {{"DisplayName", "Foo"}, {"InstallLocation", "C:\\Apps\\Foo"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Editor",
               {{"DisplayName", "Editor"}, {"InstallLocation", "C:\\Apps\\Editor"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Dead",
               {{"DisplayName", "Dead"}, {"InstallLocation", "C:\\Apps\\Dead"}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Root",
               {{"DisplayName", "Root"}, {"InstallLocation", "C:\\"}});
  // Keyed by name, so the check does not depend on the order of the listing.
  std::map<std::string, bool> running;
  for (const auto& app : windows::list(env_)) running[app.name] = app.is_running;
  EXPECT_EQ(running, (std::map<std::string, bool>{{"Dead", false}, {"Editor", true}, {"Foo", false}, {"Root", false}}));
}

// A vendor's data folder named after one of its programs that also holds the data of another
// listed program (by its name, its shortened name or its install folder's name, in any letter
// case) is not offered; with no such program listed it is.
TEST_F(WindowsInventory, AVendorFolderHoldingAnotherListedProgramsDataIsNotOffered) {
  struct Case {
    const char* why;
    const char* other_name;      // DisplayName of the other program, or "" for none listed
    const char* other_folder;    // its install folder's last name
    const char* held;            // the folder inside Roaming\Nube
    bool offered;
  };
  // In the second case only the shortened name can match, since the install folder is called "NF".
  // In the third only the install folder can, since the display name differs from the held folder.
  // The sixth holds a folder with the vendor program's own name, which is no sign of another
  // program.
  const Case cases[] = {
      {"by name", "Nube Fotos", "Nube Fotos", "Nube Fotos", false},
      {"by shortened name", "Nube Fotos 3.1.0 (64-bit)", "NF", "Nube Fotos", false},
      {"by install folder", "Fotos de la nube", "NubeFotos", "NubeFotos", false},
      {"letter case ignored", "Nube Fotos", "Nube Fotos", "NUBE FOTOS", false},
      {"not listed", "", "", "Nube Fotos", true},
      {"a folder of its own name", "Nube Fotos", "Nube Fotos", "Nube", true},
      {"an unrelated folder", "Nube Fotos", "Nube Fotos", "Perfiles", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new registry for each case replaces the fixture's while the loop body runs, so the entries
    // of one case cannot leak into the next.
    platform::FakeRegistry registry;
    platform::ScopedRegistry use_registry{registry};
    // The held folder of the case before must go, or it would still make the vendor folder look
    // shared.
    fs::remove_all(temp_ / "Roaming");
    temp_.file(std::string("Roaming/Nube/") + c.held + "/settings.ini", 50);
    temp_.file("Roaming/Nube/nube.ini", 10);
    // The install folder lies outside the data folders, so only the contents of Roaming\Nube
    // decide the result.
    register_app(registry, RegistryHive::local_machine, kMachineUninstall, "Nube",
                 {{"DisplayName", "Nube"}, {"InstallLocation", at("Programs\\Nube\\Nube")}});
    if (*c.other_name != '\0') {
      register_app(registry, RegistryHive::local_machine, kMachineUninstall, "NubeFotos",
                   {{"DisplayName", c.other_name}, {"InstallLocation", at("Programs\\Nube\\") + c.other_folder}});
    }
    std::vector<std::string> offered;
    std::uint64_t bytes = 0;
    for (const auto& app : windows::list(env_)) {
      // The other program is listed too and may have leftovers of its own. Only those of "Nube"
      // matter here.
      if (app.name != "Nube") continue;
      for (const auto& leftover : app.leftovers) offered.push_back(leftover.path);
      bytes = app.leftovers_bytes;
    }
    if (c.offered) {
      EXPECT_EQ(offered, std::vector<std::string>{at("Roaming/Nube")});
      // The whole folder is offered, so its size is the 50 bytes of the held file plus the 10 of
      // nube.ini.
      EXPECT_EQ(bytes, 60u);
    } else {
      // The message is built only when the check fails, and then the list has a first element.
      EXPECT_TRUE(offered.empty()) << offered.front();
      EXPECT_EQ(bytes, 0u);
    }
  }
}

// A program installed inside a data folder (as installers that update themselves do) is not its
// own leftover: neither the folder that is its install folder nor one that holds it is offered or
// counted; a written "%LOCALAPPDATA%" stands for the folder.
TEST_F(WindowsInventory, TheInstallFolderAndWhatHoldsItAreNoLeftovers) {
  struct Case {
    const char* why;
    const char* name;
    std::string location;
  };
  // The first three cases name the folder itself in different spellings: plain, in capitals with a
  // trailing backslash, and through the variable, which takes its value from the test environment.
  // In the last one the program lives one level deeper, so the matching data folder is the parent
  // of the install folder.
  const Case cases[] = {
      {"is the install folder", "nube-notas", at("Local/nube-notas")},
      {"in other letters", "nube-notas", at("Local/NUBE-NOTAS") + "\\"},
      {"written with the variable", "nube-notas", "%LOCALAPPDATA%\\nube-notas"},
      {"holds the install folder", "nube-notas", at("Local/nube-notas/app-1.2.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    platform::FakeRegistry registry;
    platform::ScopedRegistry use_registry{registry};
    // These 1000 bytes belong to the program. If the folder were offered they would show up in the
    // sum, and removing leftovers would delete the program's own files.
    temp_.file("Local/nube-notas/app-1.2.0/Nube Notas.exe", 1000);
    // The folder with the same name under Roaming has nothing to do with the install folder, so it
    // must still be offered.
    temp_.file("Roaming/nube-notas/settings.json", 30);
    register_app(registry, RegistryHive::current_user, kUserUninstall, "nube-notas",
                 {{"DisplayName", c.name}, {"InstallLocation", c.location}}, {{"EstimatedSize", 1}});
    auto listed = windows::list(env_);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].leftovers.size(), 1u);
    EXPECT_EQ(listed[0].leftovers[0].path, at("Roaming/nube-notas"));
    EXPECT_EQ(listed[0].leftovers_bytes, 30u);
    // The total is the registered size of 1 KiB, 1024 bytes, plus the 30 bytes of leftovers. The
    // executable's size on disk is not added.
    EXPECT_EQ(total_size(listed[0]), 1024u + 30u);
  }
}

// The drive, the root separator and each folder name count as one. "C:\Tools" therefore gives 3,
// and "C:" without a separator gives 1. A path with forward slashes has no drive, so "/usr/bin" is
// the root plus two names.
TEST(WindowsComponents, CountsTheDriveAndTheRoot) {
  EXPECT_EQ(windows::component_count("C:\\"), 2u);
  EXPECT_EQ(windows::component_count("C:"), 1u);
  EXPECT_EQ(windows::component_count("C:\\Tools"), 3u);
  EXPECT_EQ(windows::component_count("Tools"), 1u);
  EXPECT_EQ(windows::component_count("/usr/bin"), 3u);
  // The surrounding quotes go first, then the backslashes at the end, here two of them.
  EXPECT_EQ(windows::clean_install_location("\"C:\\A\\\\\""), "C:\\A");
}

}  // namespace
}  // namespace norvel::apps
