// Removing files, links, empty folders and whole trees through the live Windows face, under Wine:
// what goes, what stays, and the error code and kind of a failure (never Windows' message wording).
// Whole trees go through handles, never through a link, walking down from a root; a path holding a
// NUL reaches no call of the system.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "platform/platform.h"
#include "platform/storage.h"
#include "platform/walk.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;

// Builds small trees of real files in the temporary folder, removes parts of them through
// platform::live(), and then looks at the disk with std::filesystem, so the calls under test don't
// vouch for themselves. Every test gets its own fixture object and so its own root_, made before
// the body and deleted after it. Failures are compared by numeric error code. The later tests
// change the tree during a removal, place links in the way, or pass paths that hold a NUL, and
// check both the refusal and the survival of what lay outside.
class RemoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<unsigned> counter{0};
    // The process id keeps runs side by side apart, and the counter keeps tests within one process
    // apart: process 4120 gets norvel-remove-4120-0, then norvel-remove-4120-1.
    root_ = fs::temp_directory_path() /
            ("norvel-remove-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder left by an earlier run can bear this very name; its
    // contents would upset the checks for absence.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a failed cleanup doesn't turn into a test
    // failure.
    fs::remove_all(root_, ignored);
  }
  fs::path file(const std::string& name) {
    fs::path path = root_ / name;
    // The stream is a temporary that closes at the end of this statement. Were it still open, the
    // caller's removal or exclusive open would meet a second handle.
    std::ofstream(path, std::ios::binary) << "data";
    return path;
  }

  fs::path root_;
};

TEST_F(RemoveTest, RemovesAFileAndAnEmptyFolder) {
  fs::path target = file("a.txt");
  ASSERT_TRUE(platform::live().remove_file(target).ok());
  EXPECT_FALSE(fs::exists(target));

  fs::path folder = root_ / "empty";
  fs::create_directory(folder);
  ASSERT_TRUE(platform::live().remove_directory(folder).ok());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemoveTest, FailuresKeepTheirCodeAndKind) {
  auto missing = platform::live().remove_file(root_ / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  // ERROR_FILE_NOT_FOUND is 2. Just the appended number is compared, because the text before it
  // varies with the system's language.
  EXPECT_NE(missing.error().message.find(" (os error 2)"), std::string::npos) << missing.error().message;

  fs::path folder = root_ / "full";
  fs::create_directory(folder);
  std::ofstream(folder / "inside", std::ios::binary) << "x";
  // remove_directory takes an empty folder only; it must neither recurse nor delete a part before
  // failing, hence the look at "inside" below.
  auto not_empty = platform::live().remove_directory(folder);
  ASSERT_FALSE(not_empty.ok());
  EXPECT_EQ(not_empty.error().code, ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(fs::exists(folder / "inside"));

  // A folder is not removed as a file.
  EXPECT_FALSE(platform::live().remove_file(folder).ok());
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(RemoveTest, AFileHeldOpenWithoutSharingStays) {
  fs::path held = file("held.lock");
  // A share mode of 0 denies other openers everything, deletion included, so the removal must end
  // in ERROR_SHARING_VIOLATION, which is 32.
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  auto removed = platform::live().remove_file(held);
  // Closed before the first assertion about the result: a failing ASSERT leaves the test at once,
  // and an open handle would then keep TearDown from deleting the file.
  CloseHandle(handle);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, ERROR_SHARING_VIOLATION);
  EXPECT_NE(removed.error().message.find(" (os error 32)"), std::string::npos) << removed.error().message;
  EXPECT_TRUE(fs::exists(held));
}

TEST_F(RemoveTest, RemovesAWholeTreeThroughHandles) {
  fs::create_directories(root_ / "cache/a/b/c");
  std::ofstream(root_ / "cache/a/b/c/deep.bin", std::ios::binary) << "deep";
  std::ofstream(root_ / "cache/a/top.bin", std::ios::binary) << "top";
  fs::create_directories(root_ / "cache/empty");
  // The empty second argument names no root, so the path stands by itself; the next test passes a
  // root as well.
  ASSERT_TRUE(platform::live().remove_all(root_ / "cache", {}));
  EXPECT_FALSE(fs::exists(root_ / "cache"));
  EXPECT_TRUE(fs::exists(root_));
}

TEST_F(RemoveTest, WalksDownFromItsRootAndRefusesWhatIsNotBelowIt) {
  fs::create_directories(root_ / "cache/real/blobs");
  std::ofstream(root_ / "cache/real/blobs/b1", std::ios::binary) << "b";
  std::ofstream(root_ / "cache/plain.bin", std::ios::binary) << "p";
  fs::create_directories(root_ / "Documents");
  std::ofstream(root_ / "Documents/thesis.docx", std::ios::binary) << "thesis";
  struct Case {
    const char* shows;
    fs::path path;
    fs::path root;
    // Zero can stand for success because it is ERROR_SUCCESS, which none of the expected failures
    // uses.
    int error;  // 0: removed
  };
  // The dot-dot case begins with the root's own text, yet cache/../Documents leads to Documents,
  // so comparing prefixes alone would let it through. The file on the way fails differently, with
  // ERROR_DIRECTORY, since plain.bin cannot be entered to look for x.
  const std::vector<Case> cases = {
      {"a file on the way", root_ / "cache/plain.bin/x", root_ / "cache", ERROR_DIRECTORY},
      {"not below the root", root_ / "Documents/thesis.docx", root_ / "cache", ERROR_INVALID_PARAMETER},
      {"the root itself", root_ / "cache", root_ / "cache", ERROR_INVALID_PARAMETER},
      {"a dot-dot below the root", root_ / "cache/../Documents", root_ / "cache", ERROR_INVALID_PARAMETER},
      {"a folder below the root", root_ / "cache/real/blobs", root_ / "cache", 0},
  };
  for (const Case& c : cases) {
    auto removed = platform::live().remove_all(c.path, c.root);
    EXPECT_EQ(removed ? 0 : removed.error().code, c.error) << c.shows;
  }
  EXPECT_TRUE(fs::exists(root_ / "Documents/thesis.docx"));
  EXPECT_TRUE(fs::exists(root_ / "cache/plain.bin"));
  // Only the named folder goes: its parent, real, stays although it is now empty.
  EXPECT_TRUE(fs::exists(root_ / "cache/real"));
  EXPECT_FALSE(fs::exists(root_ / "cache/real/blobs"));
}

// While a folder's entries go, the folder is held: nobody can rename it away. A subfolder swapped
// for another folder after the listing is not entered.
TEST_F(RemoveTest, WhatIsSwappedAfterListingIsNotEntered) {
  fs::create_directories(root_ / "cache/one/blobs");
  std::ofstream(root_ / "cache/one/blobs/b1", std::ios::binary) << "b";
  fs::create_directories(root_ / "cache/two/blobs");
  std::ofstream(root_ / "cache/two/blobs/b2", std::ios::binary) << "b";
  fs::create_directories(root_ / "elsewhere/precious");
  std::ofstream(root_ / "elsewhere/precious/data", std::ios::binary) << "precious";
  // Starts as true so that the check below also fails if the hook never runs for cache/one.
  bool renamed_held = true;
  // The hook stays installed until this guard leaves scope. It compares the folder it is given and
  // acts on two of them: it tries to rename cache/one, and swaps the subfolder of cache/two.
  platform::ScopedRemovalHook hook([&](const fs::path& folder) {
    if (folder == root_ / "cache/one") {
      renamed_held = MoveFileW((root_ / "cache/one").c_str(), (root_ / "renamed").c_str()) != 0;
    } else if (folder == root_ / "cache/two") {
      // The old blobs must move out first, because MoveFileW does not replace an existing folder.
      // A failing ASSERT_TRUE here returns from the lambda only, not from the test.
      ASSERT_TRUE(MoveFileW((root_ / "cache/two/blobs").c_str(), (root_ / "moved-away").c_str()));
      ASSERT_TRUE(MoveFileW((root_ / "elsewhere/precious").c_str(), (root_ / "cache/two/blobs").c_str()));
    }
  });
  auto removed = platform::live().remove_all(root_ / "cache", {});
  ASSERT_FALSE(removed);
  // The swapped subfolder is reported as ERROR_BUSY, so the caller learns that the tree did not go
  // completely.
  EXPECT_EQ(removed.error().code, ERROR_BUSY);
  EXPECT_FALSE(renamed_held);
  EXPECT_FALSE(fs::exists(root_ / "renamed"));
  EXPECT_FALSE(fs::exists(root_ / "cache/one"));
  // This data file arrived with the precious folder; finding it under blobs proves that the swap
  // took place and that the newcomer was not emptied.
  EXPECT_TRUE(fs::exists(root_ / "cache/two/blobs/data"));
}

// A folder link inside the tree goes as the link; its target stays.
TEST_F(RemoveTest, AFolderLinkInsideGoesAsItself) {
  // The skip has to come before any link is made: where the call reports success and creates
  // nothing, the ASSERT_TRUE around it would pass and later checks would mislead.
  NORVEL_SKIP_ON_WINE("Wine 8.0: CreateSymbolicLinkW reports success and creates nothing");
  fs::create_directories(root_ / "Documents");
  std::ofstream(root_ / "Documents/thesis.docx", std::ios::binary) << "thesis";
  fs::create_directories(root_ / "cache");
  ASSERT_TRUE(CreateSymbolicLinkW((root_ / "cache/docs").c_str(), (root_ / "Documents").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  ASSERT_TRUE(platform::live().remove_all(root_ / "cache", {}));
  // symlink_status looks at the entry itself and does not follow it, so a leftover link would be
  // seen too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "cache")));
  EXPECT_TRUE(fs::exists(root_ / "Documents/thesis.docx"));
  ASSERT_TRUE(CreateSymbolicLinkW((root_ / "docs-link").c_str(), (root_ / "Documents").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  fs::create_directories(root_ / "cache2");
  ASSERT_TRUE(CreateSymbolicLinkW((root_ / "cache2/on-the-way").c_str(), (root_ / "Documents").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  // Here the link is a middle part of the path and the last part is an ordinary file. Following
  // the link would delete the thesis outside cache2, so the walk must stop at the link.
  auto through = platform::live().remove_all(root_ / "cache2/on-the-way/thesis.docx", root_ / "cache2");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().code, 681);  // ERROR_STOPPED_ON_SYMLINK
  EXPECT_TRUE(fs::exists(root_ / "Documents/thesis.docx"));
}

// The system reads a path only up to a NUL: every call refuses such a path, so the entry its
// leading part names stays.
TEST_F(RemoveTest, APathWithANulNeverReachesTheSystem) {
  const fs::path victim = file("victim.txt");
  fs::create_directories(root_ / "Documents");
  std::ofstream(root_ / "Documents/thesis.docx", std::ios::binary) << "thesis";
  fs::create_directories(root_ / "empty");
  // A wide string carries its length, so the NUL stays inside the path. For victim.txt and the
  // tail x, native() holds both parts, while a call given c_str() would see victim.txt alone.
  auto with_nul = [](const fs::path& path, const std::wstring& tail) {
    std::wstring text = path.native();
    text.push_back(L'\0');
    text += tail;
    return fs::path(text);
  };
  // Generic because the calls return different result types; a call that wrongly succeeds yields 0
  // and so cannot equal ERROR_INVALID_NAME.
  auto code = [](const auto& result) { return result ? 0 : result.error().code; };
  platform::Os& os = platform::live();
  struct Case {
    const char* call;
    // Wrapping each call delays it until the loop below and gives lambdas of different types one
    // common type.
    std::function<int()> refused;
  };
  // The narrow strings state their length, since building them from the literal alone would stop
  // at the NUL: "/c", the NUL and "del" make 6 characters.
  const std::vector<Case> cases = {
      {"file_info", [&] { return code(os.file_info(with_nul(victim, L"x"))); }},
      {"target_info", [&] { return code(os.target_info(with_nul(victim, L"x"))); }},
      {"list_directory", [&] { return code(os.list_directory(with_nul(root_ / "Documents", L".band"))); }},
      {"move_to_trash", [&] { return code(os.move_to_trash(with_nul(root_ / "Documents", L".band"))); }},
      {"remove_file", [&] { return code(os.remove_file(with_nul(victim, L"x"))); }},
      {"remove_directory", [&] { return code(os.remove_directory(with_nul(root_ / "empty", L"x"))); }},
      {"remove_all", [&] { return code(os.remove_all(with_nul(root_ / "Documents", L".band"), {})); }},
      {"replace_file", [&] { return code(os.replace_file(with_nul(victim, L"x"), root_ / "other")); }},
      {"read_file", [&] { return code(os.read_file(with_nul(victim, L"\\x"), 100)); }},
      {"write_file", [&] { return code(os.write_file(with_nul(victim, L".new"), "text")); }},
      {"create_directories", [&] { return code(os.create_directories(with_nul(root_ / "made", L"\\x"))); }},
      {"run_tool", [&] { return code(os.run_tool({"cmd.exe", std::string("/c\0del", 6)})); }},
      {"start_detached", [&] { return code(os.start_detached({std::string("cmd.exe\0x", 9)})); }},
      {"shell_execute", [&] { return code(os.shell_execute("open", std::string("C:\\x.txt\0y", 10))); }},
      {"write_new_file", [&] { return code(platform::write_new_file(with_nul(root_ / "new", L""), "text")); }},
      {"FileLock", [&] { return code(platform::FileLock::acquire(with_nul(root_ / "lock", L""))); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.refused(), ERROR_INVALID_NAME) << c.call;
  // These three return no error code, so a refusal shows as false or as an invalid object,
  // although the leading part names something that exists.
  EXPECT_FALSE(os.exists(with_nul(victim, L"x")));
  EXPECT_FALSE(platform::DirHandle::open(with_nul(root_ / "Documents", L"x")).valid());
  EXPECT_FALSE(platform::FileReader::open(with_nul(victim, L"x")).valid());

  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(root_ / "Documents/thesis.docx"));
  EXPECT_TRUE(fs::exists(root_ / "empty"));
  // Each name is what some call would have left behind had it gone through: other from
  // replace_file, made from create_directories, and victim.txt.new if the NUL were merely dropped.
  for (const char* absent : {"other", "new", "lock", "made", "victim.txt.new"}) EXPECT_FALSE(fs::exists(root_ / absent)) << absent;
}

}  // namespace
}  // namespace norvel
