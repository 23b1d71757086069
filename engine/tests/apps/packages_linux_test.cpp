// The package ownership readers and the Flatpak listing, on recorded tool outputs.
#include "apps/packages_linux.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "json.h"
#include "portable.h"
#include "text.h"

namespace norvel::apps::linux {
namespace {

using testing::missing_program;
using testing::tool_output;

TEST(DpkgOwners, LinesGiveTheFirstOwnerWithoutItsArchitecture) {
  const std::string recorded =
      "libreoffice-writer:amd64, libreoffice-core: /usr/share/applications/writer.desktop  \n"
      "firefox-esr: /usr/share/applications/firefox-esr.desktop\r\n"
      "diversion by foo from: /usr/share/applications/x.desktop\n"
      "a notice without the marker\n";
  // The owner is the text before the colon that precedes the path, cut at its first comma and then
  // at the architecture: "libreoffice-writer:amd64, libreoffice-core" gives libreoffice-writer.
  // Trailing blanks and the carriage return are not part of the path.
  auto pairs = parse_dpkg_owners(recorded);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"/usr/share/applications/writer.desktop", "libreoffice-writer"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"/usr/share/applications/firefox-esr.desktop", "firefox-esr"}));
  EXPECT_EQ(pairs[2].second, "diversion by foo from");
}

TEST(DpkgOwners, VersionsAndSizesComeFromTheSecondQuery) {
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"/a.desktop", "alpha"}, {"/b.desktop", "beta"}, {"/c.desktop", "gamma"}, {"/d.desktop", "delta"}};
  const std::string versions = "alpha\t1.2-3\t+1\nbeta\t\t20\ndelta\t4.0\tlots\n";
  // Versions are joined to the pairs by package name, and the result keeps the pairs' order: a
  // pair without a version line still gives a package. The third field counts units of 1024 bytes,
  // so +1 gives 1024 and 20 gives 20480.
  auto packages = dpkg_packages(pairs, versions);
  ASSERT_EQ(packages.size(), 4u);
  EXPECT_EQ(packages[0].version, "1.2-3");
  EXPECT_EQ(packages[0].size, 1024u);
  EXPECT_EQ(packages[0].command, "sudo apt remove alpha");
  EXPECT_EQ(packages[1].version, std::nullopt) << "an empty version is none";
  EXPECT_EQ(packages[1].size, 20u * 1024);
  EXPECT_EQ(packages[2].version, std::nullopt) << "no line for the package";
  EXPECT_EQ(packages[2].size, 0u);
  EXPECT_EQ(packages[3].size, 0u) << "a size that is no number";
}

TEST(DpkgOwners, AsksOnceForOwnersAndOnceForTheSortedPackages) {
  platform::FakeOs os;
  os.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    // The exit code is 1 because one of the four paths has no owner; the lines for the other three
    // still have to be used.
    if (argv[1] == "-S") return tool_output("zeta: /z.desktop\nalpha: /a.desktop\nzeta: /y.desktop\n", 1);
    return tool_output("alpha\t1\t2\nzeta\t9\t3\n");
  };
  platform::ScopedOs use(os);
  auto owners = dpkg_owners({"/z.desktop", "/a.desktop", "/y.desktop", "/none.desktop"});
  ASSERT_TRUE(owners);
  ASSERT_EQ(owners->size(), 3u);
  EXPECT_EQ((*owners)[0].name, "zeta");
  EXPECT_EQ((*owners)[0].version, "9");
  auto calls = os.calls().tools;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"dpkg-query", "-S", "/z.desktop", "/a.desktop", "/y.desktop", "/none.desktop"}));
  // The names are sorted and asked for once each, so zeta, alpha, zeta becomes alpha, zeta. The
  // result above still follows the lines of the first query, which is why zeta comes first there.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"dpkg-query", "-W", "-f=${Package}\t${Version}\t${Installed-Size}\n", "alpha", "zeta"}));
}

TEST(RpmOwners, EachPathIsAskedAloneSoATwoOwnerPathShiftsNothing) {
  platform::FakeOs os;
  os.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    const std::string& path = argv.back();
    // Two owners print two lines for one path, and the first is taken. If all paths were asked in
    // one call, the extra line would be paired with the next path.
    if (path == "/shared.desktop") return tool_output("first\t1.0\t100\nsecond\t2.0\t200\n");
    // This notice arrives on the same output as a record would, but it has no tabs and so gives no
    // package.
    if (path == "/orphan.desktop") return tool_output("file /orphan.desktop is not owned by any package\n", 1);
    return tool_output("editor\t\t 4096 \n");
  };
  platform::ScopedOs use(os);
  auto owners = rpm_owners({"/shared.desktop", "/orphan.desktop", "/editor.desktop"});
  ASSERT_TRUE(owners);
  ASSERT_EQ(owners->size(), 2u);
  EXPECT_EQ((*owners)[0].path, "/shared.desktop");
  EXPECT_EQ((*owners)[0].name, "first");
  EXPECT_EQ((*owners)[1].path, "/editor.desktop");
  EXPECT_EQ((*owners)[1].name, "editor");
  EXPECT_EQ((*owners)[1].version, "") << "rpm's version is kept even when empty";
  // The size is taken as bytes, with the blanks around the number dropped; dpkg's size is
  // multiplied by 1024 instead.
  EXPECT_EQ((*owners)[1].size, 4096u);
  EXPECT_TRUE((*owners)[1].command == "sudo dnf remove editor" || (*owners)[1].command == "sudo zypper remove editor");
  auto calls = os.calls().tools;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"rpm", "-qf", "--qf", "%{NAME}\t%{VERSION}\t%{SIZE}\n", "/shared.desktop"}));
}

TEST(RpmOwners, ALineOfFewerThanThreeFieldsIsNoPackage) {
  EXPECT_FALSE(parse_rpm_line("/x", "package foo is not installed", "dnf remove"));
  // A size that is no number costs the size and not the package. The third argument is the
  // manager's command without sudo and the package name, which the parser puts around it.
  auto package = parse_rpm_line("/x", "foo\t1.2\tbig", "dnf remove");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->size, 0u);
  EXPECT_EQ(package->command, "sudo dnf remove foo");
}

TEST(PacmanOwners, OwnerLinesWithAndWithoutVersion) {
  // The first word after "is owned by" is the name and the next one the version. The error line
  // lacks that phrase and the last line has no name after it, so four lines give two packages.
  auto packages = parse_pacman_owners(
      "/usr/share/applications/gimp.desktop is owned by gimp 2.10.36-1\n"
      "error: No package owns /usr/share/applications/x.desktop\n"
      "/usr/share/applications/bare.desktop is owned by bare\n"
      "/usr/share/applications/none.desktop is owned by   \n");
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].path, "/usr/share/applications/gimp.desktop");
  EXPECT_EQ(packages[0].name, "gimp");
  EXPECT_EQ(packages[0].version, "2.10.36-1");
  EXPECT_EQ(packages[0].command, "sudo pacman -R gimp");
  EXPECT_EQ(packages[1].version, std::nullopt);
}

TEST(AddPackages, FallsFromDpkgToRpmToPacmanAndAppliesTheFirstRecordOfAPath) {
  platform::FakeOs os;
  os.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    if (argv[0] == "dpkg-query") return tool_output("", 1);  // its complaint goes to standard error
    if (argv[0] == "rpm") return missing_program();
    return tool_output("/s.desktop is owned by sys 1-1\n/s.desktop is owned by other 2-2\n");
  };
  platform::ScopedOs use(os);
  std::vector<AppInfo> apps(2);
  apps[0].id = "/s.desktop";
  apps[0].is_system = true;
  // This entry is not marked as a system one, so no tool is asked about it: pacman's arguments
  // below hold /s.desktop alone.
  apps[1].id = "/u.desktop";
  add_packages(apps);
  EXPECT_EQ(apps[0].publisher, "sys");
  EXPECT_EQ(apps[0].version, "1-1");
  EXPECT_EQ(apps[0].uninstall_command, "sudo pacman -R sys");
  EXPECT_EQ(apps[1].publisher, std::nullopt);
  auto calls = os.calls().tools;
  // With no owners found, dpkg-query is not run a second time for versions, which leaves one call
  // for each of the three tools.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"pacman", "-Qo", "/s.desktop"}));
}

TEST(AddPackages, NoSystemEntryStartsNoTool) {
  platform::FakeOs os;
  platform::ScopedOs use(os);
  std::vector<AppInfo> apps(1);
  add_packages(apps);
  EXPECT_TRUE(os.calls().tools.empty());
}

TEST(FlatpakSize, DecimalUnitsWithCommaOrPoint) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"1,5 GB", 1500000000}, {"920.1 kB", 920100}, {"12 KiB", 12000}, {"3 MiB", 3000000},
      {"2 TB", 2000000000000}, {"77", 77},          {"5 bytes", 5},    {"big MB", 0},
      {"", 0},                {"-3 MB", 0},        {"0.29 kB", 290},  {"1e30 TB", UINT64_MAX},
  };
  // Units are powers of 1000 even when written KiB or MiB, so 12 KiB is 12000 and 1,5 GB is
  // 1500000000. A number without a unit is bytes, and negative or unreadable text gives 0. 1e30 TB
  // is held at UINT64_MAX, because converting a double beyond the integer's range is undefined.
  for (const auto& c : cases) EXPECT_EQ(flatpak_size(c.text), c.bytes) << c.text;
}

TEST(Flatpaks, RowsGiveApplicationsWithTheirDataFolder) {
  testing::TempFolder temp;
  temp.file(".var/app/org.gimp.GIMP/config/x", 50);
  platform::FakeOs os;
  platform::ScopedOs use(os);
  const Env env = Env::make(Platform::linux, temp.root(), {});
  // The second row has an id and no further columns: the id then serves as the name, the version
  // is none and the size 0.
  auto apps = parse_flatpaks(env, "org.gimp.GIMP\tGNU Image Manipulation Program\t2.10.38\t1,5 GB\norg.only.Id\n");
  ASSERT_EQ(apps.size(), 2u);
  // Comparing the whole JSON text fixes the order of the fields and which of them are null. The
  // application's 1500000000 bytes and the 50 bytes of its data folder are reported apart. The
  // path is escaped because on Windows it holds backslashes.
  const std::string expected =
      "{\"id\":\"org.gimp.GIMP\",\"name\":\"GNU Image Manipulation Program\",\"bundle_id\":null,"
      "\"version\":\"2.10.38\",\"publisher\":null,\"path\":\"org.gimp.GIMP\",\"bytes\":1500000000,"
      "\"is_running\":false,\"is_system\":false,\"removable\":true,\"leftovers\":[{\"path\":\"" +
      testing::json_escaped(path_text(temp / ".var/app/org.gimp.GIMP")) +
      "\",\"kind\":\"data\",\"bytes\":50,\"matched_by\":\"app_id\"}],\"leftovers_bytes\":50,\"leftovers_searched\":true,"
      "\"uninstall_command\":\"flatpak uninstall org.gimp.GIMP\",\"source\":\"flatpak\"}";
  EXPECT_EQ(json::compact(json::Value(apps[0])), expected);
  EXPECT_EQ(apps[1].name, "org.only.Id");
  EXPECT_EQ(apps[1].version, std::nullopt);
  EXPECT_EQ(apps[1].bytes, 0u);
}

TEST(Flatpaks, AMissingFlatpakGivesNone) {
  platform::FakeOs os;
  platform::ScopedOs use(os);
  EXPECT_TRUE(flatpaks(Env::make(Platform::linux, "/nonexistent-home", {})).empty());
  // The attempt is recorded although it brings nothing. The columns are requested in the order in
  // which parse_flatpaks reads a row: id, name, version, size.
  EXPECT_EQ(os.calls().tools,
            (std::vector<std::vector<std::string>>{{"flatpak", "list", "--app", "--columns=application,name,version,size"}}));
}

}  // namespace
}  // namespace norvel::apps::linux
