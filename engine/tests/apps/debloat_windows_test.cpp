// The Windows listing of the preinstalled-app list: the package rows PowerShell prints and their
// lines.
#include "apps/debloat.h"

#include <gtest/gtest.h>

#include "apps/debloat_fixture.h"

namespace norvel::apps {
namespace {

using testing::kNewsAndKing;

// PowerShell's ConvertTo-Json writes a lone object without brackets, so the reader must take a
// bare object as a list of one.
TEST(PackageRows, ArrayAndSingleObjectGiveTheSameRowByteForByte) {
  const DebloatFile list = builtin();
  const std::string one =
      R"({"Name":"Microsoft.BingNews","PackageFullName":"Microsoft.BingNews_4.1_x64__8wekyb3d8bbwe",)"
      R"("PackageFamilyName":"Microsoft.BingNews_8wekyb3d8bbwe","InstallLocation":"C:\\Apps\\News"})";
  // The id and the store link come from the family name, while "package" holds the full name with
  // its version. "bytes" is null because the row carries no size.
  const std::string expected =
      R"([{"id":"Microsoft.BingNews_8wekyb3d8bbwe","title":{"es":"Noticias","en":"News"},)"
      R"("note":{"es":"Noticias de Microsoft y MSN.","en":"Noticias de Microsoft y MSN."},)"
      R"("recommended":true,"installed":true,"removed_by_norvel":false,"bytes":null,"path":"C:\\Apps\\News",)"
      R"("package":"Microsoft.BingNews_4.1_x64__8wekyb3d8bbwe",)"
      R"("reinstall_url":"ms-windows-store://pdp/?PFN=Microsoft.BingNews_8wekyb3d8bbwe"}])";
  // The third form wraps the object in line breaks and blanks, which must not count as trailing
  // text.
  for (const std::string& output : {one, "[" + one + "]", "\r\n  " + one + "\r\n"}) {
    json::Value lines = json::Value::array();
    for (const PreinstalledApp& line : windows_apps(read_packages(output), list)) lines.push_back(line);
    EXPECT_EQ(json::compact(lines), expected) << output;
  }
}

// A single incomplete row empties the whole result: in the third case the first row is complete,
// yet it is dropped together with the second.
TEST(PackageRows, BadOutputGivesNoPackages) {
  const struct {
    const char* name;
    const char* output;
  } cases[] = {
      {"nothing", ""},
      {"blanks", "  \r\n"},
      {"one row lacks the family name",
       R"([{"Name":"a","PackageFullName":"b","PackageFamilyName":"c"},{"Name":"a","PackageFullName":"b"}])"},
      {"a number for a name", R"({"Name":1,"PackageFullName":"b","PackageFamilyName":"c"})"},
      {"an error text", "Get-AppxPackage : access denied"},
      {"trailing text", R"({"Name":"a","PackageFullName":"b","PackageFamilyName":"c"} x)"},
  };
  for (const auto& c : cases) EXPECT_TRUE(read_packages(c.output).empty()) << c.name;
}

// Keys the reader does not use, such as "Extra", are ignored whatever their type.
TEST(PackageRows, MissingAndNullInstallLocationBothGiveNoPath) {
  const auto rows = read_packages(
      R"([{"Name":"a","PackageFullName":"b","PackageFamilyName":"c","InstallLocation":null,"Extra":[1]},)"
      R"({"Name":"a","PackageFullName":"b","PackageFamilyName":"c"}])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].install_location);
  EXPECT_FALSE(rows[1].install_location);
}

// Two King packages match the same list entry and so share its title. Their ids still differ,
// because an id is the package's own family name and not the entry's.
TEST(PackageRows, MatchingIsByBytePrefixInListOrder) {
  const DebloatFile list = builtin();
  const auto rows = read_packages(kNewsAndKing);
  const auto lines = windows_apps(rows, list);
  ASSERT_EQ(lines.size(), 3u);  // the calculator matches no row
  EXPECT_EQ(lines[1].title.es, "Juegos de King (Candy Crush…)");
  EXPECT_EQ(lines[2].title.es, "Juegos de King (Candy Crush…)");
  EXPECT_NE(lines[1].id, lines[2].id);
  EXPECT_FALSE(lines[1].path);
  // Only the first letter differs from "Microsoft.BingNews", so a comparison that folded case
  // would match here.
  Package lower{"microsoft.BingNews", "x", "y", std::nullopt};
  EXPECT_FALSE(windows_app(lower, list)) << "letter case counts";
}

}  // namespace
}  // namespace norvel::apps
