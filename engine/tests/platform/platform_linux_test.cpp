// The live Linux face, against the real system but only inside temporary folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <fstream>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/storage.h"
#include "platform/walk.h"
#include "processes.h"
#include "temp_folder.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied before the change, because the pointer from getenv may not outlive the
  // setenv. A null value removes the variable, which is not the same as setting it to an empty
  // text.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that did not exist before is removed again, not left behind empty. Objects for the
  // same name must end in reverse order of creation, which nested scopes give.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(LinuxFaceKnownFolders, FollowHomeAndTheXdgVariables) {
  ScopedVariable home("HOME", "/home/tester");
  {
    // Unset and relative values are treated alike: each folder falls back to its default place
    // under HOME.
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    ScopedVariable data("XDG_DATA_HOME", "relative/ignored");
    ScopedVariable cache("XDG_CACHE_HOME", "rel");
    EXPECT_EQ(live().known_folder(KnownFolder::home), fs::path("/home/tester"));
    EXPECT_EQ(live().known_folder(KnownFolder::config), fs::path("/home/tester/.config"));
    EXPECT_EQ(live().known_folder(KnownFolder::data), fs::path("/home/tester/.local/share"));
    EXPECT_EQ(live().known_folder(KnownFolder::cache), fs::path("/home/tester/.cache"));
  }
  {
    // In the block above this variable was unset; here it is set but relative, the other way to
    // reach the default.
    ScopedVariable config("XDG_CONFIG_HOME", "rel");
    EXPECT_EQ(live().known_folder(KnownFolder::config), fs::path("/home/tester/.config"));
  }
  // Absolute values win over HOME and are taken as they stand.
  ScopedVariable config("XDG_CONFIG_HOME", "/srv/config");
  ScopedVariable data("XDG_DATA_HOME", "/srv/data");
  ScopedVariable cache("XDG_CACHE_HOME", "/srv/cache");
  EXPECT_EQ(live().known_folder(KnownFolder::config), fs::path("/srv/config"));
  EXPECT_EQ(live().known_folder(KnownFolder::data), fs::path("/srv/data"));
  EXPECT_EQ(live().known_folder(KnownFolder::cache), fs::path("/srv/cache"));
}

TEST(LinuxFaceEnvironment, ListsTheProcessVariablesLossily) {
  // Only the first '=' separates name from value; the later ones belong to the value.
  ScopedVariable plain("NORVEL_TEST_PLAIN", "a=b=c");
  // A lone E9 byte is not valid UTF-8. It must come back as the replacement character, the bytes
  // EF BF BD, and not drop the variable or pass through raw.
  ScopedVariable odd("NORVEL_TEST_ODD", "caf\xE9");
  std::map<std::string, std::string> seen;
  for (auto& [name, value] : live().environment()) seen.emplace(name, value);
  EXPECT_EQ(seen["NORVEL_TEST_PLAIN"], "a=b=c");
  EXPECT_EQ(seen["NORVEL_TEST_ODD"], "caf\xEF\xBF\xBD");
}

TEST(LinuxFaceProcesses, ListThisProcessWithItsNameAndExecutable) {
  const auto self = live().executable_path();
  ASSERT_TRUE(self.ok());
  // The checks sit inside the loop, so a list without this process would pass unseen without this
  // flag.
  bool found = false;
  for (const auto& process : live().processes()) {
    if (process.pid != static_cast<std::uint32_t>(::getpid())) continue;
    found = true;
    EXPECT_TRUE(process.alive);
    // The kernel cuts the name at 15 bytes; the full executable name comes back.
    EXPECT_EQ(process.name, self->filename().string());
    ASSERT_TRUE(process.executable.has_value());
    EXPECT_EQ(*process.executable, *self);
  }
  EXPECT_TRUE(found);
}

TEST(LinuxFaceProcesses, AZombieIsNotAlive) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and buffers copied from the test program, which would otherwise
  // run or be written twice.
  if (child == 0) ::_exit(0);
  // Waits for the child to end without reaping it (WNOWAIT): from then on it is a zombie until
  // waitpid, however long the child took to get there.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
  bool zombie_seen = false;
  // The list must be taken before waitpid: once reaped, the child is gone from the process table
  // and there is no zombie to see.
  for (const auto& process : live().processes()) {
    if (process.pid == static_cast<std::uint32_t>(child) && !process.alive) zombie_seen = true;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(zombie_seen);
}

TEST(LinuxFaceSystem, ProcessorsElevationAndThreadNames) {
  const auto count = live().logical_processors();
  ASSERT_TRUE(count.has_value());
  EXPECT_GE(*count, 1u);
  EXPECT_EQ(live().is_elevated(), ::geteuid() == 0);
  // Names are set on a thread of their own, so the one running the tests keeps its name.
  std::thread([] {
    live().set_thread_name("norvel-walk-12");
    EXPECT_EQ(live().thread_name(), "norvel-walk-12");
    // Linux keeps 15 bytes of a thread name. The 14 of "norvel-walk-12" fit, while this one is cut
    // after "a-name-longer-t" instead of being refused.
    live().set_thread_name("a-name-longer-than-fifteen");
    EXPECT_EQ(live().thread_name(), "a-name-longer-t");
  }).join();
}

TEST(LinuxFaceUsers, HomesOfThePasswdFileAndOwnersOfEntries) {
  // The sixth field of each line of the passwd file that names an absolute folder, in file order;
  // every Linux system lists root, with its home.
  std::vector<fs::path> listed;
  std::ifstream passwd("/etc/passwd");
  for (std::string line; std::getline(passwd, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    // For "root:x:0:0:root:/root:/bin/bash" the home is at index 5. Shorter lines have no such
    // field, so the size is tested before it is read.
    if (fields.size() >= 6 && fields[5].starts_with('/')) listed.emplace_back(fields[5]);
  }
  const std::vector<fs::path> homes = live().user_homes();
  // Whole lists are compared, so homes shared by several users must be repeated as often as in the
  // file.
  EXPECT_EQ(homes, listed);
  EXPECT_NE(std::find(homes.begin(), homes.end(), fs::path("/root")), homes.end());
  // A folder made by this process is this user's; the root folder is root's.
  testing::TempFolder temp;
  EXPECT_EQ(live().file_info(temp.root())->owner, live().user_id());
  EXPECT_EQ(live().target_info(temp.root())->owner, live().user_id());
  EXPECT_EQ(live().file_info("/")->owner, std::optional<std::uint32_t>(0));
}

TEST(LinuxFaceErrors, TextIsTheSystemMessageWithItsCode) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(error_text(EACCES), "Permission denied (os error 13)");
  // Callers branch on the kind and show the message. Codes without a kind of their own, such as
  // EBUSY, fall to other.
  EXPECT_EQ(os_error(ENOENT).kind, ErrorKind::not_found);
  EXPECT_EQ(os_error(EPERM).kind, ErrorKind::permission_denied);
  EXPECT_EQ(os_error(EBUSY).kind, ErrorKind::other);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder.
class LinuxFaceFilesTest : public ::testing::Test {
 protected:
  testing::TempFolder temp;
};

TEST_F(LinuxFaceFilesTest, FileInfoNeverFollowsLinks) {
  const fs::path file = temp.file("f", 77);
  const fs::path folder = temp.folder("d");
  fs::create_symlink(file, temp / "file-link");
  fs::create_directory_symlink(folder, temp / "dir-link");
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);

  struct Case {
    fs::path path;
    FileKind kind;
    bool is_link;
  };
  // A link is reported as a link of kind other, even when it points at a file or folder, so code
  // that looks only at the kind never takes it for its target.
  const Case cases[] = {{file, FileKind::file, false},
                        {folder, FileKind::directory, false},
                        {temp / "file-link", FileKind::other, true},
                        {temp / "dir-link", FileKind::other, true},
                        {temp / "pipe", FileKind::other, false}};
  for (const auto& c : cases) {
    auto info = live().file_info(c.path);
    ASSERT_TRUE(info.ok()) << c.path;
    EXPECT_EQ(info->kind, c.kind) << c.path;
    EXPECT_EQ(info->is_link, c.is_link) << c.path;
    EXPECT_TRUE(info->modified.has_value());
  }
  EXPECT_EQ(live().file_info(file)->size, 77u);
  // A link's own size is the length of the path it holds, not the 77 bytes of the file behind it.
  EXPECT_EQ(live().file_info(temp / "file-link")->size, file.string().size());
  // A walk enters only what this accepts, so a link to a folder must not pass.
  EXPECT_FALSE(live().file_info(temp / "dir-link")->is_walkable_dir());

  auto missing = live().file_info(temp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(LinuxFaceFilesTest, ExistsFollowsLinksAndABrokenOneDoesNotCount) {
  const fs::path file = temp.file("f", 1);
  const fs::path folder = temp.folder("d");
  fs::create_symlink(file, temp / "file-link");
  // The link itself is there, but its target is not, and exists answers for the target.
  fs::create_symlink(temp / "nowhere", temp / "broken-link");
  EXPECT_TRUE(live().exists(file));
  EXPECT_TRUE(live().exists(folder));
  EXPECT_TRUE(live().exists(temp / "file-link"));
  EXPECT_FALSE(live().exists(temp / "broken-link"));
  EXPECT_FALSE(live().exists(temp / "missing"));
}

TEST_F(LinuxFaceFilesTest, TimesBeyondTheClocksRangeReadAsItsEnds) {
  // File systems keep times far past 2262, where the clock's nanoseconds end; such a file reads
  // as the clock's last instant, never as a time that wrapped around into the past.
  const fs::path late = temp.file("late", 1);
  const fs::path early = temp.file("early", 1);
  // Seconds since 1970, for the access and the modification time. The clock counts nanoseconds in
  // 64 bits, which end near 9.22 thousand million seconds; 13,569,465,600 lies beyond that and
  // would overflow if it were simply multiplied.
  const timespec year_2400[2] = {{13'569'465'600, 0}, {13'569'465'600, 0}};
  const timespec year_1600[2] = {{-11'676'096'000, 0}, {-11'676'096'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, late.c_str(), year_2400, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, early.c_str(), year_1600, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(late.c_str(), &st), 0);
  // Some file systems cut a time down to their own range. The stored value is read back first,
  // because without the year 2400 on disk there is nothing to test.
  if (st.st_mtim.tv_sec != year_2400[1].tv_sec) GTEST_SKIP() << "this file system cannot keep the year 2400";
  EXPECT_EQ(live().file_info(late)->modified, std::chrono::system_clock::time_point::max());
  ASSERT_EQ(::stat(early.c_str(), &st), 0);
  // The early time is checked only where the file system kept it; a store without it is no reason
  // to skip the rest.
  if (st.st_mtim.tv_sec == year_1600[1].tv_sec) {
    EXPECT_EQ(live().file_info(early)->modified, std::chrono::system_clock::time_point::min());
  }
  // A listing carries records of its own, so the limit must hold there as well as in file_info.
  auto listing = live().list_directory(temp.root());
  ASSERT_TRUE(listing.ok());
  for (const auto& entry : *listing) {
    if (entry.path.filename() == "late") {
      EXPECT_EQ(entry.info->modified, std::chrono::system_clock::time_point::max());
    }
  }
}

TEST_F(LinuxFaceFilesTest, ListDirectoryGivesEveryEntryWithItsOwnRecord) {
  temp.file("dir/a", 1);
  temp.folder("dir/sub");
  fs::create_symlink("/nonexistent/target", temp / "dir/dangling");
  auto listing = live().list_directory(temp / "dir");
  ASSERT_TRUE(listing.ok());
  std::map<std::string, FileInfo> by_name;
  for (const auto& entry : *listing) {
    // The record is optional, so it is tested before it is read; the dangling link must have one
    // too.
    ASSERT_TRUE(entry.info.has_value()) << entry.path;
    by_name[entry.path.filename().string()] = *entry.info;
    EXPECT_EQ(entry.path.parent_path(), temp / "dir");
  }
  // Exactly three: the "." and ".." of the folder are not entries.
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["a"].kind, FileKind::file);
  EXPECT_TRUE(by_name["sub"].is_walkable_dir());
  EXPECT_TRUE(by_name["dangling"].is_link);

  auto not_folder = live().list_directory(temp / "dir/a");
  ASSERT_FALSE(not_folder.ok());
  // A file given as a folder is an error with its own code, not an empty listing.
  EXPECT_EQ(not_folder.error().code, ENOTDIR);
  auto missing = live().list_directory(temp / "nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST_F(LinuxFaceFilesTest, AnotherUsersEntriesAreStillReadAndListed) {
  // Reads leave access times alone only on the user's own entries (the system refuses that to
  // anyone else): another user's file and folder are read and listed all the same.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const fs::path folder = temp.folder("shared");
  const fs::path file = temp.file("shared/photo.jpg", 5);
  ::chmod(temp.root().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // From here the child reports by its exit code, since a failed expectation in it would be lost
  // to the parent. The group is changed before the user: once root is given up, the process may no
  // longer change its group.
  if (child == 0) {
    // Raw calls: the child of a threaded process runs on one thread.
    if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0) ::_exit(10);
    // Each failure sets its own bit, so one run shows them all: 6 means that both the file and the
    // folder by handle failed.
    int code = 0;
    // Shows first that the system really refuses O_NOATIME here. Were it allowed, the reads below
    // would pass without testing the second attempt.
    const int plain = ::open(file.c_str(), O_RDONLY | O_NOATIME);
    if (plain >= 0 || errno != EPERM) code |= 1;  // the case shown is the refused one
    FileReader reader = FileReader::open(file);
    char buffer[16];
    // The buffer is larger than the file, so one read must give all 5 bytes.
    if (!reader.valid() || reader.read(buffer, sizeof buffer) != std::optional<std::size_t>(5)) code |= 2;
    std::vector<ListedEntry> entries;
    if (!DirHandle::open(folder).list(entries) || entries.size() != 1) code |= 4;
    auto listing = live().list_directory(folder);
    if (!listing.ok() || listing->size() != 1) code |= 8;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so WEXITSTATUS means something only after this.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: O_NOATIME was allowed, 2: file not read, 4: folder not listed by handle, "
                                       "8: folder not listed by path, 10: could not change user";
}

TEST_F(LinuxFaceFilesTest, ReplaceFilePutsTheNewFileInPlace) {
  const fs::path target = temp.file("settings.json", 3);
  const fs::path source = temp.file("settings.json.tmp", 8);
  ASSERT_TRUE(live().replace_file(source, target).ok());
  // The size tells the two files apart: 8 bytes were in the source and 3 in the old target.
  EXPECT_EQ(fs::file_size(target), 8u);
  EXPECT_FALSE(fs::exists(source));
  // A source that does not exist must give an error, not a silent success.
  auto failed = live().replace_file(temp / "absent", target);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::not_found);
}

TEST_F(LinuxFaceFilesTest, MoveToTrashUsesTheUsersTrashFolder) {
  // The move runs in a child process whose home is the temporary folder (in_scratch_home): the real
  // Trash is never touched.
  const fs::path home = temp.folder("home");
  const fs::path victim = temp.file("home/junk/file.tmp", 12);
  // The lambda's result comes back as the status: 0 only if the folder was moved and the missing
  // one was refused with a message.
  const int status = norvel::testing::in_scratch_home(home, home / ".local/share", [&] {
    auto moved = live().move_to_trash(home / "junk");
    auto missing = live().move_to_trash(home / "never-there");
    const bool missing_failed = !missing.ok() && !missing.error().message.empty();
    return moved.ok() && missing_failed ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(home / "junk"));
  // The trash keeps the moved entry under files and a record of the same name under info, which
  // file managers need to restore it; both must be there.
  EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/junk/file.tmp"));
  EXPECT_TRUE(fs::exists(home / ".local/share/Trash/info/junk.trashinfo"));
}

TEST(LinuxFaceTools, RunCapturesBothStreamsAndTheExitCodeWithoutAShell) {
  auto ran = live().run_tool({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");
  EXPECT_EQ(ran->exit_code, 3);

  // Arguments reach the program as they are: nothing is interpreted by a shell.
  auto echoed = live().run_tool({"printf", "%s|", "a b", "$(id)", "; rm -rf /", "*"});
  ASSERT_TRUE(echoed.ok());
  // printf repeats its format for each argument, so four arguments give four pieces ending in '|'.
  // A shell would have expanded $(id) and * and split at the semicolon.
  EXPECT_EQ(echoed->out, "a b|$(id)|; rm -rf /|*|");
  EXPECT_EQ(echoed->exit_code, 0);

  // Large output on both streams does not stall on a full pipe.
  auto large = live().run_tool({"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  ASSERT_TRUE(large.ok());
  EXPECT_EQ(large->out.size(), 300000u);
  EXPECT_EQ(large->err.size(), 200000u);

  auto killed = live().run_tool({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  // A program killed by a signal has no exit code of its own; it is reported as shells do, 128
  // plus the signal, here 137. The run itself still counts as a success.
  EXPECT_EQ(killed->exit_code, 128 + 9);
}

TEST(LinuxFaceTools, AMissingProgramIsNotStarted) {
  auto ran = live().run_tool({"norvel-no-such-program"});
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().kind, ErrorKind::not_found);
  EXPECT_EQ(ran.error().message, "No such file or directory (os error 2)");
  // The detached start must report the same failure, although nobody waits for the program.
  auto detached = live().start_detached({"norvel-no-such-program"});
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error().kind, ErrorKind::not_found);
}

TEST(LinuxFaceTools, StartDetachedDoesNotWait) {
  // The program cannot end before the test has made `release` (or a minute has passed): when the
  // call returns with `ended` missing, it did not wait, however slow the machine.
  testing::TempFolder temp;
  const fs::path release = temp / "release";
  const fs::path ended = temp / "ended";
  // The arguments after the script become $0 and $1, so the paths reach sh without being pasted
  // into its text. The loop gives up after 600 turns of 0.1 seconds, so a failed test leaves no
  // program running for good.
  ASSERT_TRUE(live()
                  .start_detached({"sh", "-c", "i=0; while [ ! -e \"$0\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; touch \"$1\"",
                                   release.string(), ended.string()})
                  .ok());
  EXPECT_FALSE(fs::exists(ended)) << "the call waited for the program";
  // Creating the file lets the program go on and make its own.
  std::ofstream(release).close();
  // Polls for up to a minute, 6000 turns of 10 ms, and leaves as soon as the file appears.
  for (int i = 0; i < 6000 && !fs::exists(ended); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(ended));
}

TEST(LinuxFaceShell, RefusesVerbsItCannotHonour) {
  auto runas = live().shell_execute("runas", "/bin/true");
  // A verb the system has no counterpart for must fail and name itself in the message, not open
  // the file as if the verb were not there.
  ASSERT_FALSE(runas.ok());
  EXPECT_NE(runas.error().message.find("runas"), std::string::npos);
}

}  // namespace
}  // namespace norvel::platform

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

// A path with a NUL would reach the system as its leading part ("<folder>/victim"): every call of
// the live face refuses it before any system call, so the entry the leading part names stays.
TEST(LinuxFaceNul, APathWithANulNeverReachesTheSystem) {
  testing::TempFolder temp;
  const fs::path victim = temp.file("victim", 7);
  const fs::path folder = temp.folder("Documents");
  temp.file("Documents/thesis.docx", 9);
  const fs::path empty = temp.folder("empty");
  const fs::path source = temp.file("source", 1);
  // Builds a path that C calls would cut short: victim with the tail "x" holds "victim", a NUL and
  // "x", and a system call would see only "victim", which exists.
  auto with_nul = [](const fs::path& path, std::string_view tail) {
    std::string text = path.native();
    text.push_back('\0');
    text.append(tail);
    return fs::path(text);
  };
  // Success counts as 0, so a call that went ahead fails the comparison with EINVAL just like one
  // that gave another error.
  auto code = [](const auto& result) { return result ? 0 : result.error().code; };
  Os& os = live();
  struct Case {
    const char* call;
    std::function<int()> refused;  // the error code the call gave
  };
  // Each call is aimed at something real, so one that let the cut path through would succeed or do
  // visible damage. Texts with a NUL inside are built with an explicit length, because otherwise
  // std::string would stop at the NUL.
  const std::vector<Case> cases = {
      {"file_info", [&] { return code(os.file_info(with_nul(victim, "x"))); }},
      {"target_info", [&] { return code(os.target_info(with_nul(victim, "x"))); }},
      {"list_directory", [&] { return code(os.list_directory(with_nul(folder, ".band"))); }},
      {"move_to_trash", [&] { return code(os.move_to_trash(with_nul(folder, ".band"))); }},
      {"remove_file", [&] { return code(os.remove_file(with_nul(victim, "x"))); }},
      {"remove_directory", [&] { return code(os.remove_directory(with_nul(empty, "x"))); }},
      {"remove_all", [&] { return code(os.remove_all(with_nul(folder, ".band"), {})); }},
      {"remove_all root", [&] { return code(os.remove_all(folder / "thesis.docx", with_nul(folder, ""))); }},
      {"replace_file source", [&] { return code(os.replace_file(with_nul(victim, "x"), temp / "other")); }},
      {"replace_file target", [&] { return code(os.replace_file(source, with_nul(victim, ""))); }},
      {"read_file", [&] { return code(os.read_file(with_nul(victim, "/x"), 100)); }},
      {"write_file", [&] { return code(os.write_file(with_nul(victim, ".new"), "text")); }},
      {"create_directories", [&] { return code(os.create_directories(with_nul(temp / "made", "/x"))); }},
      {"run_tool", [&] { return code(os.run_tool({"/bin/rm", std::string("-f\0", 3) + victim.native()})); }},
      {"start_detached", [&] { return code(os.start_detached({std::string("/bin/rm\0x", 9), victim.native()})); }},
      {"shell_execute", [&] { return code(os.shell_execute("open", victim.native() + std::string("\0/x", 3))); }},
      {"write_new_file", [&] { return code(write_new_file(with_nul(temp / "new", ""), "text")); }},
      {"FileLock", [&] { return code(FileLock::acquire(with_nul(temp / "lock", ""))); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.refused(), EINVAL) << c.call;

  // These calls give no error code; their refusal shows as false or as an invalid handle.
  EXPECT_FALSE(os.exists(with_nul(victim, "x")));
  EXPECT_FALSE(DirHandle::open(with_nul(folder, ".band")).valid());
  EXPECT_FALSE(FileReader::open(with_nul(victim, "x")).valid());
  DirHandle root = DirHandle::open(temp.root());
  ASSERT_TRUE(root.valid());
  // A child's name is checked as well: cut at the NUL it would open Documents, which is there.
  EXPECT_FALSE(root.open_child(std::string("Documents\0x", 11)).valid());

  // An error code alone does not prove that nothing happened, so the entries named by the leading
  // parts are checked too.
  EXPECT_EQ(fs::file_size(victim), 7u);
  EXPECT_TRUE(fs::exists(temp / "Documents/thesis.docx"));
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(source));
  // Names that would have appeared if a write, a replacement, a lock or a new folder had used the
  // path up to the NUL or joined its two halves.
  for (const char* absent : {"other", "new", "lock", "made", "victim.new"}) EXPECT_FALSE(fs::exists(temp / absent)) << absent;
  // A NUL at the very end counts as well, although nothing follows it.
  EXPECT_TRUE(holds_nul(with_nul(victim, "")));
  EXPECT_FALSE(holds_nul(victim));
}

// Asks about the entry itself, so a broken link still counts as present; fs::exists on the path
// alone would follow the link and call it absent.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// The removal walks down from its root without following a link, and refuses a path that is not
// below the root as written.
TEST(LinuxFaceRemoval, WalksDownFromItsRootWithoutFollowingALink) {
  testing::TempFolder temp;
  temp.file("Documents/blobs/thesis.docx", 100);
  temp.file("cache/real/blobs/b1", 5);
  // cache/app leads out of the cache into the documents: as text, cache/app/blobs lies below the
  // root, but on disk it is the folder with the thesis.
  fs::create_directory_symlink(temp / "Documents", temp / "cache/app");
  temp.file("cache/plain.bin", 3);
  Os& os = live();
  struct Case {
    const char* shows;
    fs::path path;
    fs::path root;
    int error;  // 0: removed
  };
  // The rows share one tree. The refused ones must leave it as it was, and the only one that
  // removes anything stands last. The dot-dot row begins with the root's own text yet leads out of
  // it, so comparing beginnings would not be enough.
  const std::vector<Case> cases = {
      {"a link on the way", temp / "cache/app/blobs", temp / "cache", ELOOP},
      {"a file on the way", temp / "cache/plain.bin/x", temp / "cache", ENOTDIR},
      {"not below the root", temp / "Documents/blobs", temp / "cache", EINVAL},
      {"the root itself", temp / "cache", temp / "cache", EINVAL},
      {"a dot-dot below the root", temp / "cache/../Documents/blobs", temp / "cache", EINVAL},
      {"a missing entry", temp / "cache/real/none", temp / "cache", ENOENT},
      {"a folder, with a final separator", temp / "cache/real/blobs/", temp / "cache", 0},
  };
  for (const Case& c : cases) {
    OsResult<void> removed = os.remove_all(c.path, c.root);
    EXPECT_EQ(removed ? 0 : removed.error().code, c.error) << c.shows;
  }
  EXPECT_EQ(fs::file_size(temp / "Documents/blobs/thesis.docx"), 100u);
  EXPECT_FALSE(present(temp / "cache/real/blobs"));
  // Only the named folder goes; its parent stays even though it is now empty.
  EXPECT_TRUE(present(temp / "cache/real"));
  EXPECT_TRUE(present(temp / "cache/plain.bin"));
}

// Links inside the tree go as links, whatever they point at; the top itself given as a link goes
// as the link.
TEST(LinuxFaceRemoval, LinksGoAsThemselves) {
  testing::TempFolder temp;
  temp.file("Documents/thesis.docx", 100);
  temp.file("cache/a/b/c.bin", 5);
  fs::create_directory_symlink(temp / "Documents", temp / "cache/a/docs");
  fs::create_symlink(temp / "Documents/thesis.docx", temp / "cache/a/b/thesis");
  fs::create_symlink(temp / "nowhere", temp / "cache/broken");
  fs::create_directory_symlink(temp / "Documents", temp / "top");
  Os& os = live();
  // An empty root sets no boundary: the path is removed as given. The next call names a root and
  // must still take away only the link.
  ASSERT_TRUE(os.remove_all(temp / "cache", {}));
  ASSERT_TRUE(os.remove_all(temp / "top", temp.root()));
  EXPECT_FALSE(present(temp / "cache"));
  EXPECT_FALSE(present(temp / "top"));
  // The links to the folder and to the file are gone, but the file behind them must keep its full
  // size.
  EXPECT_EQ(fs::file_size(temp / "Documents/thesis.docx"), 100u);
}

// Another process swaps what the removal listed: a folder for a link to the documents, or for
// another folder. The link goes as itself; the other folder is not entered.
TEST(LinuxFaceRemoval, WhatIsSwappedAfterListingIsNotFollowed) {
  testing::TempFolder temp;
  temp.file("Documents/thesis.docx", 100);
  temp.file("elsewhere/precious/data", 50);
  temp.file("cache/one/blobs/b1", 5);
  temp.file("cache/two/blobs/b1", 5);
  // The hook is called during the removal with the folder being worked on, which lets the test
  // change the tree at a fixed moment instead of racing a second process.
  ScopedRemovalHook hook([&](const fs::path& folder) {
    if (folder == temp / "cache/one") {
      fs::remove_all(temp / "cache/one/blobs");
      fs::create_directory_symlink(temp / "Documents", temp / "cache/one/blobs");
    } else if (folder == temp / "cache/two") {
      // The listed folder is moved away and a different one takes its name. It is a real folder,
      // so refusing links would not help: it has to be recognised as not the one that was listed.
      fs::rename(temp / "cache/two/blobs", temp / "moved-away");
      fs::rename(temp / "elsewhere/precious", temp / "cache/two/blobs");
    }
  });
  OsResult<void> removed = live().remove_all(temp / "cache", {});
  ASSERT_FALSE(removed);
  // The exchanged folder is reported as busy, so the caller learns that the tree was not fully
  // removed.
  EXPECT_EQ(removed.error().code, EBUSY);
  EXPECT_EQ(fs::file_size(temp / "Documents/thesis.docx"), 100u);
  EXPECT_EQ(fs::file_size(temp / "cache/two/blobs/data"), 50u);
  // The trouble in cache/two must not stop the work on its neighbour, whichever of the two is
  // listed first; the link put inside cache/one went with it.
  EXPECT_FALSE(present(temp / "cache/one"));
}

}  // namespace
}  // namespace norvel::platform
