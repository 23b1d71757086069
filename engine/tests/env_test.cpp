/*
 * Checks how a platform, a home folder and a set of variables become an Env, and how patterns,
 * standard places and user folders are worked out from it. Env::make takes all three as arguments,
 * so Windows rules can be tested on Linux and the other way round. Env::from_system asks the
 * platform layer instead, so its tests first put a FakeOs in force. The user-dirs format is tested
 * on plain text, and finding and reading the file on temporary folders. The last test covers the
 * platform's names and their JSON form.
 */
#include "env.h"

#include <gtest/gtest.h>

#include "json.h"
#include "platform/fake.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// Writes the text to the file below the folder, its folders made.
[[maybe_unused]] void write(const testing::TempFolder& temp, const std::string& relative, const std::string& text) {
  const fs::path path = temp / relative;
  fs::create_directories(path.parent_path());
  // Binary mode keeps the line ends as given on every system. The stream is a temporary, so the
  // file is closed and complete at the end of this statement, before any Env reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// extra is applied after the default, so an entry named LOCALAPPDATA in it replaces the value set
// here.
Env windows_env(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> vars{{"LOCALAPPDATA", "C:\\Users\\user1\\AppData\\Local"}};
  for (auto& [k, v] : extra) vars[k] = v;
  return Env::make(Platform::windows, "C:\\Users\\user1", vars);
}

// Three outcomes have to be told apart: a variable put in, text that is no variable and stays as
// it is, and a variable that is unset or malformed, which makes the whole pattern fail.
TEST(EnvExpand, WindowsPatternsWithoutEscaping) {
  const Env env = windows_env();
  struct Case {
    const char* pattern;
    // nullopt means the pattern has no result at all. It differs from an empty text, which is what
    // the empty pattern gives.
    std::optional<std::string> expected;
  };
  // A tilde counts only as the whole first piece, so "~x" and "a~" stay. A lone $ or % stays too,
  // but an opened "${" without a name or closing brace fails. "%A B%" is not read as a name, so it
  // is kept and not treated as unset. In "%LOCALAPPDATA%%UNSET" the first pair is replaced and the
  // remaining %, having no partner, is plain text. Separators are not unified: the home's
  // backslashes stand beside the pattern's slash.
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

// The pattern is scanned once. A second pass over the result would replace the %LOCALAPPDATA% that
// came in as part of the value.
TEST(EnvExpand, PutInValuesAreNotScannedAgain) {
  const Env env = windows_env({{"LOOP", "%LOCALAPPDATA%$HOME"}});
  EXPECT_EQ(env.expand("%LOOP%", false), "%LOCALAPPDATA%$HOME");
}

// With true, each special character from a value gets its own brackets, so a glob takes it
// literally: "C:\Data[1]*" becomes "C:\Data[[]1[]][*]". The pattern's own * and ? stay wildcards.
// Unescaped, a home named "a?b" would also match a folder named "axb".
TEST(EnvExpand, EscapingWrapsOnlyPutInGlobCharacters) {
  const Env env = windows_env({{"DATA", "C:\\Data[1]*"}});
  EXPECT_EQ(env.expand("%DATA%/*.log", true), "C:\\Data[[]1[]][*]/*.log");
  EXPECT_EQ(env.expand("${DATA}?", true), "C:\\Data[[]1[]][*]?");
  const Env odd_home = Env::make(Platform::linux, "/home/a?b", {});
  EXPECT_EQ(odd_home.expand("~/*", true), "/home/a[?]b/*");
  EXPECT_EQ(odd_home.expand("~/*", false), "/home/a?b/*");
}

// The pattern is expanded and then cut before the first piece that holds a wildcard, so the result
// is a whole folder path and never half a name. In "a]b/c[d]/e" a lone ] is no wildcard but [ is,
// which leaves "a]b".
TEST(EnvLiteralBase, StopsAtTheFirstWildcardPiece) {
  const Env env = windows_env();
  EXPECT_EQ(env.literal_base("%LOCALAPPDATA%/Temp/*"), std::filesystem::path("C:\\Users\\user1\\AppData\\Local/Temp"));
  EXPECT_EQ(env.literal_base("~/.cache/*/x"), std::filesystem::path("C:\\Users\\user1/.cache"));
  // A wildcard in the first piece leaves an empty path. That is still a result, unlike the nullopt
  // for an unset variable on the next line.
  EXPECT_EQ(env.literal_base("*.log"), std::filesystem::path(""));
  EXPECT_EQ(env.literal_base("%UNSET%/x/*"), std::nullopt);
  EXPECT_EQ(env.literal_base("a]b/c[d]/e"), std::filesystem::path("a]b"));
  EXPECT_EQ(env.literal_base("/var/tmp"), std::filesystem::path("/var/tmp"));
  EXPECT_EQ(env.literal_base("/a/?/b"), std::filesystem::path("/a"));
}

// Names are upper-cased once, when the Env is made, and var() accepts any case. Code that looks
// into vars directly has to use the upper-case name, as "Path" is no longer there.
TEST(EnvMake, WindowsUpperCasesNamesAndLookupsIgnoreCase) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {{"Path", "C:\\Windows"}, {"temp", "C:\\T"}});
  EXPECT_EQ(env.vars.count("PATH"), 1u);
  EXPECT_EQ(env.vars.count("Path"), 0u);
  for (const char* name : {"path", "Path", "PATH"}) EXPECT_EQ(env.var(name), "C:\\Windows") << name;
  // Covers the names that make adds itself as well as the two given.
  for (const auto& [name, value] : env.vars) EXPECT_EQ(name, upper_case(name));
  EXPECT_EQ(env.var("USERPROFILE"), "C:\\Users\\user1");
}

// Which of the two values survives is left open, so callers must not count on either. What is
// fixed is that one entry remains.
TEST(EnvMake, WindowsNamesThatBecomeEqualKeepOneValue) {
  const Env env = Env::make(Platform::windows, "C:\\u", {{"Temp", "first"}, {"temp", "second"}});
  EXPECT_EQ(env.vars.count("TEMP"), 1u);
  EXPECT_TRUE(env.var("temp") == "first" || env.var("temp") == "second");
  // Full Unicode upper-casing of names.
  const Env unicode = Env::make(Platform::windows, "C:\\u", {{"stra\xC3\x9F" "e", "x"}});
  // Upper-casing turns the one letter ß into SS, so the name grows from six letters to seven; a
  // conversion limited to ASCII would miss this lookup. The literal above is in two parts because
  // the e would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(unicode.var("STRASSE"), "x");
}

// Defaults fill gaps only. A profile given on another drive stays although it differs from home,
// and on Linux each of the four base folders is decided separately: the cache path given stands
// while the other three are derived from home.
TEST(EnvMake, ExistingValuesAreNeverReplaced) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {{"USERPROFILE", "D:\\Profiles\\u"}});
  EXPECT_EQ(env.var("USERPROFILE"), "D:\\Profiles\\u");
  const Env linux_env = Env::make(Platform::linux, "/home/u", {{"XDG_CACHE_HOME", "/var/cache/u"}});
  EXPECT_EQ(linux_env.var("XDG_CACHE_HOME"), "/var/cache/u");
  EXPECT_EQ(linux_env.var("XDG_DATA_HOME"), "/home/u/.local/share");
  EXPECT_EQ(linux_env.var("XDG_CONFIG_HOME"), "/home/u/.config");
  EXPECT_EQ(linux_env.var("XDG_STATE_HOME"), "/home/u/.local/state");
}

// An XDG base value that is no absolute path is ignored, as the XDG rules say: the standard place
// stands instead, so that no rule, folder or file lies below the current folder. The expanded
// cleanup pattern shows it.
TEST(EnvMake, RelativeXdgBaseValuesAreIgnored) {
  // "~/cache" is ignored too: a tilde is not expanded in a variable's value, so this is no
  // absolute path. An empty value is handled in the same way as a relative one.
  const Env env = Env::make(Platform::linux, "/home/u",
                            {{"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", "./data"}, {"XDG_CACHE_HOME", "~/cache"},
                             {"XDG_STATE_HOME", ""}, {"XDG_RUNTIME_DIR", "relative/kept"}});
  EXPECT_EQ(env.var("XDG_CONFIG_HOME"), "/home/u/.config");
  EXPECT_EQ(env.var("XDG_DATA_HOME"), "/home/u/.local/share");
  EXPECT_EQ(env.var("XDG_CACHE_HOME"), "/home/u/.cache");
  EXPECT_EQ(env.var("XDG_STATE_HOME"), "/home/u/.local/state");
  EXPECT_EQ(env.var("XDG_RUNTIME_DIR"), "relative/kept") << "only the four base folders";
  EXPECT_EQ(env.expand("$XDG_CACHE_HOME/thumbnails/*", false), "/home/u/.cache/thumbnails/*");
}

// On Linux "Path" and "PATH" are two different variables, so neither names nor lookups are
// changed. For macOS no defaults are added, and an Env made without variables stays without them.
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
  // Path is listed twice on purpose, as a system's list of variables can hold a name more than
  // once.
  fake.variables = {{"Path", "/usr/bin"}, {"LANG", "es_ES.UTF-8"}, {"Path", "/later"}};
  platform::ScopedOs use(fake);
  const Env env = Env::from_system();
  EXPECT_EQ(env.home, std::filesystem::path("/home/tester"));
  // The first of the two entries stands; the later one does not overwrite it.
  EXPECT_EQ(env.var("Path"), "/usr/bin");
  // The platform the program runs on, with that platform's own variables added.
  if (platform::kSystem == Platform::windows) {
    EXPECT_EQ(env.platform, Platform::windows);
    EXPECT_EQ(env.var("USERPROFILE"), "/home/tester");
  } else {
    EXPECT_EQ(env.platform, Platform::linux);
    EXPECT_EQ(env.var("XDG_CACHE_HOME"), "/home/tester/.cache");
  }
}

// The fake has no home folder set. The Env then uses the current folder, so home is never empty
// and paths can still be built on it.
TEST(EnvFromSystem, NoHomeFolderBecomesDot) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  const Env env = Env::from_system();
  EXPECT_EQ(env.home, std::filesystem::path("."));
  if (platform::kSystem != Platform::windows) {
    // A default derived from home may be relative, as here. The demand for an absolute path
    // concerns only values that were given.
    EXPECT_EQ(env.var("XDG_CONFIG_HOME"), "./.config");
  }
  const Env windows = Env::make(Platform::windows, env.home, {});
  EXPECT_EQ(windows.var("USERPROFILE"), ".");
}

// Gives the name only if the variable is the entire first piece of the path: "$TEMP/x" qualifies,
// while "${X}y/z" and "%X%y" do not, because more text follows before the separator. No Env is
// needed, so the answer says nothing about whether the variable is set.
TEST(EnvLeadingVariable, OnlyAVariableThatIsTheWholeFirstPiece) {
  struct Case {
    const char* pattern;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"${XDG_CACHE_HOME}", "XDG_CACHE_HOME"},
      {"${XDG_DATA_HOME}/Trash/files", "XDG_DATA_HOME"},
      {"$TEMP", "TEMP"},
      {"$TEMP/x", "TEMP"},
      {"%LOCALAPPDATA%/pip/Cache", "LOCALAPPDATA"},
      {"%TEMP%", "TEMP"},
      {"~/.cache", std::nullopt},
      {"/var/${X}", std::nullopt},
      {"${X}y/z", std::nullopt},
      {"$X-y", std::nullopt},
      {"%X%y", std::nullopt},
      {"${}", std::nullopt},
      {"${X", std::nullopt},
      {"%%", std::nullopt},
      {"%A B%", std::nullopt},
      {"$", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Env::leading_variable(c.pattern), c.name) << c.pattern;
}

// Answers where the platform puts a folder by default, whatever the variable holds: XDG_CACHE_HOME
// is set to /elsewhere here and the answer is still /home/ana/.cache. Names are matched exactly on
// Linux and in any case on Windows. A name the platform has no standard place for gives nullopt,
// as TEMP does.
TEST(EnvStandardPlace, TheFoldersThePlatformGivesItsVariables) {
  const Env linux_env = Env::make(Platform::linux, "/home/ana", {{"XDG_CACHE_HOME", "/elsewhere"}});
  EXPECT_EQ(linux_env.standard_place("XDG_CACHE_HOME"), "/home/ana/.cache");
  EXPECT_EQ(linux_env.standard_place("XDG_DATA_HOME"), "/home/ana/.local/share");
  EXPECT_EQ(linux_env.standard_place("XDG_CONFIG_HOME"), "/home/ana/.config");
  EXPECT_EQ(linux_env.standard_place("XDG_STATE_HOME"), "/home/ana/.local/state");
  EXPECT_EQ(linux_env.standard_place("xdg_cache_home"), std::nullopt);
  EXPECT_EQ(linux_env.standard_place("USERPROFILE"), std::nullopt);
  // Hides the function of the same name for the rest of this test.
  const Env windows_env = Env::make(Platform::windows, "C:\\Users\\ana", {});
  EXPECT_EQ(windows_env.standard_place("userprofile"), "C:\\Users\\ana");
  EXPECT_EQ(windows_env.standard_place("LOCALAPPDATA"), "C:\\Users\\ana/AppData/Local");
  EXPECT_EQ(windows_env.standard_place("AppData"), "C:\\Users\\ana/AppData/Roaming");
  EXPECT_EQ(windows_env.standard_place("TEMP"), std::nullopt);
  EXPECT_EQ(windows_env.standard_place("XDG_CACHE_HOME"), std::nullopt);
  EXPECT_EQ(Env::make(Platform::macos, "/Users/ana", {}).standard_place("XDG_CACHE_HOME"), std::nullopt);
}

// Parses the text alone, without a file. A folder is named only by a quoted value that is absolute
// or starts with $HOME as a whole piece; a value equal to home names none.
TEST(EnvUserDirs, ReadsTheXdgUserFolders) {
  const Env env = Env::make(Platform::linux, "/home/ana", {});
  using Folders = std::map<UserFolder, std::string>;  // the paths as UTF-8 text
  struct Case {
    const char* what;
    std::string text;
    Folders folders;
  };
  // In the second case the backslashes before the quotes go, as does the trailing slash, and
  // "$HOME//Music" ends with a single slash. In the fourth the last line for music sets it to
  // home, which removes the value from the line before it instead of leaving it. $HOMEWORK is not
  // taken as $HOME followed by text, and a value without quotes is ignored.
  const Case cases[] = {
      {"as xdg-user-dirs writes it",
       "# This file is written by xdg-user-dirs-update\n"
       "# If you want to change or add directories, just edit the line you're\n"
       "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
       "XDG_TEMPLATES_DIR=\"$HOME/Plantillas\"\n"
       "XDG_PUBLICSHARE_DIR=\"$HOME/Público\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Música\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Imágenes\"\n"
       "XDG_VIDEOS_DIR=\"$HOME/Vídeos\"\n",
       {{UserFolder::desktop, "/home/ana/Escritorio"},
        {UserFolder::documents, "/home/ana/Documentos"},
        {UserFolder::downloads, "/home/ana/Descargas"},
        {UserFolder::music, "/home/ana/Música"},
        {UserFolder::pictures, "/home/ana/Imágenes"},
        {UserFolder::videos, "/home/ana/Vídeos"},
        {UserFolder::templates, "/home/ana/Plantillas"},
        {UserFolder::public_share, "/home/ana/Público"}}},
      {"absolute, blanks, escapes and a trailing separator",
       "  XDG_DOWNLOAD_DIR = \"/data/My \\\"Downloads\\\"/\"\r\n\tXDG_MUSIC_DIR=\"$HOME//Music\"",
       {{UserFolder::downloads, "/data/My \"Downloads\""}, {UserFolder::music, "/home/ana/Music"}}},
      {"$HOME alone or the home folder switch a folder off",
       "XDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_DESKTOP_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"/home/ana/\"\n",
       {}},
      {"a later line wins, also to switch off",
       "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\nXDG_MUSIC_DIR=\"$HOME/m\"\nXDG_MUSIC_DIR=\"$HOME\"\n",
       {{UserFolder::downloads, "/home/ana/b"}}},
      {"other values, names and lines name nothing",
       "XDG_DOWNLOAD_DIR=\"Descargas\"\nXDG_MUSIC_DIR=\"$HOMEWORK/x\"\nXDG_VIDEOS_DIR=$HOME/Videos\n"
       "XDG_CACHE_DIR=\"$HOME/c\"\n#XDG_PICTURES_DIR=\"$HOME/p\"\nXDG_DESKTOP_DIR\"$HOME/d\"\n"
       "xdg_documents_dir=\"$HOME/docs\"\ngarbage\n",
       {}},
      {"an unclosed value runs to the end of its line",
       "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\nXDG_MUSIC_DIR=\"$HOME/Música\"\n",
       {{UserFolder::downloads, "/home/ana/Descargas"}, {UserFolder::music, "/home/ana/Música"}}},
      {"empty", "", {}},
  };
  // The result must match exactly, so a folder that was named without reason fails a case just as
  // a missing one does.
  for (const Case& c : cases) {
    Folders parsed;
    for (const auto& [folder, path] : env.parse_user_dirs(c.text)) parsed.emplace(folder, path_text(path));
    EXPECT_EQ(parsed, c.folders) << c.what;
  }
}

#ifndef _WIN32  // XDG folders are absolute Linux paths, and from_system reports the system it runs on
// Two files name different folders, Descargas and Bajadas, so the result itself shows which file
// was read.
TEST(EnvUserDirs, TheLinuxFileIsReadBelowXdgConfigHome) {
  testing::TempFolder temp;
  write(temp, "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  write(temp, "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Bajadas\"\n");
  const fs::path home = temp / "home";
  Env env = Env::make(Platform::linux, home, {{"XDG_CONFIG_HOME", (temp / "config").string()}});
  // $HOME in the file stands for the home of the Env, not for the place where the file lies.
  EXPECT_EQ(env.read_user_folders(), (std::map<UserFolder, fs::path>{{UserFolder::downloads, home / "Descargas"}}));
  // The standard place when the variable is relative or missing.
  for (const std::string& config : {std::string("config"), std::string()}) {
    std::map<std::string, std::string> vars;
    // The empty text stands for the missing variable: nothing is put into vars, so make supplies
    // the standard place.
    if (!config.empty()) vars["XDG_CONFIG_HOME"] = config;
    EXPECT_EQ(Env::make(Platform::linux, home, vars).read_user_folders(),
              (std::map<UserFolder, fs::path>{{UserFolder::downloads, home / "Bajadas"}}))
        << config;
  }
  // No file: no named folders, and Downloads below the home folder.
  env = Env::make(Platform::linux, home, {{"XDG_CONFIG_HOME", (temp / "none").string()}});
  EXPECT_TRUE(env.read_user_folders().empty());
  // Without a named folder downloads() still gives a path, so callers need no case of their own
  // for it.
  EXPECT_EQ(env.downloads(), home / "Downloads");
  // A file far larger than any user-dirs file is not read.
  write(temp, "big/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n" + std::string(100000, '#'));
  // The first line is valid and would name Downloads if it were read, so the empty map shows that
  // the size stops the reading and not a parsing error.
  EXPECT_TRUE(Env::make(Platform::linux, home, {{"XDG_CONFIG_HOME", (temp / "big").string()}}).read_user_folders().empty());
}

// from_system reads the file itself and stores the folders in the Env. The file lies below the
// fake's home, and as the fake gives no XDG_CONFIG_HOME the standard .config is used.
TEST(EnvUserDirs, FromSystemCarriesTheNamedFolders) {
  testing::TempFolder temp;
  write(temp, "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\nXDG_DOCUMENTS_DIR=\"/data/Documentos\"\n");
  platform::FakeOs fake;
  fake.folders[platform::KnownFolder::home] = temp / "home";
  platform::ScopedOs use(fake);
  const Env env = Env::from_system();
  ASSERT_EQ(env.platform, Platform::linux);
  // The absolute value is taken as written, although it lies outside home; the one with $HOME is
  // placed below it.
  EXPECT_EQ(env.user_folders, (std::map<UserFolder, fs::path>{{UserFolder::documents, "/data/Documentos"},
                                                              {UserFolder::downloads, temp / "home/Descargas"}}));
  EXPECT_EQ(env.downloads(), temp / "home/Descargas");
}
#endif

// On Windows the system is asked and no file is read. The three steps are no answer, an answer
// equal to home, which counts as none, and a folder on another drive.
TEST(EnvUserDirs, WindowsAsksForTheDownloadsKnownFolder) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  Env env = Env::make(Platform::windows, "C:\\Users\\ana", {});
  EXPECT_TRUE(env.read_user_folders().empty());
  EXPECT_EQ(env.downloads(), fs::path("C:\\Users\\ana") / "Downloads");
  fake.folders[platform::KnownFolder::downloads] = "C:\\Users\\ana";  // the home folder names none
  EXPECT_TRUE(env.read_user_folders().empty());
  fake.folders[platform::KnownFolder::downloads] = "D:\\Descargas";
  // The map read is stored in user_folders, the field that from_system fills too, before
  // downloads() is asked.
  env.user_folders = env.read_user_folders();
  EXPECT_EQ(env.user_folders, (std::map<UserFolder, fs::path>{{UserFolder::downloads, "D:\\Descargas"}}));
  EXPECT_EQ(env.downloads(), fs::path("D:\\Descargas"));
}

#ifndef _WIN32  // a Linux path is bytes, any of them
// The byte FF is never valid UTF-8, so the text form holds U+FFFD in its place, written EF BF BD.
// The defaults put into vars are built on this text and therefore hold the replacement as well.
TEST(EnvHomeText, InvalidBytesBecomeReplacementCharacters) {
  const Env env = Env::make(Platform::linux, "/home/\xFF", {});
  EXPECT_EQ(env.home_text(), "/home/\xEF\xBF\xBD");
  EXPECT_EQ(env.var("XDG_DATA_HOME"), "/home/\xEF\xBF\xBD/.local/share");
}
#endif

// The JSON form is the lower-case name, and an empty optional becomes null. Reading is strict
// about case, both from JSON and in platform_from_name, so "Windows" and "LINUX" are refused.
TEST(PlatformJson, WritesAndReadsTheThreeNames) {
  EXPECT_EQ(json::compact(json::Value(Platform::windows)), "\"windows\"");
  EXPECT_EQ(json::compact(json::Value(Platform::macos)), "\"macos\"");
  EXPECT_EQ(json::compact(json::Value(std::optional<Platform>())), "null");
  auto linux_read = json::decode<Platform>("\"linux\"");
  ASSERT_TRUE(linux_read.ok());
  EXPECT_EQ(*linux_read, Platform::linux);
  auto wrong_case = json::decode<Platform>("\"Windows\"");
  ASSERT_FALSE(wrong_case.ok());
  // The column is where the value ends: "Windows" with its two quotes is 9 characters long.
  EXPECT_EQ(wrong_case.error(),
            "unknown variant `Windows`, expected one of `macos`, `windows`, `linux` at line 1 column 9");
  // A value that is not text fails with a message about its type, so the two kinds of wrong input
  // can be told apart.
  auto not_text = json::decode<Platform>("3");
  ASSERT_FALSE(not_text.ok());
  EXPECT_NE(not_text.error().find("invalid type: integer `3`"), std::string::npos) << not_text.error();
  EXPECT_EQ(platform_from_name("linux"), Platform::linux);
  EXPECT_EQ(platform_from_name("LINUX"), std::nullopt);
  EXPECT_EQ(platform_name(Platform::windows), "windows");
}

}  // namespace
}  // namespace norvel
