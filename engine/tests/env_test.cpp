#include "env.h"

#include <gtest/gtest.h>

#include "json.h"
#include "text.h"
#include "platform/fake.h"

namespace norvel {
namespace {

Env windows_env(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> vars{{"LOCALAPPDATA", "C:\\Users\\user1\\AppData\\Local"}};
  for (auto& [k, v] : extra) vars[k] = v;
  return Env::make(Platform::windows, "C:\\Users\\user1", vars);
}

TEST(EnvExpand, WindowsPatternsWithoutEscaping) {
  const Env env = windows_env();
  struct Case {
    const char* pattern;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"~", std::string("C:\\Users\\user1")},
      {"~/x", std::string("C:\\Users\\user1/x")},
      {"~x", std::string("~x")},
      {"a~", std::string("a~")},
      {"%LOCALAPPDATA%/Temp", std::string("C:\\Users\\user1\\AppData\\Local/Temp")},
      {"%localappdata%/Temp", std::string("C:\\Users\\user1\\AppData\\Local/Temp")},
      {"$LOCALAPPDATA/x", std::string("C:\\Users\\user1\\AppData\\Local/x")},
      {"${LOCALAPPDATA}/x", std::string("C:\\Users\\user1\\AppData\\Local/x")},
      {"%UNSET%/x", std::nullopt},
      {"$UNSET", std::nullopt},
      {"${UNSET}", std::nullopt},
      {"${LOCALAPPDATA", std::nullopt},
      {"ab${", std::nullopt},
      {"${}", std::nullopt},
      {"50%", std::string("50%")},
      {"%%", std::string("%%")},
      {"%A B%", std::string("%A B%")},
      {"%ProgramFiles(x86)%", std::string("%ProgramFiles(x86)%")},
      {"$", std::string("$")},
      {"$$", std::string("$$")},
      {"a$/b", std::string("a$/b")},
      {"%LOCALAPPDATA%%UNSET", std::string("C:\\Users\\user1\\AppData\\Local%UNSET")},
      {"", std::string("")},
  };
  for (const auto& c : cases) EXPECT_EQ(env.expand(c.pattern, false), c.expected) << c.pattern;
}

TEST(EnvExpand, PutInValuesAreNotScannedAgain) {
  const Env env = windows_env({{"LOOP", "%LOCALAPPDATA%$HOME"}});
  EXPECT_EQ(env.expand("%LOOP%", false), "%LOCALAPPDATA%$HOME");
}

TEST(EnvExpand, EscapingWrapsOnlyPutInGlobCharacters) {
  const Env env = windows_env({{"DATA", "C:\\Data[1]*"}});
  EXPECT_EQ(env.expand("%DATA%/*.log", true), "C:\\Data[[]1[]][*]/*.log");
  EXPECT_EQ(env.expand("${DATA}?", true), "C:\\Data[[]1[]][*]?");
  const Env odd_home = Env::make(Platform::linux, "/home/a?b", {});
  EXPECT_EQ(odd_home.expand("~/*", true), "/home/a[?]b/*");
  EXPECT_EQ(odd_home.expand("~/*", false), "/home/a?b/*");
}

TEST(EnvLiteralBase, StopsAtTheFirstWildcardPiece) {
  const Env env = windows_env();
  EXPECT_EQ(env.literal_base("%LOCALAPPDATA%/Temp/*"), std::filesystem::path("C:\\Users\\user1\\AppData\\Local/Temp"));
  EXPECT_EQ(env.literal_base("~/.cache/*/x"), std::filesystem::path("C:\\Users\\user1/.cache"));
  EXPECT_EQ(env.literal_base("*.log"), std::filesystem::path(""));
  EXPECT_EQ(env.literal_base("%UNSET%/x/*"), std::nullopt);
  EXPECT_EQ(env.literal_base("a]b/c[d]/e"), std::filesystem::path("a]b"));
  EXPECT_EQ(env.literal_base("/var/tmp"), std::filesystem::path("/var/tmp"));
  EXPECT_EQ(env.literal_base("/a/?/b"), std::filesystem::path("/a"));
}

TEST(EnvMake, WindowsUpperCasesNamesAndLookupsIgnoreCase) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {{"Path", "C:\\Windows"}, {"temp", "C:\\T"}});
  EXPECT_EQ(env.vars.count("PATH"), 1u);
  EXPECT_EQ(env.vars.count("Path"), 0u);
  for (const char* name : {"path", "Path", "PATH"}) EXPECT_EQ(env.var(name), "C:\\Windows") << name;
  for (const auto& [name, value] : env.vars) EXPECT_EQ(name, upper_case(name));
  EXPECT_EQ(env.var("USERPROFILE"), "C:\\Users\\user1");
}

TEST(EnvMake, WindowsNamesThatBecomeEqualKeepOneValue) {
  const Env env = Env::make(Platform::windows, "C:\\u", {{"Temp", "first"}, {"temp", "second"}});
  EXPECT_EQ(env.vars.count("TEMP"), 1u);
  EXPECT_TRUE(env.var("temp") == "first" || env.var("temp") == "second");
  // Full Unicode upper-casing of names.
  const Env unicode = Env::make(Platform::windows, "C:\\u", {{"stra\xC3\x9F" "e", "x"}});
  EXPECT_EQ(unicode.var("STRASSE"), "x");
}

TEST(EnvMake, ExistingValuesAreNeverReplaced) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {{"USERPROFILE", "D:\\Profiles\\u"}});
  EXPECT_EQ(env.var("USERPROFILE"), "D:\\Profiles\\u");
  const Env linux_env = Env::make(Platform::linux, "/home/u", {{"XDG_CACHE_HOME", "/var/cache/u"}});
  EXPECT_EQ(linux_env.var("XDG_CACHE_HOME"), "/var/cache/u");
  EXPECT_EQ(linux_env.var("XDG_DATA_HOME"), "/home/u/.local/share");
  EXPECT_EQ(linux_env.var("XDG_CONFIG_HOME"), "/home/u/.config");
  EXPECT_EQ(linux_env.var("XDG_STATE_HOME"), "/home/u/.local/state");
}

TEST(EnvMake, LinuxLookupsAreExactAndMacosAddsNothing) {
  const Env env = Env::make(Platform::linux, "/home/u", {{"Path", "/bin"}});
  EXPECT_EQ(env.var("Path"), "/bin");
  EXPECT_EQ(env.var("PATH"), std::nullopt);
  EXPECT_EQ(env.vars.count("USERPROFILE"), 0u);
  const Env mac = Env::make(Platform::macos, "/Users/u", {});
  EXPECT_TRUE(mac.vars.empty());
}

TEST(EnvFromSystem, ReadsTheRunningSystemThroughThePlatformLayer) {
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::home] = "/home/tester";
  fake.variables = {{"Path", "/usr/bin"}, {"LANG", "es_ES.UTF-8"}, {"Path", "/later"}};
  platform::ScopedOs use(fake);
  const Env env = Env::from_system();
  EXPECT_EQ(env.platform, Platform::linux);  // the platform the program runs on
  EXPECT_EQ(env.home, std::filesystem::path("/home/tester"));
  EXPECT_EQ(env.var("Path"), "/usr/bin");
  EXPECT_EQ(env.var("XDG_CACHE_HOME"), "/home/tester/.cache");
}

TEST(EnvFromSystem, NoHomeFolderBecomesDot) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  const Env env = Env::from_system();
  EXPECT_EQ(env.home, std::filesystem::path("."));
  EXPECT_EQ(env.var("XDG_CONFIG_HOME"), "./.config");
  const Env windows = Env::make(Platform::windows, env.home, {});
  EXPECT_EQ(windows.var("USERPROFILE"), ".");
}

TEST(EnvHomeText, InvalidBytesBecomeReplacementCharacters) {
  const Env env = Env::make(Platform::linux, "/home/\xFF", {});
  EXPECT_EQ(env.home_text(), "/home/\xEF\xBF\xBD");
  EXPECT_EQ(env.var("XDG_DATA_HOME"), "/home/\xEF\xBF\xBD/.local/share");
}

TEST(PlatformJson, WritesAndReadsTheThreeNames) {
  EXPECT_EQ(json::compact(json::Value(Platform::windows)), "\"windows\"");
  EXPECT_EQ(json::compact(json::Value(Platform::macos)), "\"macos\"");
  EXPECT_EQ(json::compact(json::Value(std::optional<Platform>())), "null");
  auto linux_read = json::decode<Platform>("\"linux\"");
  ASSERT_TRUE(linux_read.ok());
  EXPECT_EQ(*linux_read, Platform::linux);
  auto wrong_case = json::decode<Platform>("\"Windows\"");
  ASSERT_FALSE(wrong_case.ok());
  EXPECT_EQ(wrong_case.error(),
            "unknown variant `Windows`, expected one of `macos`, `windows`, `linux` at line 1 column 9");
  auto not_text = json::decode<Platform>("3");
  ASSERT_FALSE(not_text.ok());
  EXPECT_NE(not_text.error().find("invalid type: integer `3`"), std::string::npos) << not_text.error();
  EXPECT_EQ(platform_from_name("linux"), Platform::linux);
  EXPECT_EQ(platform_from_name("LINUX"), std::nullopt);
  EXPECT_EQ(platform_name(Platform::windows), "windows");
}

}  // namespace
}  // namespace norvel
