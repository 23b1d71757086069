// The risks of startup programs on both platforms.
#include "protection/startup_risks.h"

#include <gtest/gtest.h>

#include "protection/protection_fixture.h"

namespace norvel::protection {
namespace {

using testing::write_file;

// Checks which risks a startup command line gets, using Windows paths described to a fake and real
// files in a temporary Linux home. risks() finds the program in the command, through quotes,
// variables or the search path, then judges its location and, on Windows, its signature. The
// fake's entries must be in place before risks() is called.
class StartupRisksTest : public testing::ProtectionHome {};

struct RiskCase {
  const char* name;
  const char* command;
  std::vector<std::string> risks;
};

TEST_F(StartupRisksTest, WindowsRisksOfStartupPrograms) {
  exists("C:\\Users\\ana\\AppData\\Local\\Temp\\x.exe");
  exists("C:\\Users\\ana\\AppData\\Local\\Tempest\\y.exe");
  exists("C:\\Tools\\signed.exe");
  exists("C:\\Tools\\plain.exe");
  exists("C:\\Users\\ana\\.hidden\\z.exe");
  exists("C:\\Users\\ana\\.cargo\\bin\\cargo.exe");
  exists("C:\\Users\\ana\\.x\\..\\w.exe");
  exists("C:\\Windows\\System32\\ctfmon.exe");
  exists("C:\\WindowsOld\\app.exe");
  exists("C:\\$Recycle.Bin\\S-1\\evil.exe");
  exists("C:\\Tools\\.dotfile.exe");
  fake_.signed_files = {"C:\\Tools\\signed.exe", "C:\\Users\\ana\\.cargo\\bin\\cargo.exe"};
  fake_.attributes["C:\\Tools\\signed.exe"] = 0x2;
  // The second PATH entry is in quotes and holds ctfmon.exe; TOOLS feeds the %TOOLS% case.
  const Env env = windows({{"TEMP", "C:\\Users\\ana\\AppData\\Local\\Temp"},
                           {"PATH", "C:\\Nowhere;\"C:\\Windows\\System32\""},
                           {"TOOLS", "C:\\Tools"}});
  // Must follow exists(), which assigns a fresh FileInfo to the path and would clear the
  // attribute.
  fake_.file_infos["C:\\Tools\\signed.exe"].attributes = 0x2;
  // An absolute path that is gone is reported as missing and nothing else, but a bare name that is
  // not found, or a path with an unset variable, gives no risk. cargo.exe is both signed and in a
  // folder accepted despite its dot, so its list is empty.
  const RiskCase cases[] = {
      {"missing absolute program", "\"C:\\Gone\\app.exe\" --start", {"missing_program"}},
      {"in the temporary folder, unsigned", "C:\\Users\\ana\\AppData\\Local\\Temp\\x.exe", {"hidden_location", "unsigned"}},
      {"a sibling of TEMP by prefix", "C:\\Users\\ana\\AppData\\Local\\Tempest\\y.exe", {"hidden_location", "unsigned"}},
      {"hidden attribute, signed", "C:\\Tools\\signed.exe", {"hidden_location"}},
      {"plain unsigned", "%TOOLS%\\plain.exe /tray", {"unsigned"}},
      {"dot folder", "C:\\Users\\ana\\.hidden\\z.exe", {"hidden_location", "unsigned"}},
      {"known tool folder", "C:\\Users\\ana\\.cargo\\bin\\cargo.exe", {}},
      {"a dot file in a plain folder", "C:\\Tools\\.dotfile.exe", {"unsigned"}},
      {"found on the search path inside Windows", "ctfmon.exe", {}},
      {"relative and nowhere", "helper.exe", {}},
      {"Windows folder by plain prefix", "C:\\WindowsOld\\app.exe", {}},
      {"recycle bin kept with its dollar sign", "C:\\$Recycle.Bin\\S-1\\evil.exe", {"hidden_location", "unsigned"}},
      {"unset variable", "%NOPE%\\a.exe", {}},
  };
  for (const RiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists, so the order of the risks counts too.
    EXPECT_EQ(risks(env, std::string(c.command)), c.risks);
  }
  EXPECT_TRUE(risks(env, std::nullopt).empty());
}

#ifndef _WIN32  // Linux command lines name their programs by Linux paths
TEST_F(StartupRisksTest, LinuxRisksNeverSayUnsigned) {
  write_file(home_ / ".hidden" / "tool", "x");
  write_file(home_ / ".local" / "bin" / "ok", "x");
  write_file(home_ / "bin" / "named", "x");
  const Env env = linux_env({{"PATH", (home_ / "none").string() + ":" + (home_ / "bin").string()}});
  // The argument must be cut off before the lookup; otherwise the path with --min would be
  // reported as missing.
  EXPECT_EQ(risks(env, (home_ / ".hidden" / "tool").string() + " --min"), std::vector<std::string>{"hidden_location"});
  EXPECT_TRUE(risks(env, (home_ / ".local" / "bin" / "ok").string()).empty());
  EXPECT_EQ(risks(env, (home_ / "gone").string()), std::vector<std::string>{"missing_program"});
  EXPECT_TRUE(risks(env, std::string("named %U")).empty());
  EXPECT_TRUE(risks(env, std::string("absent-tool")).empty());
}
#endif

// The last part of the path is the file, so .exe there is no dot folder; .. only steps up, and
// .local is an accepted name.
TEST(DotFolder, LooksOnlyAtTheFoldersAboveTheFile) {
  EXPECT_TRUE(dot_folder("C:\\Users\\ana\\.x\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\.local\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\..\\a.exe"));
  EXPECT_FALSE(dot_folder("C:\\Users\\ana\\.exe"));
  EXPECT_FALSE(dot_folder("a.exe"));
}

}  // namespace
}  // namespace norvel::protection
