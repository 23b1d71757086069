#include "guard.h"

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "temp_folder.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

TEST(IsProtected, WindowsHomeAndSystemFolders) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  struct Case {
    const char* path;
    bool protected_;
  };
  const Case cases[] = {
      {"", true},
      {"C:\\", true},
      {"C:", true},
      {"\\", true},
      {"\\\\server\\share", true},
      {"C:\\Users\\user1", true},
      {"C:\\Users\\user1\\", true},
      {"c:/users/user1", true},
      {"C:\\Users\\user1\\Desktop", true},
      {"C:\\Users\\user1\\AppData\\Local", true},
      {"C:\\Users\\user1\\AppData\\Roaming\\", true},
      {"C:\\Users\\user1\\.ssh", true},
      {"C:\\Windows", true},
      {"c:\\windows\\temp\\x.log", true},
      {"C:\\Program Files (x86)\\App", true},
      {"C:\\Program Files\\App\\x.dll", true},
      {"C:\\ProgramData\\x", true},
      {"C:\\Users\\user1\\Documents\\..\\x", true},
      // Windows names ignore letter case, so the user's folders do too on a Windows snapshot.
      {"C:\\Users\\user1\\appdata\\local", true},
      {"C:\\USERS\\USER1\\DESKTOP", true},
      {"C:\\Users\\user1\\Desktop\\report.txt", false},
      {"C:\\Users\\user1\\AppData\\Local\\Temp", false},
      {"C:\\WindowsApps", false},
      {"D:\\Windows", false},
      {"C:\\Users\\user10", false},
      {"C:\\Users\\user1\\Desktop2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, env), c.protected_) << c.path;
}

TEST(IsProtected, LinuxHomeMatchesExactlyAndSystemPrefixesApply) {
  const Env env = Env::make(Platform::linux, "/home/ana", {});
  struct Case {
    const char* path;
    bool protected_;
  };
  const Case cases[] = {
      {"/", true},
      {"/home/ana", true},
      {"/home/ana/", true},
      {"/home/ana/.cache", true},
      {"/home/ana/.local/share", true},
      {"/home/ana/.config", true},
      {"/home/ana/.Trash", true},
      {"/home/ana/Downloads", true},
      {"/home/ana/downloads", false},  // exact letter case off Windows
      {"/home/ana/.cache/thumbnails", false},
      {"/usr", true},
      {"/usr/share/x", true},
      {"/USR/lib", true},  // the system prefixes compare lower-cased everywhere
      {"/var/lib/apt", true},
      {"/var/tmp/x", false},
      {"/opt/app/cache", true},
      {"/optional", false},
      {"/tmp/x/../y", true},
      {"relative", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, env), c.protected_) << c.path;
}

TEST(IsProtected, OtherSpellingsOfASystemFolderAreProtectedToo) {
  // Repeated separators, "." components and the device forms name the same folders, so they meet
  // the same system prefixes.
  const Env linux_env = Env::make(Platform::linux, "/home/ana", {});
  const Env windows_env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  struct Case {
    const Env& env;
    const char* path;
    bool protected_;
  };
  const Case cases[] = {
      {linux_env, "//usr/lib/x", true},
      {linux_env, "///etc/passwd", true},
      {linux_env, "/./usr/share", true},
      {linux_env, "/var/./lib/apt", true},
      {linux_env, "/var//lib", true},
      {linux_env, "//var/tmp/x", false},
      {windows_env, "C:\\\\Windows\\System32", true},
      {windows_env, "C:\\.\\Windows\\x.dll", true},
      {windows_env, "C:/./Program Files/App", true},
      {windows_env, "\\\\?\\C:\\Windows\\System32", true},
      {windows_env, "\\\\.\\c:\\programdata\\x", true},
      {windows_env, "\\\\?\\D:\\Windows\\x", false},
      {windows_env, "\\\\?\\UNC\\server\\share\\x", false},
      // Windows drops the periods and blanks that end a name, so these open the folders themselves.
      {windows_env, "C:\\Users\\user1\\Desktop.", true},
      {windows_env, "C:\\Users\\user1\\AppData\\Local ", true},
      {windows_env, "C:\\Users\\user1\\Documents\\x\\.. ", true},
      {windows_env, "C:\\Users\\user1\\Documents\\x\\...", true},
      {windows_env, "C:\\Windows.\\System32", true},
      {windows_env, "C:\\Users\\user1\\Desktop.\\report.txt", false},
      {windows_env, "C:\\Users\\user1\\.cache\\x", false},
      {linux_env, "/home/ana/Desktop.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, c.env), c.protected_) << c.path;
}

TEST(IsProtected, ADotHomeProtectsDotAndItsMainFolders) {
  const Env env = Env::make(Platform::linux, ".", {});
  EXPECT_TRUE(guard::is_protected(".", env));
  EXPECT_TRUE(guard::is_protected("./.cache", env));
  EXPECT_FALSE(guard::is_protected("./.cache/x", env));
}

TEST(IsInside, StrictlyInsideAndWithoutParentReferences) {
  struct Case {
    const char* path;
    const char* base;
    bool inside;
  };
  const Case cases[] = {
      {"C:\\a\\b", "C:\\a", true},    {"C:\\a\\b\\", "C:\\a", true}, {"C:/a/b", "C:/a", true},
      {"C:\\a\\b", "C:/a/", true},    {"c:\\a\\b", "C:\\a", true},   {"C:\\a", "C:\\a", false},
      {"C:\\a\\", "C:\\a", false},    {"C:\\ab", "C:\\a", false},    {"C:\\a\\..\\b", "C:\\a", false},
      {"C:\\A\\b", "C:\\a", false},   {"/tmp/x/y", "/tmp/x", true},  {"/tmp/x", "/tmp/x/y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_inside(c.path, c.base), c.inside) << c.path << " in " << c.base;
}

class HasSymlinkTest : public ::testing::Test {
 protected:
  testing::TempFolder temp;
};

TEST_F(HasSymlinkTest, FindsLinksFromThePathUpToTheBaseAndNoHigher) {
  const fs::path real = temp.folder("real");
  temp.file("real/inner/file.txt", 3);
  temp.folder("tree/a/b");
  fs::create_directory_symlink(real, temp / "tree/a/link");
  fs::create_directory_symlink(temp / "tree", temp / "tree-link");
  temp.file("tree/a/b/c.txt", 1);
  fs::create_symlink(temp / "tree/a/b/c.txt", temp / "tree/a/b/c-link");

  const fs::path base = temp / "tree";
  EXPECT_FALSE(guard::has_symlink(base, temp / "tree/a/b/c.txt"));
  EXPECT_TRUE(guard::has_symlink(base, temp / "tree/a/b/c-link")) << "the path itself";
  EXPECT_TRUE(guard::has_symlink(base, temp / "tree/a/link/inner/file.txt")) << "a folder on the way";
  EXPECT_TRUE(guard::has_symlink(temp / "tree-link", temp / "tree-link/a/b")) << "the base itself";
  EXPECT_FALSE(guard::has_symlink(temp / "tree-link/a", temp / "tree-link/a/b")) << "a link above the base";
  EXPECT_FALSE(guard::has_symlink(temp / "tree/a/b", temp / "tree/a/link")) << "outside the base";
  EXPECT_FALSE(guard::has_symlink(base, temp / "tree/missing/x")) << "unreadable counts as no link";
  EXPECT_FALSE(guard::has_symlink(fs::path(base.string() + "/"), temp / "tree/a/b/c.txt"));
}

TEST_F(HasSymlinkTest, FindsALinkWhoseNameIsNotUtf8) {
  // A name need not be valid UTF-8 on Linux; its lossy text form names no entry, so the check
  // must look at the entry itself.
  const fs::path real = temp.folder("real");
  temp.file("real/inner.txt", 3);
  temp.folder("tree");
  const fs::path odd = temp / "tree" / std::string("caf\xE9");
  fs::create_directory_symlink(real, odd);
  EXPECT_TRUE(guard::has_symlink(temp / "tree", odd / "inner.txt"));
  EXPECT_TRUE(guard::has_symlink(temp / "tree", odd));
  temp.folder("plain");
  const fs::path odd_folder = temp / "plain" / std::string("caf\xE9");
  fs::create_directory(odd_folder);
  EXPECT_FALSE(guard::has_symlink(temp / "plain", odd_folder / "x"));
}

TEST_F(HasSymlinkTest, JunctionsReportedByThePlatformCount) {
  temp.folder("base/junction/x");
  platform::FakeOs fake;
  fake.links.insert((temp / "base/junction").string());
  platform::ScopedOs use(fake);
  EXPECT_TRUE(guard::has_symlink(temp / "base", temp / "base/junction/x"));
  EXPECT_TRUE(guard::has_symlink(temp / "base/junction", temp / "base/junction/x"));
  EXPECT_FALSE(guard::has_symlink(temp / "base/junction/x", temp / "base/junction/x"));
}

}  // namespace
}  // namespace norvel
