// The Linux desktop-entry inventory: the Exec program, and the listing of a
// temporary data folder with system folders of the test's own.
#include "apps/inventory_linux.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "json.h"
#include "text.h"

namespace norvel::apps::linux {
namespace {

namespace fs = std::filesystem;
using testing::tool_output;
using testing::write_text;

// The program is the first word left after a leading env, its assignments and its options are
// skipped: "env GDK_BACKEND=x11 -i /opt/app/run %U" gives /opt/app/run, and "env A=1 -x" leaves
// nothing. Field codes such as %f are never the program.
TEST(ExecProgram, WordsQuotesFieldCodesAndEnv) {
  struct Case {
    const char* exec;
    std::optional<std::string> program;
  } cases[] = {
      {"/usr/bin/editor %F", "/usr/bin/editor"},
      {"env GDK_BACKEND=x11 -i /opt/app/run %U", "/opt/app/run"},
      {"/usr/bin/env A=1 B=2 tool --flag", "tool"},
      {"\"/home/u/My Apps/app.AppImage\" %u", "/home/u/My Apps/app.AppImage"},
      {"\"/a/b\\\"c\" x", "/a/b\"c"},
      {"%f %U", std::nullopt},
      {"env A=1 -x", std::nullopt},
      {"", std::nullopt},
      {"   \t", std::nullopt},
      {"editor\xE2\x80\x83--new", "editor"},
      {"a\\ b", "a\\"},
      {"\"unterminated \\", "unterminated "},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_program(c.exec), c.program) << c.exec;
}

class LinuxListing : public ::testing::Test {
 protected:
  // PATH names one folder outside the home and one inside it, so that tests can tell which side a
  // bare program name was found on.
  LinuxListing() {
    home_ = temp_.folder("home");
    system_ = temp_.folder("system/applications");
    local_ = temp_.folder("local/applications");
    env_ = Env::make(Platform::linux, home_, {{"PATH", path_text(temp_ / "bin") + ":" + path_text(home_ / "bin")}});
    folders_ = {home_ / ".local/share/applications", {system_, local_}};
    fs::create_directories(folders_.user);
    // Stands in for the package tools and records each call, so a test can check both the results
    // and how many queries were made. Other programs are answered as not installed.
    os_.tool_handler = [this](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
      tools_.push_back(argv);
      // Paths start at index 2, after the program name and -S. Only viewer.desktop belongs to a
      // package; its answer has the form "viewer:amd64: path", so the listing must cut off the
      // architecture to get the package name. With no match the exit code is 1, as the real tool
      // gives for unknown files.
      if (argv[0] == "dpkg-query" && argv[1] == "-S") {
        std::string out;
        for (std::size_t i = 2; i < argv.size(); ++i) {
          if (argv[i].ends_with("/viewer.desktop")) out += "viewer:amd64: " + argv[i] + "\n";
        }
        return tool_output(out, out.empty() ? 1 : 0);
      }
      // The second query gives name, version and installed size, separated by tabs. The size is in
      // KiB.
      if (argv[0] == "dpkg-query") return tool_output("viewer\t3.1-2\t2048\n");
      if (argv[0] == "flatpak") return tool_output("");
      return testing::missing_program();
    };
  }
  // The group header is added here, so a body holds only the keys under it.
  void entry(const fs::path& folder, const std::string& file, const std::string& body) {
    write_text(folder / file, "[Desktop Entry]\n" + body);
  }
  // The pointer points into the given vector, so the caller must keep the listing in a variable
  // for as long as the result is used.
  const AppInfo* find(const std::vector<AppInfo>& apps, const std::string& name) {
    for (const auto& app : apps) {
      if (app.name == name) return &app;
    }
    return nullptr;
  }

  // The order of these members matters: the temporary folder exists before the paths made from it,
  // and the fake system is built before the scope that installs it and destroyed after that scope.
  testing::TempFolder temp_;
  platform::FakeOs os_;
  platform::ScopedOs use_{os_};
  fs::path home_, system_, local_;
  Env env_;
  EntryFolders folders_;
  std::vector<std::vector<std::string>> tools_;
};

// Leftovers are searched under two names: the entry's file name without its suffix, "notes", which
// is reported as app_id, and the AppImage's file name without its suffix, "Notes-1.2", which is
// reported as name. Their sizes add up to 30 + 70 = 100 and stay apart from the 4000 bytes of the
// AppImage itself.
TEST_F(LinuxListing, AnAppImageEntryIsTheAppImageWithItsSizeAndLeftovers) {
  const fs::path appimage = temp_.file("home/Apps/Notes-1.2.AppImage", 4000);
  ::chmod(appimage.c_str(), 0755);
  temp_.file("home/.config/notes/settings.json", 30);
  temp_.file("home/.cache/Notes-1.2/blob", 70);
  // The path is quoted and followed by a field code, so the AppImage is found only if the Exec
  // line is split into words properly.
  entry(folders_.user, "notes.desktop", "Type=Application\nName=Notes\nExec=\"" + path_text(appimage) + "\" %U\n");
  auto apps = list_in(env_, folders_);
  ASSERT_EQ(apps.size(), 1u);
  // The id of a desktop entry is the full path of its file.
  const std::string entry_path = path_text(folders_.user / "notes.desktop");
  const std::string expected =
      "{\"id\":\"" + entry_path + "\",\"name\":\"Notes\",\"bundle_id\":\"notes\",\"version\":null,\"publisher\":null,"
      "\"path\":\"" + path_text(appimage) + "\",\"bytes\":4000,\"is_running\":false,\"is_system\":false,"
      "\"removable\":true,\"leftovers\":["
      "{\"path\":\"" + path_text(home_ / ".config/notes") + "\",\"kind\":\"config\",\"bytes\":30,\"matched_by\":\"app_id\"},"
      "{\"path\":\"" + path_text(home_ / ".cache/Notes-1.2") + "\",\"kind\":\"caches\",\"bytes\":70,\"matched_by\":\"name\"}],"
      "\"leftovers_bytes\":100,\"leftovers_searched\":true,\"uninstall_command\":null,\"source\":\"desktop\"}";
  EXPECT_EQ(json::compact(json::Value(apps[0])), expected);
}

TEST_F(LinuxListing, AVariableNamingOtherUsersHomesIsNoPlaceForLeftovers) {
  // XDG_CONFIG_HOME pointing at the folder of every account's home: an app named like one of them
  // would otherwise offer that user's whole home as its leftover.
  const fs::path homes = temp_.folder("homes");
  temp_.file("homes/bob/thesis.odt", 500);
  temp_.file("home/.config/bob/settings.ini", 20);
  // The fake system reports both homes, which is how the listing can tell that the configured
  // folder holds other users' homes.
  os_.homes = {homes / "bob", home_};
  // This replaces the environment of the fixture, so PATH is unset as well in this test.
  env_ = Env::make(Platform::linux, home_, {{"XDG_CONFIG_HOME", path_text(homes)}});
  const fs::path appimage = temp_.file("home/Apps/bob.AppImage", 10);
  ::chmod(appimage.c_str(), 0755);
  entry(folders_.user, "bob.desktop", "Type=Application\nName=bob\nExec=" + path_text(appimage) + "\n");
  auto apps = list_in(env_, folders_);
  ASSERT_EQ(apps.size(), 1u);
  // The one leftover lies under the home's own .config, with 20 bytes. Bob's 500 bytes in the
  // other home must appear neither in the list nor in the sum.
  ASSERT_EQ(apps[0].leftovers.size(), 1u);
  EXPECT_EQ(apps[0].leftovers[0].path, path_text(home_ / ".config/bob"));
  EXPECT_EQ(apps[0].leftovers_bytes, 20u);
}

// For an ordinary program the entry file is what the listing names and what would be removed, so
// the path equals the id and the size is 0. Where the program lies decides only whether the entry
// is removable.
TEST_F(LinuxListing, ThePathIsNeverTheProgramOfTheExecLine) {
  const fs::path program = temp_.file("bin/tool", 10);
  ::chmod(program.c_str(), 0755);
  entry(folders_.user, "tool.desktop", "Type=Application\nName=Tool\nExec=" + path_text(program) + " --x\n");
  entry(folders_.user, "named.desktop", "Type=Application\nName=Named\nExec=tool\n");
  entry(folders_.user, "gone.desktop", "Type=Application\nName=Gone\nExec=/nowhere/at/all/gone\n");
  entry(folders_.user, "mine.desktop", "Type=Application\nName=Mine\nExec=mine\n");
  // The home's bin folder is the second one on the fixture's PATH, so the bare name "mine" is
  // found there.
  temp_.file("home/bin/mine", 5);
  auto apps = list_in(env_, folders_);
  ASSERT_EQ(apps.size(), 4u);
  for (const auto& app : apps) {
    EXPECT_EQ(app.path, app.id) << app.name << ": the entry file, never " << path_text(program);
    EXPECT_EQ(app.bytes, 0u);
  }
  EXPECT_FALSE(find(apps, "Tool")->removable) << "a program outside the home folder is not the user's";
  EXPECT_FALSE(find(apps, "Named")->removable) << "found through PATH outside the home folder";
  EXPECT_TRUE(find(apps, "Gone")->removable) << "a program that exists nowhere";
  EXPECT_TRUE(find(apps, "Mine")->removable) << "found through PATH inside the home folder";
}

// Only two of these ten entries are listed. A key with an empty value counts as present, so
// "Name=" is listed with an empty name while an entry without Name is not. "NoDisplay=True" does
// not hide an entry, because only the lower-case "true" does. The suffix must be exactly
// ".desktop", and a file with invalid UTF-8 is skipped as a whole.
TEST_F(LinuxListing, WhichEntriesAreListed) {
  entry(folders_.user, "link.desktop", "Type=Link\nName=Link\n");
  entry(folders_.user, "notype.desktop", "Name=No type\n");
  entry(folders_.user, "noname.desktop", "Type=Application\n");
  entry(folders_.user, "hidden.desktop", "Type=Application\nName=Hidden\nNoDisplay=true\n");
  entry(folders_.user, "shown.desktop", "Type=Application\nName=Shown\nNoDisplay=True\n");
  entry(folders_.user, "gone.desktop", "Type=Application\nName=Deleted\nHidden=true\n");
  entry(folders_.user, "other.txt", "Type=Application\nName=Not an entry\n");
  entry(folders_.user, "caps.DESKTOP", "Type=Application\nName=Caps\n");
  write_text(folders_.user / "bad.desktop", "[Desktop Entry]\nType=Application\nName=Bad \xFF\n");
  entry(folders_.user, "empty-name.desktop", "Type=Application\nName=\n");
  std::vector<std::string> names;
  for (const auto& app : list_in(env_, folders_)) names.push_back(app.name);
  // Sorted here because this test is about which entries appear, not about their order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "Shown"}));
}

// The user's viewer.desktop disappears behind the packaged entry with the same file name. The two
// local.desktop files both stay: the fake dpkg-query names no package for the one in the system
// folder.
TEST_F(LinuxListing, SystemEntriesGetTheirPackageAndHideTheUsersCopy) {
  entry(system_, "viewer.desktop", "Type=Application\nName=Viewer\nExec=viewer %f\n");
  entry(folders_.user, "viewer.desktop", "Type=Application\nName=My viewer\n");
  entry(local_, "local.desktop", "Type=Application\nName=Local\n");
  entry(folders_.user, "local.desktop", "Type=Application\nName=Local copy\n");
  temp_.folder("home/.config/viewer");
  auto apps = list_in(env_, folders_);
  std::vector<std::string> names;
  for (const auto& app : apps) names.push_back(app.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Local", "Local copy", "Viewer"}));
  const AppInfo* viewer = find(apps, "Viewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->is_system);
  EXPECT_FALSE(viewer->removable);
  EXPECT_EQ(viewer->version, "3.1-2");
  EXPECT_EQ(viewer->publisher, "viewer");
  // The tool's 2048 KiB are reported as 2,097,152 bytes.
  EXPECT_EQ(viewer->bytes, 2048u * 1024);
  EXPECT_EQ(viewer->uninstall_command, "sudo apt remove viewer");
  EXPECT_TRUE(viewer->leftovers.empty()) << "system entries offer no leftovers";
  // Its folder under ~/.config is there, but was never looked at: the listing says so.
  EXPECT_FALSE(viewer->leftovers_searched);
  EXPECT_TRUE(find(apps, "Local copy")->leftovers_searched);
  EXPECT_EQ(find(apps, "Local")->publisher, std::nullopt);
  // At least two calls are expected: one asks which packages own the entries, another asks for the
  // details of the packages found.
  ASSERT_GE(tools_.size(), 2u);
  EXPECT_EQ(tools_[0][0], "dpkg-query");
  // The four words are the program, -S and the two paths. Asking once for each entry would give
  // three words a call.
  EXPECT_EQ(tools_[0].size(), 4u) << "one query with both system entries";
}

// A process counts when its executable path equals the program of the Exec line. The second entry
// names only "Run.AppImage", which equals the process name but is no path, so it does not count.
TEST_F(LinuxListing, ARunningProgramIsRunningAndNotRemovable) {
  const fs::path appimage = temp_.file("home/Apps/Run.AppImage", 10);
  entry(folders_.user, "run.desktop", "Type=Application\nName=Run\nExec=" + path_text(appimage) + "\n");
  entry(folders_.user, "bare.desktop", "Type=Application\nName=Bare\nExec=Run.AppImage\n");
  os_.process_list = {testing::process(5, "Run.AppImage", appimage)};
  auto apps = list_in(env_, folders_);
  const AppInfo* run = find(apps, "Run");
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->is_running);
  // The AppImage lies in the home folder, so it is the running process that makes it not
  // removable.
  EXPECT_FALSE(run->removable);
  EXPECT_FALSE(find(apps, "Bare")->is_running) << "a bare program name never counts as running";
}

// Accepting an AppImage makes the file itself the thing to remove, so it must be a real file
// inside the home. Otherwise the entry is listed like one for an ordinary program, with its own
// file as the path and 0 bytes.
TEST_F(LinuxListing, AnAppImageOutsideHomeOrALinkIsNotAccepted) {
  const fs::path outside = temp_.file("elsewhere/Out.AppImage", 10);
  const fs::path real = temp_.file("home/Apps/Real.AppImage", 10);
  // The link's target would be accepted under its own path, so the refusal here comes from the
  // link alone.
  fs::create_symlink(real, home_ / "Apps/Linked.AppImage");
  entry(folders_.user, "out.desktop", "Type=Application\nName=Out\nExec=" + path_text(outside) + "\n");
  entry(folders_.user, "linked.desktop",
        "Type=Application\nName=Linked\nExec=" + path_text(home_ / "Apps/Linked.AppImage") + "\n");
  for (const auto& app : list_in(env_, folders_)) {
    EXPECT_EQ(app.path, app.id) << app.name;
    EXPECT_EQ(app.bytes, 0u) << app.name;
  }
}

}  // namespace
}  // namespace norvel::apps::linux
