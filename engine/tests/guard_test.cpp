/*
 * Checks the rules that decide what a cleanup may touch: whether a path is protected, whether a
 * folder named by an environment variable is an unsafe place to clean, whether a path lies
 * strictly inside a base, and whether a link stands between the two. Most tests run a table of
 * paths with expected answers and print the path of a failing row. The protected-path checks take
 * an Env built for a chosen platform, so Windows and Linux rules are both tested whatever the
 * host. The variable-folder checks also depend on accounts, owners and links, so their tests
 * install a FakeOs through ScopedOs, and the link tests build real links in a temporary folder.
 */
#include "guard.h"

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "portable.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// Two rules meet here. The home and its main folders are protected as themselves only, so Desktop
// is protected and Desktop\report.txt is not. The system folders are protected with everything
// below them, so a file deep in C:\Windows is refused too.
TEST(IsProtected, WindowsHomeAndSystemFolders) {
  const Env env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  struct Case {
    const char* path;
    bool protected_;
  };
  // Names are compared as whole components: C:\WindowsApps is not below C:\Windows, and user10 is
  // not user1. The drive counts as well, since D:\Windows is free. An empty path, a bare drive and
  // the root of a share are protected whatever the home is.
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

// The two rules differ in letter case on Linux: the user's folders must match exactly, while the
// system prefixes are compared lower-cased. So /home/ana/downloads is free and /USR/lib is
// protected.
TEST(IsProtected, LinuxHomeMatchesExactlyAndSystemPrefixesApply) {
  const Env env = Env::make(Platform::linux, "/home/ana", {});
  struct Case {
    const char* path;
    bool protected_;
  };
  // A prefix ends at a separator, so /opt covers /opt/app/cache but not /optional. Under /var the
  // answer depends on the folder: /var/lib/apt is protected and /var/tmp/x is not. A relative path
  // without ".." matches no rule.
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
  // The Env is held by reference, so both environments have to be declared before the table and
  // outlive it. Carrying it in the row lets one table mix the two platforms.
  struct Case {
    const Env& env;
    const char* path;
    bool protected_;
  };
  // The false rows show that tidying a path does not make the rules wider. "//var/tmp/x" becomes
  // /var/tmp/x, which is free, and removing the device prefix from "\\?\D:\Windows\x" still leaves
  // drive D. "Desktop.\report.txt" is read as a file below Desktop, and only Desktop itself is
  // protected. On Linux the trailing period belongs to the name, so "Desktop." is another folder.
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

// The user's folders are matched exactly, so a spelling that is not brought to the common form
// would slip past the comparison. That makes these rows stricter than those for system prefixes:
// both the folder in an odd spelling and its neighbours are checked.
TEST(IsProtected, EverySpellingOfTheUsersFoldersIsProtected) {
  // Linux reads a leading run of slashes as the root (there are no shares); Windows opens a path
  // after a device prefix, ignores letter case and takes the ".." after a bare drive as a folder
  // above.
  const Env linux_env = Env::make(Platform::linux, "/home/ana", {});
  const Env windows_env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  struct Case {
    const Env& env;
    const char* path;
    bool protected_;
  };
  // Backslashes separate names under the Linux environment too, so "\\home\ana\.ssh" is the user's
  // .ssh. The same double slash would open a share on Windows, where "\\?\UNC\server\share" is
  // protected as the root of a share. Below a protected folder the answer turns back to false,
  // with or without a prefix: the Documents folder is refused, report.docx inside it is not.
  const Case cases[] = {
      {linux_env, "//home/ana/Movies", true},
      {linux_env, "//home/ana", true},
      {linux_env, "///home/ana/Documents/", true},
      {linux_env, "\\\\home\\ana\\.ssh", true},
      {linux_env, "/home/./ana/.ssh", true},
      {linux_env, "/home/ana/./Documents", true},
      {linux_env, "/home//ana//Pictures//", true},
      {linux_env, "//home/ana/.config/", true},
      {linux_env, "//home/ana/Movies/film.mkv", false},
      {linux_env, "//home/ana/Documents2", false},
      {linux_env, "//home/anabel", false},
      {windows_env, "c:..\\program files", true},
      {windows_env, "C:..\\Users\\user1\\x", true},
      {windows_env, "c:..", true},
      {windows_env, "C:.\\..\\x", true},
      {windows_env, "\\\\?\\C:\\Users\\user1\\Documents", true},
      {windows_env, "\\\\?\\c:\\users\\user1\\documents\\", true},
      {windows_env, "\\??\\C:\\Users\\user1\\Desktop", true},
      {windows_env, "\\\\.\\C:\\Users\\user1", true},
      {windows_env, "//?/C:/Users/user1/AppData/Local", true},
      {windows_env, "c:/USERS/User1/AppData/Roaming/", true},
      {windows_env, "C:/Users//user1/./Downloads", true},
      {windows_env, "\\\\?\\UNC\\server\\share", true},
      {windows_env, "\\\\?\\C:", true},
      {windows_env, "\\\\?\\C:\\Program Files\\App", true},
      {windows_env, "C:/Users/user1/Documents/report.docx", false},
      {windows_env, "\\\\?\\C:\\Users\\user1\\Documents\\report.docx", false},
      {windows_env, "\\??\\C:\\Users\\user1\\AppData\\Local\\Temp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, c.env), c.protected_) << c.path;
}

// The ".." is looked for in the names and not resolved, so where the path would end up does not
// matter: C:\data\..\x is protected though nothing in C:\data is.
TEST(IsProtected, AParentReferenceIsProtectedInEverySpelling) {
  // A ".." anywhere among the names makes the path protected, whatever prefix, separators or
  // root it is written with: the server and share names of a share and a device path written
  // inside a device path included.
  const Env linux_env = Env::make(Platform::linux, "/home/ana", {});
  const Env windows_env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  struct Case {
    const Env& env;
    const char* path;
    bool protected_;
  };
  // On Windows a name of periods and blanks that starts with ".." counts as a parent reference, so
  // ".. " and "..." are refused even in the place of a share name. A name that merely begins with
  // two periods, such as "..x", is an ordinary one. The first row also ends in a byte that is not
  // valid UTF-8, which must not hide the ".." before it.
  const Case cases[] = {
      {windows_env, "//?\\//./../\xff", true},
      {windows_env, "\\\\?\\\\\\.\\..\\x", true},
      {windows_env, "\\\\.\\..\\x", true},
      {windows_env, "//./../x", true},
      {windows_env, "\\??\\..\\x", true},
      {windows_env, "\\\\?\\C:\\data\\..\\x", true},
      {windows_env, "\\\\.\\C:\\data\\..\\x", true},
      {windows_env, "\\??\\C:\\data\\..\\x", true},
      {windows_env, "//?/C:/data/../x", true},
      {windows_env, "\\/?/C:\\data/..\\x", true},
      {windows_env, "\\\\?\\c:..\\x", true},
      {windows_env, "\\\\server\\..\\x", true},
      {windows_env, "\\\\server\\.. \\x", true},
      {windows_env, "//server/.../x", true},
      {windows_env, "\\\\..\\share\\x", true},
      {windows_env, "\\\\?\\UNC\\server\\..\\x", true},
      {windows_env, "\\\\?\\UNC\\..\\share\\x", true},
      {windows_env, "\\\\?\\unc/server/share/../x", true},
      {windows_env, "\\\\server\\share\\..\\x", true},
      {linux_env, "//../x", true},
      {linux_env, "\\\\..\\x", true},
      {linux_env, "//?\\//./../x", true},
      {windows_env, "\\\\server\\share\\..x\\y", false},
      {windows_env, "\\\\?\\C:\\data\\..x", false},
      {windows_env, "//server/share/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, c.env), c.protected_) << c.path;
}

// A folder as the platform reports it: owned by that user id.
platform::FileInfo folder_of(std::uint32_t owner) {
  // Only the kind and the owner are filled in; the other fields keep their defaults.
  platform::FileInfo info;
  info.kind = platform::FileKind::directory;
  info.owner = owner;
  return info;
}

// A variable's folder is judged more strictly than a path to delete, because its contents would
// become cleanup entries. The one relaxation is the variable's own standard place, which is
// accepted even where the folder is otherwise protected.
TEST(IsUnsafeVariableFolder, TheHomeAboveItProtectedAndSystemFoldersAreNoPlaceToClean) {
  const Env linux_env = Env::make(Platform::linux, "/home/ana", {});
  const Env windows_env = Env::make(Platform::windows, "C:\\Users\\user1", {});
  // The folders of one's own below exist and belong to ana.
  platform::FakeOs fake;
  // The same id as the owner given to the folders below, so these count as the user's own.
  fake.uid = 1000;
  for (const char* own : {"/home/ana/.local/cache", "/home/ana/Documents/cache", "/tmp/ana-cache", "/data/cache",
                          "/var/cache/ana"}) {
    // The paths need not exist on the host. Without an entry here they would be taken as not
    // there, and a Linux folder outside the standard places is then unsafe.
    fake.file_infos[own] = folder_of(1000);
  }
  platform::ScopedOs use(fake);
  struct Case {
    const Env& env;
    const char* name;
    const char* folder;
    bool unsafe;
  };
  // The exception belongs to one variable and one folder: /home/ana/.cache is fine for
  // XDG_CACHE_HOME and unsafe for XDG_DATA_HOME. The standard places have no entry in the fake and
  // still pass, so neither their existence nor their owner decides. The Windows rows pass without
  // entries as well. For shared folders the level matters: /tmp is unsafe and /tmp/ana-cache is
  // not, but /var/log is unsafe together with all that lies below it.
  const Case cases[] = {
      // Each variable's standard place, though ~/.cache, ~/.config and ~/.local/share are guarded.
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.cache", false},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.cache/", false},
      {linux_env, "XDG_CACHE_HOME", "//home/ana/./.cache", false},
      {linux_env, "XDG_DATA_HOME", "/home/ana/.local/share", false},
      {linux_env, "XDG_CONFIG_HOME", "/home/ana/.config", false},
      {linux_env, "XDG_STATE_HOME", "/home/ana/.local/state", false},
      {windows_env, "USERPROFILE", "C:\\Users\\user1", false},
      {windows_env, "userprofile", "c:\\users\\USER1\\", false},
      {windows_env, "LOCALAPPDATA", "C:\\Users\\user1\\AppData\\Local", false},
      {windows_env, "APPDATA", "C:/Users/user1/AppData/Roaming", false},
      // Other folders of one's own.
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.local/cache", false},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/Documents/cache", false},
      {linux_env, "XDG_CACHE_HOME", "/tmp/ana-cache", false},
      {linux_env, "XDG_CACHE_HOME", "/data/cache", false},
      {linux_env, "XDG_CACHE_HOME", "/var/cache/ana", false},
      {windows_env, "TEMP", "C:\\Users\\user1\\AppData\\Local\\Temp", false},
      {windows_env, "TEMP", "D:\\Temp", false},
      // The home folder and the folders above it.
      {linux_env, "XDG_CACHE_HOME", "/home/ana", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/", true},
      {linux_env, "XDG_CACHE_HOME", "//home/ana", true},
      {linux_env, "XDG_CACHE_HOME", "/home", true},
      {linux_env, "XDG_CACHE_HOME", "/", true},
      {windows_env, "TEMP", "C:\\Users", true},
      {windows_env, "TEMP", "c:\\users\\user1", true},
      {windows_env, "USERPROFILE", "C:\\", true},
      {windows_env, "LOCALAPPDATA", "D:\\", true},
      // The guarded folders, and a standard place used by another variable.
      {linux_env, "XDG_CACHE_HOME", "/home/ana/Documents", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.ssh", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.config", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/.local/share", true},
      {linux_env, "XDG_DATA_HOME", "/home/ana/.cache", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/Desktop/", true},
      {linux_env, "XDG_CACHE_HOME", "/home/ana/x/..", true},
      {windows_env, "TEMP", "C:\\Users\\user1\\AppData\\Local", true},
      {windows_env, "LOCALAPPDATA", "C:\\Users\\user1\\Documents", true},
      {windows_env, "TEMP", "\\\\?\\C:\\Users\\user1\\Desktop", true},
      // System folders, at or below them, and folders above them.
      {linux_env, "XDG_CACHE_HOME", "/var/log", true},
      {linux_env, "XDG_CACHE_HOME", "/var/log/journal", true},
      {linux_env, "XDG_CACHE_HOME", "/proc", true},
      {linux_env, "XDG_CACHE_HOME", "/proc/self", true},
      {linux_env, "XDG_CACHE_HOME", "/dev", true},
      {linux_env, "XDG_CACHE_HOME", "/dev/shm", true},
      {linux_env, "XDG_CACHE_HOME", "/sys", true},
      {linux_env, "XDG_CACHE_HOME", "/run", true},
      {linux_env, "XDG_CACHE_HOME", "/run/user/1000", true},
      {linux_env, "XDG_CACHE_HOME", "/tmp", true},
      {linux_env, "XDG_CACHE_HOME", "/tmp/", true},
      {linux_env, "XDG_CACHE_HOME", "/var/tmp", true},
      {linux_env, "XDG_CACHE_HOME", "/var", true},
      {linux_env, "XDG_CACHE_HOME", "/usr/share", true},
      {linux_env, "XDG_CACHE_HOME", "/etc", true},
      {linux_env, "XDG_CACHE_HOME", "//var//log", true},
      {windows_env, "TEMP", "C:\\Windows\\Temp", true},
      {windows_env, "TEMP", "c:/programdata", true},
      {windows_env, "LOCALAPPDATA", "C:\\Program Files", true},
  };
  for (const auto& c : cases) {
    // The message reads like an assignment, for example TEMP=C:\Users, because the same folder can
    // give different answers for different variables.
    EXPECT_EQ(guard::is_unsafe_variable_folder(c.name, c.folder, c.env), c.unsafe) << c.name << "=" << c.folder;
  }
}

// Covers what the home folder alone cannot show: a folder may be far from one's own home and still
// hold other people's files. The checks draw on the list of account homes and on the owner of the
// folder.
TEST(IsUnsafeVariableFolder, OtherUsersHomesSharedRootsAndOtherOwnersFoldersAreNoPlaceToClean) {
  // Run as root, whose home is /root: "XDG_CACHE_HOME=/home" would make every other user's home
  // an entry of the user caches.
  const Env root_env = Env::make(Platform::linux, "/root", {});
  const Env ana_env = Env::make(Platform::linux, "/home/ana", {});
  platform::FakeOs fake;
  // User 0 is root, so a folder passes the owner check only when its entry below says 0. Being
  // allowed to delete everything does not make everything root's own.
  fake.uid = 0;
  // Homes need not be under /home. /srv/www makes that folder unsafe, although /srv/cache beside
  // it can still be cleaned.
  fake.homes = {"/root", "/home/ana", "/home/bob", "/srv/www", "/nonexistent"};
  fake.file_infos["/home/ana/.cache"] = folder_of(1000);
  fake.file_infos["/home/bob/.cache"] = folder_of(1001);
  fake.file_infos["/mnt/data/cache"] = folder_of(0);
  fake.file_infos["/media/usb/cache"] = folder_of(0);
  fake.file_infos["/srv/cache"] = folder_of(0);
  // Two folders side by side that differ in their owner alone: this one is refused and
  // /data/root-cache is accepted, which ties the answer to the owner and not to /data.
  fake.file_infos["/data/their-cache"] = folder_of(1001);
  fake.file_infos["/data/root-cache"] = folder_of(0);
  platform::ScopedOs use(fake);
  struct Case {
    const Env& env;
    const char* folder;
    bool unsafe;
  };
  // /data/missing has no entry in the fake, so its owner cannot be confirmed and the answer is
  // unsafe. The shared roots are refused as themselves only: /mnt is unsafe, /mnt/data/cache is
  // not. The rows with ana's environment show that root's home and another user's home are refused
  // from an ordinary account's view too.
  const Case cases[] = {
      // The system's folders and the folders every user shares, as a home outside /home sees them.
      {root_env, "/", true},
      {root_env, "/usr", true},
      {root_env, "/etc", true},
      {root_env, "/var", true},
      {root_env, "/opt", true},
      {root_env, "/boot", true},
      {root_env, "/tmp", true},
      // The folders that hold every user's homes, mounts and served data, themselves.
      {root_env, "/home", true},
      {root_env, "/home/", true},
      {root_env, "//home", true},
      {root_env, "/srv", true},
      {root_env, "/mnt", true},
      {root_env, "/media", true},
      {ana_env, "/root", true},
      // Another account's home, or a folder above one.
      {root_env, "/home/bob", true},
      {root_env, "/home/ana", true},
      {root_env, "/srv/www", true},
      {ana_env, "/home/bob", true},
      {root_env, "/nonexistent", true},
      // Folders another user owns, and folders that are not there.
      {root_env, "/home/ana/.cache", true},
      {root_env, "/home/bob/.cache", true},
      {root_env, "/data/their-cache", true},
      {root_env, "/data/missing", true},
      // Folders of one's own below the shared roots stay places to clean.
      {root_env, "/mnt/data/cache", false},
      {root_env, "/media/usb/cache", false},
      {root_env, "/srv/cache", false},
      {root_env, "/data/root-cache", false},
  };
  // None of the folders is a standard place of these variables for the home in its row, so the
  // answer must be the same for all three names.
  for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(guard::is_unsafe_variable_folder(name, c.folder, c.env), c.unsafe)
          << c.env.home_text() << ": " << name << "=" << c.folder;
    }
  }
  // Where the system has no numeric user ids, the owner is not asked.
  fake.uid = std::nullopt;
  // The same folder was unsafe in the table while the user id was 0. The fake is already
  // installed, so the changed id is read at the time of this call.
  EXPECT_FALSE(guard::is_unsafe_variable_folder("XDG_CACHE_HOME", "/data/their-cache", root_env));
}

// Comparing the text alone would miss these cases, since <temp>/via/homes does not look like a
// folder above <temp>/homes/bob. The links have to be resolved first, which is why this test uses
// real folders.
TEST(IsUnsafeVariableFolder, AFolderReachedThroughALinkIsJudgedWhereItLeads) {
  NORVEL_NEEDS_SYMLINKS();
  // <temp>/via leads back to <temp>: <temp>/via/homes is the folder of the accounts' homes, and
  // <temp>/via/me/.cache the standard cache of the home <temp>/me.
  testing::TempFolder temp;
  fs::create_directories(temp / "homes" / "bob");
  fs::create_directories(temp / "me" / ".cache");
  fs::create_directories(temp / "mine");
  // A link to its own parent folder gives each folder below <temp> a second path.
  fs::create_directory_symlink(temp.root(), temp / "via");
  platform::FakeOs fake;
  // Only the accounts are faked. They name real folders, so that resolved paths can be compared
  // with them.
  fake.homes = {temp / "me", temp / "homes" / "bob"};
  platform::ScopedOs use(fake);
  const Env env = Env::make(Platform::linux, temp / "me", {});
  struct Case {
    fs::path folder;
    bool unsafe;
  };
  // Each refused folder below "via" leads to an account's home or to a folder above one. The last
  // row shows that a link on the way is no reason to refuse by itself: "mine" is an ordinary
  // folder by either path.
  const Case cases[] = {
      {temp / "homes", true},
      {temp / "via" / "homes", true},
      {temp / "via" / "homes" / "bob", true},
      {temp / "via" / "me", true},
      {temp / "via" / "me" / ".cache", false},  // the standard place, however it is reached
      {temp / "via" / "mine", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard::is_unsafe_variable_folder("XDG_CACHE_HOME", path_text(c.folder), env), c.unsafe)
        << path_text(c.folder);
  }
}

// Folder names depend on the user's language, so the reported list is added to the built-in names
// and does not replace them. The reported folders follow the same rule as the built-in ones: the
// folder itself is protected, a file inside it is not.
TEST(IsProtected, TheNamedFoldersThePlatformReportsAreProtected) {
  Env env = Env::make(Platform::linux, "/home/ana", {});
  // The last folder lies outside the home, so the protection cannot rest on a comparison with
  // names below the home.
  env.user_folders = {{UserFolder::downloads, "/home/ana/Descargas"},
                      {UserFolder::documents, "/home/ana/Documentos"},
                      {UserFolder::pictures, "/home/ana/Imágenes"},
                      {UserFolder::videos, "/data/Vídeos"}};
  struct Case {
    const char* path;
    bool protected_;
  };
  // The spelling is tidied before the comparison here too, as "//home/ana/./Documentos" shows, and
  // letter case still counts on Linux.
  const Case cases[] = {
      {"/home/ana/Descargas", true},
      {"/home/ana/Descargas/", true},
      {"//home/ana/./Documentos", true},
      {"/home/ana/Imágenes", true},
      {"/data/Vídeos", true},
      {"/home/ana/Downloads", true},  // the English names stay protected
      {"/home/ana/Descargas/x.iso", false},
      {"/home/ana/descargas", false},
      {"/home/ana/Música", false},  // not named by this user's folders
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_protected(c.path, env), c.protected_) << c.path;
  // A Windows Downloads known folder elsewhere, in any letter case.
  Env windows = Env::make(Platform::windows, "C:\\Users\\ana", {});
  // On another drive than the home. The comparison ignores letter case and a device prefix, as it
  // does for the built-in folders.
  windows.user_folders = {{UserFolder::downloads, "D:\\Descargas"}};
  EXPECT_TRUE(guard::is_protected("d:\\descargas\\", windows));
  EXPECT_TRUE(guard::is_protected("\\\\?\\D:\\Descargas", windows));
  EXPECT_FALSE(guard::is_protected("D:\\Descargas\\setup.exe", windows));
}

// With "." as the home, removing "." components must not leave the home empty or keep "./.cache"
// from matching the cache folder below it.
TEST(IsProtected, ADotHomeProtectsDotAndItsMainFolders) {
  const Env env = Env::make(Platform::linux, ".", {});
  EXPECT_TRUE(guard::is_protected(".", env));
  EXPECT_TRUE(guard::is_protected("./.cache", env));
  EXPECT_FALSE(guard::is_protected("./.cache/x", env));
}

// Inside means at least one more name after the base, so a folder is not inside itself. A ".."
// makes the answer false without being resolved, since the path could climb out again.
TEST(IsInside, StrictlyInsideAndWithoutParentReferences) {
  struct Case {
    const char* path;
    const char* base;
    bool inside;
  };
  // No environment is passed, so names are compared with exact letter case: C:\A\b is not inside
  // C:\a. The drive letter is the exception, and "c:" equals "C:". Slashes and backslashes are
  // equal, a trailing separator changes nothing, and whole names are compared, which keeps C:\ab
  // out of C:\a.
  const Case cases[] = {
      {"C:\\a\\b", "C:\\a", true},    {"C:\\a\\b\\", "C:\\a", true}, {"C:/a/b", "C:/a", true},
      {"C:\\a\\b", "C:/a/", true},    {"c:\\a\\b", "C:\\a", true},   {"C:\\a", "C:\\a", false},
      {"C:\\a\\", "C:\\a", false},    {"C:\\ab", "C:\\a", false},    {"C:\\a\\..\\b", "C:\\a", false},
      {"C:\\A\\b", "C:\\a", false},   {"/tmp/x/y", "/tmp/x", true},  {"/tmp/x", "/tmp/x/y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard::is_inside(c.path, c.base), c.inside) << c.path << " in " << c.base;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// temporary folder.
class HasSymlinkTest : public ::testing::Test {
 protected:
  testing::TempFolder temp;
};

// The check goes from the path up to the base and looks at both ends. Links above the base are not
// looked at, and a path outside the base gives false.
TEST_F(HasSymlinkTest, FindsLinksFromThePathUpToTheBaseAndNoHigher) {
  NORVEL_NEEDS_SYMLINKS();
  const fs::path real = temp.folder("real");
  temp.file("real/inner/file.txt", 3);
  temp.folder("tree/a/b");
  fs::create_directory_symlink(real, temp / "tree/a/link");
  fs::create_directory_symlink(temp / "tree", temp / "tree-link");
  temp.file("tree/a/b/c.txt", 1);
  // A link to a file, next to the folder links above: both kinds have to be found.
  fs::create_symlink(temp / "tree/a/b/c.txt", temp / "tree/a/b/c-link");

  const fs::path base = temp / "tree";
  EXPECT_FALSE(guard::has_symlink(base, temp / "tree/a/b/c.txt"));
  EXPECT_TRUE(guard::has_symlink(base, temp / "tree/a/b/c-link")) << "the path itself";
  // The last name here is an ordinary file; the link is two folders above it, so looking at the
  // path alone would not be enough.
  EXPECT_TRUE(guard::has_symlink(base, temp / "tree/a/link/inner/file.txt")) << "a folder on the way";
  EXPECT_TRUE(guard::has_symlink(temp / "tree-link", temp / "tree-link/a/b")) << "the base itself";
  // The base is reached through tree-link, but the check stops at "a" and never gets to the link.
  EXPECT_FALSE(guard::has_symlink(temp / "tree-link/a", temp / "tree-link/a/b")) << "a link above the base";
  // The path is itself a link, yet it is beside the base and not below it. False therefore means
  // that no link was found between the two, not that the path is no link.
  EXPECT_FALSE(guard::has_symlink(temp / "tree/a/b", temp / "tree/a/link")) << "outside the base";
  // A caller cannot take false as a sign that the path exists.
  EXPECT_FALSE(guard::has_symlink(base, temp / "tree/missing/x")) << "unreadable counts as no link";
  // The standard library gives a path that ends in a slash an empty last element, so the base must
  // still be recognised on the way up.
  EXPECT_FALSE(guard::has_symlink(fs::path(base.string() + "/"), temp / "tree/a/b/c.txt"));
}

TEST_F(HasSymlinkTest, FindsALinkWhoseNameIsNotUtf8) {
  NORVEL_NEEDS_SYMLINKS();
  // A name need not be valid UTF-8 on Linux; its lossy text form names no entry, so the check
  // must look at the entry itself.
  const fs::path real = temp.folder("real");
  temp.file("real/inner.txt", 3);
  temp.folder("tree");
  // In UTF-8 the byte E9 starts a sequence of three bytes. Nothing follows it here, so turning the
  // name into text would change it and the lookup would miss the entry.
  const fs::path odd = temp / "tree" / std::string("caf\xE9");
  fs::create_directory_symlink(real, odd);
  EXPECT_TRUE(guard::has_symlink(temp / "tree", odd / "inner.txt"));
  // The odd name is the path's last component here and a folder on the way in the check above, so
  // both positions are covered.
  EXPECT_TRUE(guard::has_symlink(temp / "tree", odd));
  temp.folder("plain");
  const fs::path odd_folder = temp / "plain" / std::string("caf\xE9");
  fs::create_directory(odd_folder);
  // The same name on a plain folder gives false: the link is what counts, not the unreadable name.
  EXPECT_FALSE(guard::has_symlink(temp / "plain", odd_folder / "x"));
}

// The folders are real and hold no links, so a true answer can come only from the platform layer.
// This lets the Windows case be tested on any host.
TEST_F(HasSymlinkTest, JunctionsReportedByThePlatformCount) {
  temp.folder("base/junction/x");
  platform::FakeOs fake;
  // The key is the full native path, and only this one folder is reported as a link.
  fake.links.insert((temp / "base/junction").string());
  platform::ScopedOs use(fake);
  EXPECT_TRUE(guard::has_symlink(temp / "base", temp / "base/junction/x"));
  // The base counts when it is a junction itself, as it does with a symbolic link.
  EXPECT_TRUE(guard::has_symlink(temp / "base/junction", temp / "base/junction/x"));
  // Path and base are the same folder, so that is the only entry checked, and the junction above
  // it is left out.
  EXPECT_FALSE(guard::has_symlink(temp / "base/junction/x", temp / "base/junction/x"));
}

}  // namespace
}  // namespace norvel
