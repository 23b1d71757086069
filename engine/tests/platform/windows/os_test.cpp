// The live Windows face of the platform layer under Wine: known folders, the Recycle Bin, file
// records and listings, replacing a file, running tools with captured output and no console,
// detached and shell starts with waiting, processes, the environment, thread names, error texts
// and the elevation query. Behaviour is asserted (types, bytes, exit codes, paths gone or
// present), never Windows' message wording.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::KnownFolder;

std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

// Folds one UTF-16 unit at a time, so the length stays the same.
std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return lower(fs::path(a).make_preferred().wstring()) == lower(fs::path(b).make_preferred().wstring());
}

std::optional<std::wstring> variable(const wchar_t* name) {
  // A Windows environment value can have 32767 characters, so this size leaves room for the
  // terminating zero.
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  // 0 means missing or empty, and both count as no value here. A result as large as the buffer is
  // the size that would be needed, not a length written, so the buffer must not be read then.
  if (n == 0 || n >= std::size(buffer)) return std::nullopt;
  return std::wstring(buffer, n);
}

void write_file(const fs::path& path, const std::string& bytes) {
  // Binary mode keeps line breaks as they are, so the size on disk is exactly bytes.size(). An
  // existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as empty, so comparing the result with a non-empty text also
// proves that the file is there.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ends_with_os_error(const std::string& message, int code) {
  const std::string tail = " (os error " + std::to_string(code) + ")";
  // Strictly longer, so a message made of the number alone does not pass: for code 2 the ending
  // takes 13 characters and at least one more must come before it.
  return message.size() > tail.size() && message.ends_with(tail);
}

// A scratch folder below the system's temporary folder, removed afterwards.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name makes a leftover folder easy to trace to its test, and the unique part keeps
    // separate runs apart.
    dir_ = fs::temp_directory_path() / fs::path(platform::utf8_to_path(wintest::unique_name() + "-" + name()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The form with an error code does not throw, so a file that cannot be removed does not turn
    // the clean-up into a failure.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The current test is known only while one runs, which includes SetUp; outside a test the
  // pointer is null.
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  fs::path dir_;
  platform::Os& os_ = platform::live();
};

// --- Folders and the environment ---

TEST(KnownFolders, AreExistingFoldersMatchingTheProfileVariables) {
  struct Case {
    KnownFolder folder;
    const wchar_t* variable;
  };
  // Windows keeps each of these folders in a profile variable as well, which gives an answer
  // obtained without the code under test.
  const Case cases[] = {
      {KnownFolder::home, L"USERPROFILE"},
      {KnownFolder::config, L"APPDATA"},
      {KnownFolder::data, L"LOCALAPPDATA"},
  };
  for (const auto& c : cases) {
    // Adds the variable's name to every failure below, since the same checks run for all three
    // folders.
    SCOPED_TRACE(platform::path_to_utf8(c.variable));
    auto folder = platform::live().known_folder(c.folder);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute()) << utf8(*folder);
    EXPECT_TRUE(fs::is_directory(*folder)) << utf8(*folder);
    auto expected = variable(c.variable);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(same_path(*folder, *expected)) << utf8(*folder) << " vs " << utf8(*expected);
  }
  auto config = platform::live().known_folder(KnownFolder::config);
  auto data = platform::live().known_folder(KnownFolder::data);
  // Both values were checked for presence in the loop above, which would have ended the test
  // otherwise.
  EXPECT_FALSE(same_path(*config, *data)) << "roaming and local data are different folders";
}

TEST(KnownFolders, DownloadsIsAFolderOfItsOwn) {
  auto downloads = platform::live().known_folder(KnownFolder::downloads);
  auto home = platform::live().known_folder(KnownFolder::home);
  ASSERT_TRUE(downloads.has_value());
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(downloads->is_absolute()) << utf8(*downloads);
  // Downloads has no profile variable to compare with, so it is only required to be absolute and
  // not to fall back to the home folder.
  EXPECT_FALSE(same_path(*downloads, *home)) << utf8(*downloads);
}

TEST(UserHomes, ListTheProfilesTheSystemKeepsWithTheirVariablesExpanded) {
  const std::vector<fs::path> homes = platform::live().user_homes();
  auto listed = [&](const fs::path& folder) {
    return std::any_of(homes.begin(), homes.end(), [&](const fs::path& home) { return same_path(home, folder); });
  };
  auto profile = platform::live().known_folder(KnownFolder::home);
  ASSERT_TRUE(profile);
  EXPECT_TRUE(listed(*profile)) << utf8(*profile);
  // A profile kept in an expandable text: the list holds it with %SystemDrive% put in. The
  // system's own list of profiles is changed only in Wine's scratch prefix.
  if (!wintest::under_wine()) GTEST_SKIP() << "changes the machine's list of profiles";
  // The key has the form of an account identifier, as the entries of the real list do, with a
  // unique ending so that it meets no existing profile.
  const std::wstring account = L"S-1-5-21-" + platform::utf8_to_path(wintest::unique_name()).wstring();
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + account;
  HKEY created = nullptr;
  // KEY_WOW64_64KEY selects the 64-bit view of the registry whatever the bitness of the test
  // program. The removal below has to name the same view, or it would look for the key elsewhere.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  const std::wstring folder = L"%SystemDrive%\\Perfiles\\ana";
  // The size is in bytes and includes the terminating zero: 26 characters give (26 + 1) * 2 = 54.
  // The type REG_EXPAND_SZ marks the text as one whose variables are still to be put in.
  RegSetValueExW(created, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(created);
  // The list is asked for again, because `homes` was taken before the key existed. The answer is
  // kept in a variable so that the key can go before anything is checked.
  const bool found = [&] {
    const std::vector<fs::path> now = platform::live().user_homes();
    const fs::path expected = fs::path(*variable(L"SystemDrive") + L"\\Perfiles\\ana");
    return std::any_of(now.begin(), now.end(), [&](const fs::path& home) { return same_path(home, expected); });
  }();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
  EXPECT_TRUE(found);
}

TEST(Environment, ListsVariablesWithUnicodeValues) {
  // The process number keeps the name apart from variables that are already set.
  const std::wstring name = L"NORVEL_PRUEBA_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"Ñandú ✓=sí"));
  auto variables = platform::live().environment();
  const std::string wanted = platform::path_to_utf8(name);
  auto found = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.first == wanted; });
  ASSERT_NE(found, variables.end());
  EXPECT_EQ(found->second, "Ñandú ✓=sí") << "only the first '=' separates name and value";
  // Windows ignores case in variable names and the system may spell this one "Path", so the names
  // are compared in lower case.
  auto path = std::find_if(variables.begin(), variables.end(),
                           [](const auto& v) { return lower(platform::utf8_to_path(v.first).wstring()) == L"path"; });
  EXPECT_NE(path, variables.end());
  // A null value deletes the variable, so the tests that follow in this process do not see it.
  SetEnvironmentVariableW(name.c_str(), nullptr);
}

TEST(Environment, ProcessorsAndProgramPath) {
  auto processors = platform::live().logical_processors();
  ASSERT_TRUE(processors.has_value());
  EXPECT_GE(*processors, 1u);

  auto program = platform::live().executable_path();
  ASSERT_TRUE(program.ok()) << program.error().message;
  // The name of this test program itself; the process list is checked against the same name below.
  EXPECT_EQ(lower(program->filename().wstring()), L"norvel_win_os.exe");
  EXPECT_TRUE(fs::exists(*program));
}

TEST(Processes, ListTheRunningProgramWithItsExecutable) {
  auto processes = platform::live().processes();
  const DWORD self = GetCurrentProcessId();
  // Finds the entry by process number, because a second run of the tests would have the same name.
  auto me = std::find_if(processes.begin(), processes.end(), [&](const auto& p) { return p.pid == self; });
  ASSERT_NE(me, processes.end());
  EXPECT_EQ(lower(platform::utf8_to_path(me->name).wstring()), L"norvel_win_os.exe");
  ASSERT_TRUE(me->executable.has_value());
  EXPECT_TRUE(same_path(*me->executable, platform::live().executable_path().value()));
  EXPECT_TRUE(me->alive);
  EXPECT_GT(processes.size(), 1u) << "Wine's own services run beside the tests";
}

TEST(Threads, NamesAreSetAndReadBack) {
  std::string seen;
  // A thread's name belongs to that thread, so it is set and read on the same one. Using a worker
  // leaves the name of the test's main thread alone.
  std::thread worker([&] {
    platform::live().set_thread_name("norvel-trabajo ✓");
    seen = platform::live().thread_name();
  });
  // The join comes before `seen` is read, so the worker's write is complete and there is no race.
  worker.join();
  EXPECT_EQ(seen, "norvel-trabajo ✓");
}

TEST(Elevation, AgreesWithTheProcessToken) {
  const bool elevated = platform::live().is_elevated();
  if (wintest::under_wine()) {
    EXPECT_TRUE(elevated) << "Wine's user is an administrator";
    return;
  }
  // On a real system the answer depends on how the tests were started, so it is compared with the
  // process token, asked directly, instead of with a fixed value.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size));
  CloseHandle(token);
  EXPECT_EQ(elevated, elevation.TokenIsElevated != 0);
}

// --- Error texts ---

TEST(ErrorTexts, CarryTheSystemTextAndTheNumber) {
  struct Case {
    int code;
    ErrorKind kind;
  };
  // Missing file and missing folder are two codes with one kind. A sharing violation is
  // deliberately not a refused permission: the file is in use, and other rights would not help.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::not_found},   {ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {ERROR_ACCESS_DENIED, ErrorKind::permission_denied}, {ERROR_CANCELLED, ErrorKind::cancelled},
      {ERROR_INVALID_PARAMETER, ErrorKind::other},    {ERROR_ALREADY_EXISTS, ErrorKind::other},
      {ERROR_SHARING_VIOLATION, ErrorKind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = platform::error_text(c.code);
    ASSERT_TRUE(ends_with_os_error(text, c.code)) << text;
    // Cuts the message at the last occurrence of the ending, which leaves the system's own text
    // for the checks below.
    const std::string message = text.substr(0, text.rfind(" (os error "));
    EXPECT_FALSE(message.empty());
    // The texts Windows supplies usually end in a line break, which has to be trimmed before the
    // number is appended so that the message stays on one line.
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << "no line break: " << text;
    EXPECT_NE(message.back(), ' ');
    const auto error = platform::os_error(c.code);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.message, text);
  }
  // The hexadecimal value is 36984440 in decimal, which is how the message has to write it.
  const std::string unknown = platform::error_text(0x2345678);
  EXPECT_TRUE(ends_with_os_error(unknown, 0x2345678)) << unknown;
  // Longer than the ending alone, so some words must stand before the number even though the
  // system may have no text for the code.
  EXPECT_GT(unknown.size(), std::string(" (os error 36984440)").size()) << "a text even for an unknown code";
}

// --- Files ---

using Files = Scratch;

TEST_F(Files, InfoGivesKindSizeAndTimeWithoutFollowingAnything) {
  // Characters beyond ASCII show that the path reaches the wide calls undamaged.
  const fs::path file = dir_ / fs::path(platform::utf8_to_path("informe ñ ✓.txt"));
  write_file(file, std::string(1234, 'a'));
  // Five minutes on each side absorb coarse file times and small clock differences. A mistake in
  // converting from Windows' 1601 epoch to the 1970 one would miss by centuries and still be
  // caught.
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(5);
  auto info = os_.file_info(file);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->kind, platform::FileKind::file);
  EXPECT_FALSE(info->is_link);
  EXPECT_EQ(info->size, 1234u);
  ASSERT_TRUE(info->modified.has_value());
  EXPECT_GT(*info->modified, before);
  EXPECT_LT(*info->modified, std::chrono::system_clock::now() + std::chrono::minutes(5));

  auto folder = os_.file_info(dir_);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->kind, platform::FileKind::directory);
  EXPECT_TRUE(folder->is_walkable_dir());

  auto missing = os_.file_info(dir_ / L"no-existe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(ends_with_os_error(missing.error().message, missing.error().code));
}

TEST_F(Files, ExistsSeesFilesAndFoldersAndNothingElse) {
  const fs::path file = dir_ / fs::path(platform::utf8_to_path("ñ.txt"));
  write_file(file, "x");
  EXPECT_TRUE(os_.exists(file));
  EXPECT_TRUE(os_.exists(dir_));
  EXPECT_FALSE(os_.exists(dir_ / L"no-existe"));
  // Here the parent folder is missing as well, for which Windows has a different code than for a
  // missing file; the answer must be no in both cases.
  EXPECT_FALSE(os_.exists(dir_ / L"no-existe" / L"tampoco"));
}

TEST_F(Files, ListingGivesEveryEntryWithItsRecord) {
  write_file(dir_ / L"a.bin", std::string(10, 'x'));
  write_file(dir_ / fs::path(platform::utf8_to_path("ñandú.txt")), "");
  // "deep" lies one level further down, so it must not show up in the listing of dir_. It also
  // serves as the empty folder below.
  fs::create_directories(dir_ / L"sub" / L"deep");
  auto entries = os_.list_directory(dir_);
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  std::vector<std::string> names;
  for (const auto& e : entries.value()) {
    ASSERT_TRUE(e.info.has_value()) << utf8(e.path);
    names.push_back(utf8(e.path.filename()));
    if (e.path.filename() == L"a.bin") {
      EXPECT_EQ(e.info->size, 10u);
    }
    if (e.path.filename() == L"sub") {
      EXPECT_TRUE(e.info->is_walkable_dir());
    }
    EXPECT_TRUE(same_path(e.path.parent_path(), dir_));
  }
  // The order of a listing is not promised, so the names are sorted first. The comparison goes by
  // bytes, which puts "ñ" (C3 B1) after the ASCII letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "sub", "ñandú.txt"}));

  // Even an empty folder yields "." and ".." from the Windows search calls, so this shows that
  // both are filtered out.
  auto empty = os_.list_directory(dir_ / L"sub" / L"deep");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty()) << "'.' and '..' are left out";
  auto missing = os_.list_directory(dir_ / L"no-existe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST_F(Files, SymbolicLinksAreLinksAndNotFollowed) {
  NORVEL_SKIP_ON_WINE("Wine 8.0: CreateSymbolicLinkW reports success and creates nothing, and FindFirstFileExW "
                      "reports reparse tag 0");
  fs::create_directories(dir_ / L"target");
  write_file(dir_ / L"target" / L"big", std::string(5000, 'b'));
  const fs::path link = dir_ / L"link";
  // The unprivileged flag lets a user without administrator rights create the link when developer
  // mode is on.
  ASSERT_TRUE(CreateSymbolicLinkW(link.c_str(), (dir_ / L"target").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  auto info = os_.file_info(link);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->is_link);
  // A link to a folder must not count as walkable, or a walk over the tree would leave it or go
  // round in circles.
  EXPECT_FALSE(info->is_walkable_dir());
  auto entries = os_.list_directory(dir_);
  ASSERT_TRUE(entries.ok());
  // The record in a listing has to mark links just as file_info does, and must not mark the folder
  // a link points to.
  for (const auto& e : entries.value()) {
    if (e.path.filename() == L"link") {
      EXPECT_TRUE(e.info->is_link);
    }
    if (e.path.filename() == L"target") {
      EXPECT_FALSE(e.info->is_link);
    }
  }
}

TEST_F(Files, ReplaceFilePutsTheSourceInTheTargetsPlace) {
  const fs::path source = dir_ / L"nuevo.json.tmp";
  const fs::path target = dir_ / L"estado.json";
  // The order used for saving a file: the new content is written beside the target first and then
  // put in its place, so the target holds either the old text or the new one.
  write_file(source, "{\"v\":2}");
  write_file(target, "{\"v\":1}");
  ASSERT_TRUE(os_.replace_file(source, target).ok());
  EXPECT_EQ(read_file(target), "{\"v\":2}");
  EXPECT_FALSE(fs::exists(source));

  // The source is written again because the first replacement moved it away.
  write_file(source, "primero");
  const fs::path fresh = dir_ / L"nuevo.json";
  ASSERT_TRUE(os_.replace_file(source, fresh).ok()) << "a missing target is simply created";
  EXPECT_EQ(read_file(fresh), "primero");

  auto missing = os_.replace_file(dir_ / L"no-existe", target);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(read_file(target), "{\"v\":2}") << "a failed replace leaves the target alone";
}

TEST_F(Files, ReplaceFileFailsWhileTheTargetIsOpenWithoutDeleteSharing) {
  const fs::path source = dir_ / L"nuevo";
  const fs::path target = dir_ / L"abierto";
  write_file(source, "nuevo");
  write_file(target, "viejo");
  // Sharing only reads denies others the right to delete or rename the file while this handle is
  // open, which is what replacing it would need.
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto replaced = os_.replace_file(source, target);
  // Closed before the check, because a failing ASSERT leaves the test at once, and an open handle
  // would keep TearDown from removing the folder.
  CloseHandle(held);
  ASSERT_FALSE(replaced.ok());
  EXPECT_TRUE(ends_with_os_error(replaced.error().message, replaced.error().code)) << replaced.error().message;
  EXPECT_EQ(read_file(target), "viejo");
  EXPECT_EQ(read_file(source), "nuevo") << "nothing is lost";
}

TEST_F(Files, RemoveFileTakesFilesOnlyAndKeepsWhatItRefuses) {
  const fs::path file = dir_ / fs::path(platform::utf8_to_path("borrar ñ.txt"));
  write_file(file, "x");
  ASSERT_TRUE(os_.remove_file(file).ok());
  EXPECT_FALSE(fs::exists(file));

  // The second removal of the same path has to be an error, so a caller can tell that nothing was
  // removed.
  auto missing = os_.remove_file(file);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(ends_with_os_error(missing.error().message, missing.error().code));

  fs::create_directories(dir_ / L"carpeta");
  EXPECT_FALSE(os_.remove_file(dir_ / L"carpeta").ok()) << "a folder is not a file";
  EXPECT_TRUE(fs::is_directory(dir_ / L"carpeta"));

  const fs::path read_only = dir_ / L"solo-lectura";
  write_file(read_only, "r");
  // Windows refuses to delete a file with this attribute. The refusal must come through rather
  // than be worked around by clearing the attribute.
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  auto refused = os_.remove_file(read_only);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::permission_denied);
  EXPECT_TRUE(fs::exists(read_only));
  // Makes it an ordinary file again, so that it does not get in the way of removing the scratch
  // folder.
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);

  const fs::path held = dir_ / L"abierto";
  write_file(held, "h");
  // Without FILE_SHARE_DELETE in the handle's sharing, a deletion by anyone else fails until it is
  // closed.
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  auto in_use = os_.remove_file(held);
  CloseHandle(handle);
  ASSERT_FALSE(in_use.ok()) << "a file open without delete sharing stays";
  EXPECT_TRUE(fs::exists(held));
}

TEST_F(Files, RemoveDirectoryTakesEmptyFoldersOnly) {
  fs::create_directories(dir_ / L"vacía");
  ASSERT_TRUE(os_.remove_directory(dir_ / L"vacía").ok());
  EXPECT_FALSE(fs::exists(dir_ / L"vacía"));

  fs::create_directories(dir_ / L"llena");
  // One file inside is enough to make the folder non-empty. Reading it back afterwards shows that
  // the call did not empty the folder before failing.
  write_file(dir_ / L"llena" / L"dentro", "d");
  auto full = os_.remove_directory(dir_ / L"llena");
  ASSERT_FALSE(full.ok());
  EXPECT_TRUE(ends_with_os_error(full.error().message, full.error().code));
  EXPECT_EQ(read_file(dir_ / L"llena" / L"dentro"), "d") << "nothing inside is touched";

  write_file(dir_ / L"archivo", "a");
  // The counterpart of remove_file refusing a folder: each call takes its own kind of entry and
  // leaves the other in place.
  EXPECT_FALSE(os_.remove_directory(dir_ / L"archivo").ok());
  EXPECT_TRUE(fs::exists(dir_ / L"archivo"));
  auto missing = os_.remove_directory(dir_ / L"no-existe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST_F(Files, RemovingALinkNeverTouchesItsTarget) {
  NORVEL_SKIP_ON_WINE("Wine 8.0: CreateSymbolicLinkW reports success and creates nothing");
  fs::create_directories(dir_ / L"destino");
  write_file(dir_ / L"destino" / L"queda", "q");
  write_file(dir_ / L"archivo-destino", "f");
  ASSERT_TRUE(CreateSymbolicLinkW((dir_ / L"enlace-carpeta").c_str(), (dir_ / L"destino").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  ASSERT_TRUE(CreateSymbolicLinkW((dir_ / L"enlace-archivo").c_str(), (dir_ / L"archivo-destino").c_str(),
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  // On Windows a link to a folder is itself a folder entry, so it is the folder call that removes
  // it, taking the link and not what it points to.
  EXPECT_FALSE(os_.remove_file(dir_ / L"enlace-carpeta").ok()) << "a folder link goes with remove_directory";
  ASSERT_TRUE(os_.remove_directory(dir_ / L"enlace-carpeta").ok());
  ASSERT_TRUE(os_.remove_file(dir_ / L"enlace-archivo").ok());
  // The content is read back, not just looked for, since a removal that followed the link would
  // have emptied the target.
  EXPECT_EQ(read_file(dir_ / L"destino" / L"queda"), "q");
  EXPECT_EQ(read_file(dir_ / L"archivo-destino"), "f");
}

// --- The Recycle Bin ---

using RecycleBin = Scratch;

// Wine's Recycle Bin is the Linux user's trash: $XDG_DATA_HOME/Trash/files, which the test
// script points at a scratch folder.
std::optional<fs::path> wine_trash_files() {
  // Reads the variable of the Linux side, which Wine passes on to the programs it runs.
  auto data = variable(L"XDG_DATA_HOME");
  if (!data) return std::nullopt;
  std::wstring unix_path = *data;
  std::replace(unix_path.begin(), unix_path.end(), L'/', L'\\');
  // Wine shows the Unix root as drive Z:, so with the variable at /tmp/t the result is
  // Z:\tmp\t\Trash\files.
  return fs::path(L"Z:" + unix_path) / L"Trash" / L"files";
}

TEST_F(RecycleBin, TakesFilesAndFoldersAndTheyLeaveTheirPlace) {
  const fs::path file = dir_ / fs::path(platform::utf8_to_path("papelera ñ ✓.log"));
  write_file(file, "basura");
  const fs::path folder = dir_ / L"carpeta";
  // Two levels with a file at the bottom, so the check in the trash can show that the folder
  // arrived with everything below it.
  fs::create_directories(folder / L"dentro");
  write_file(folder / L"dentro" / L"x.tmp", "x");

  ASSERT_TRUE(os_.move_to_trash(file).ok());
  EXPECT_FALSE(fs::exists(file));
  auto moved = os_.move_to_trash(folder);
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(dir_)) << "only the named path goes";

  if (wintest::under_wine()) {
    auto trash = wine_trash_files();
    ASSERT_TRUE(trash.has_value()) << "the test script sets XDG_DATA_HOME";
    bool file_there = false;
    bool folder_there = false;
    for (const auto& entry : fs::directory_iterator(*trash)) {
      const std::string name = utf8(entry.path().filename());
      // Matches the beginning of the name without its extension, so an entry that the trash
      // renamed at the end to keep it apart is still found. The content then tells that it is the
      // same file.
      if (name.starts_with("papelera ñ ✓")) file_there = read_file(entry.path()) == "basura";
      if (name.starts_with("carpeta")) folder_there = fs::exists(entry.path() / L"dentro" / L"x.tmp");
    }
    EXPECT_TRUE(file_there) << "the file is in the Recycle Bin, not deleted";
    EXPECT_TRUE(folder_there) << "the folder is in the Recycle Bin with its content";
  }
}

TEST_F(RecycleBin, AFolderNamedWithATrailingSeparatorGoesWhole) {
  const fs::path folder = dir_ / L"con barra";
  fs::create_directories(folder);
  write_file(folder / L"f", "f");
  // Appending an empty name gives the path a final separator, as in "con barra\", which has to
  // mean the folder itself.
  auto moved = os_.move_to_trash(folder / L"");
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(dir_));
}

TEST_F(RecycleBin, AHeldFileStaysAndIsReportedAndAReadOnlyFileGoes) {
  const fs::path held = dir_ / L"en uso.txt";
  write_file(held, "abierto");
  // The handle does not share deletion, so the shell cannot move the file while it is open.
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  auto in_use = os_.move_to_trash(held);
  CloseHandle(handle);
  EXPECT_FALSE(in_use.ok()) << "never reported moved while it is still in place";
  // The check above does not end the test, so the error is read only when there is one.
  if (!in_use.ok()) {
    EXPECT_FALSE(in_use.error().message.empty());
  }
  EXPECT_EQ(read_file(held), "abierto");

  const fs::path read_only = dir_ / L"solo lectura.txt";
  write_file(read_only, "r");
  // Unlike remove_file, which refuses a read-only file, the Recycle Bin takes it; moving there can
  // be undone.
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  auto moved = os_.move_to_trash(read_only);
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_FALSE(fs::exists(read_only));
}

TEST_F(RecycleBin, APathBeyondMaxPathIsMovedOrReportedNeverBoth) {
  // The shell's operation has a 260-character limit; whatever it does with a longer path, the
  // answer must say it: moved and gone, or an error and still there.
  std::wstring deep = L"\\\\?\\" + dir_.wstring();
  // Each round adds 51 characters, so six of them add 306 and pass MAX_PATH by themselves. The
  // letter changes from a to f. The folders are made one by one because CreateDirectoryW makes a
  // single level.
  for (int i = 0; i < 6; ++i) {
    deep += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::wstring file = deep + L"\\largo.txt";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  ASSERT_GT(file.size(), static_cast<std::size_t>(MAX_PATH));
  // Drops the four characters of the long-path prefix, so the call gets the ordinary path that a
  // caller would pass.
  auto moved = os_.move_to_trash(fs::path(file.substr(4)));
  // Asks through the prefixed form, since a plain query could fail because of the length and look
  // like a missing file.
  const bool still_there = GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Exactly one of the two must hold: moved and gone gives true and false, refused and in place
  // gives false and true. Equal values mean a false report or a lost file.
  EXPECT_NE(moved.ok(), still_there) << (moved.ok() ? "reported moved" : moved.error().message);
}

TEST_F(RecycleBin, MissingPathIsAnErrorAndRelativePathsAreResolved) {
  auto missing = os_.move_to_trash(dir_ / L"no-existe.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(ends_with_os_error(missing.error().message, missing.error().code));

  // The current folder belongs to the whole process, so it is put back before the checks that
  // could end the test. Windows also would not let TearDown remove a folder that is still the
  // current one.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  write_file(dir_ / L"relativo.txt", "r");
  auto relative = os_.move_to_trash(L"relativo.txt");
  fs::current_path(previous);
  ASSERT_TRUE(relative.ok()) << relative.error().message;
  EXPECT_FALSE(fs::exists(dir_ / L"relativo.txt"));
}

// --- Programs ---

using Programs = Scratch;

// The path of the helper program as UTF-8 text, to stand first in an argument vector. The helper
// carries out the arguments after it in order.
std::string helper() { return platform::path_to_utf8(wintest::helper_program()); }

TEST_F(Programs, RunToolCapturesBothStreamsAndTheExitCode) {
  // Output goes to the two streams in turn. Each must be captured on its own and in its own order,
  // so "mundo" may not appear between the two lines of standard output.
  auto run = os_.run_tool({helper(), "out", "hola", "err", "mundo", "out", "ñandú ✓", "exit", "3"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_code, 3);
  // The helper writes "\n" in text mode, which the C runtime turns into "\r\n"; the captured bytes
  // are passed on as they came.
  EXPECT_EQ(run->out, "hola\r\nñandú ✓\r\n");
  EXPECT_EQ(run->err, "mundo\r\n");

  // Without the exit verb the helper reaches its end and returns 0.
  auto zero = os_.run_tool({helper(), "out", "listo"});
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->exit_code, 0);
  // 259 is also the value Windows reports for a program that is still running (STILL_ACTIVE), so
  // waiting by comparing the exit code would never finish here.
  auto large = os_.run_tool({helper(), "exit", "259"});
  ASSERT_TRUE(large.ok());
  EXPECT_EQ(large->exit_code, 259);
}

TEST_F(Programs, RunToolPassesArgumentsExactlyAsGiven) {
  // Windows passes one command line that the program splits again, so these are the hard cases:
  // blanks and tabs, an empty argument, inner quotes, and final backslashes that would escape a
  // closing quote. The last two would change if a command shell were involved.
  const std::vector<std::string> args = {
      "dos palabras", "", "con \"comillas\"", "barra\\", "barras\\\\", "\\\\servidor\\recurso",
      "tab\tdentro", "ñandú ✓", "a\\\"b", "%PATH%", "&|<>^",
  };
  std::vector<std::string> argv = {helper(), "args"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = os_.run_tool(argv);
  ASSERT_TRUE(run.ok()) << run.error().message;
  std::string expected;
  // The helper writes one line per argument, so an argument split in two or dropped changes the
  // number of lines. The empty argument must give an empty line.
  for (const auto& a : args) expected += a + "\r\n";
  EXPECT_EQ(run->out, expected);
}

TEST_F(Programs, RunToolStartsAProgramWhosePathHasSpacesAndNonAscii) {
  const fs::path folder = dir_ / fs::path(platform::utf8_to_path("carpeta con espacios ñ"));
  fs::create_directories(folder);
  // A copy under such a path puts the blanks and the "ñ" into the program's own name, the first
  // part of the command line, rather than into an argument.
  const fs::path copy = folder / L"ayudante.exe";
  fs::copy_file(wintest::helper_program(), copy);
  auto run = os_.run_tool({platform::path_to_utf8(copy), "out", "desde la copia", "exit", "4"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_code, 4);
  EXPECT_EQ(run->out, "desde la copia\r\n");
}

TEST_F(Programs, RunToolHasNoConsoleAndEmptyInput) {
  // The second verb reads its input to the end and counts the bytes. An input left open would make
  // the helper wait and the call hang; an empty one gives 0.
  auto console = os_.run_tool({helper(), "console", "stdin"});
  ASSERT_TRUE(console.ok()) << console.error().message;
  EXPECT_EQ(console->out, "no console\r\n0\r\n");
}

TEST_F(Programs, RunToolDrainsLargeOutputOnBothStreams) {
  // The helper writes blocks of 1000 bytes to the two streams in turn, far more in total than a
  // pipe holds by default. Reading one stream to its end before the other would leave both sides
  // waiting for each other.
  auto run = os_.run_tool({helper(), "fill", "300000"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->out, std::string(300000, 'x'));
  EXPECT_EQ(run->err, std::string(300000, 'y'));
}

TEST_F(Programs, RunToolStartsSystemProgramsByName) {
  // No folder is given, so the system's search for programs has to find it. Only the word is
  // looked for, since the exact line is up to cmd.
  auto run = os_.run_tool({"cmd.exe", "/c", "echo", "hola"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_NE(run->out.find("hola"), std::string::npos) << run->out;
  auto failing = os_.run_tool({"cmd.exe", "/c", "exit", "5"});
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->exit_code, 5);
}

TEST_F(Programs, RunToolOfAMissingProgramFailsToStart) {
  auto run = os_.run_tool({platform::path_to_utf8(dir_ / L"no-existe.exe")});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(ends_with_os_error(run.error().message, run.error().code));
  // An empty vector names no program, and that has to be an error as well.
  EXPECT_FALSE(os_.run_tool({}).ok());
}

// Looks every 20 ms until the limit has passed. The steady clock is used because changes to the
// system time do not move it, and the last look catches a file made during the final sleep.
bool appears_within(const fs::path& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fs::exists(path);
}

TEST_F(Programs, StartDetachedRunsWithoutWaiting) {
  // The program cannot end before the test has made `release` (or a minute has passed): when the
  // call returns with the mark missing, it did not wait, however slow the machine.
  const fs::path release = dir_ / L"detached.release";
  const fs::path mark = dir_ / L"detached.mark";
  // The verbs run in order, so the mark can appear only after the wait for `release` is over.
  ASSERT_TRUE(os_.start_detached({helper(), "await", platform::path_to_utf8(release), "touch", platform::path_to_utf8(mark)})
                  .ok());
  EXPECT_FALSE(fs::exists(mark)) << "the call waited for the program";
  // Creating the file lets the program go on. It is made after the check above, which would
  // otherwise depend on which side was faster.
  std::ofstream(release).close();
  EXPECT_TRUE(appears_within(mark, std::chrono::seconds(60)));
  // A program that is missing is reported by the call itself, although the call does not wait for
  // the programs it starts.
  EXPECT_FALSE(os_.start_detached({platform::path_to_utf8(dir_ / L"no-existe.exe")}).ok());
}

TEST_F(Programs, StartDetachedVerbatimPassesArgumentsAsTheyStand) {
  // The verbatim form carries quotes the caller placed itself (explorer's "/select,\"path\"").
  const fs::path mark = dir_ / L"con espacio" / L"verbatim.mark";
  fs::create_directories(mark.parent_path());
  std::string quoted = "\"";
  quoted += platform::path_to_utf8(mark);
  quoted += '"';
  // The quotes are already part of the argument. The standard form would escape them, and the
  // helper would get them as characters of the file name.
  ASSERT_TRUE(os_.start_detached({helper(), "touch", quoted}, platform::Quoting::verbatim).ok());
  EXPECT_TRUE(appears_within(mark, std::chrono::seconds(20)));

  const fs::path plain = dir_ / L"con espacio" / L"standard.mark";
  ASSERT_TRUE(os_.start_detached({helper(), "touch", platform::path_to_utf8(plain)}).ok());
  EXPECT_TRUE(appears_within(plain, std::chrono::seconds(20))) << "the standard form quotes by itself";
}

TEST_F(Programs, ShellExecuteAndWaitReturnsTheExitCodeAfterTheProgramEnds) {
  const fs::path mark = dir_ / L"waited.mark";
  // The parameters are one text here, not a vector, so the path carries its own quotes. The 300 ms
  // come before the mark, so a call that returned early would find no file.
  auto code = os_.shell_execute_and_wait("open", helper(), "sleep 300 touch \"" + platform::path_to_utf8(mark) +
                                                                "\" exit 7");
  ASSERT_TRUE(code.ok()) << code.error().message;
  EXPECT_EQ(code.value(), 7);
  EXPECT_TRUE(fs::exists(mark)) << "the program had finished when the call returned";

  auto missing = os_.shell_execute_and_wait("open", platform::path_to_utf8(dir_ / L"no-existe.exe"));
  ASSERT_FALSE(missing.ok());
  // A failed start must be an error of its own and not be mistaken for an exit code.
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found) << missing.error().message;
}

TEST_F(Programs, ShellExecuteAndWaitWaitsForWhatTheProgramStarted) {
  // As an uninstaller that hands over to a copy of itself and ends at once: the call returns once
  // the copy has ended too.
  const fs::path mark = dir_ / L"handed over.mark";
  // The helper starts a copy of itself with the remaining verbs and ends. The 1500 ms are spent in
  // the copy, so waiting for the first program alone would return well before the mark exists.
  auto code = os_.shell_execute_and_wait("open", helper(), "handover sleep 1500 touch \"" +
                                                                platform::path_to_utf8(mark) + "\"");
  ASSERT_TRUE(code.ok()) << code.error().message;
  // The 0 is the status of the program the call started, not of the copy it left behind.
  EXPECT_EQ(code.value(), 0);
  EXPECT_TRUE(fs::exists(mark)) << "the started program's own child had finished when the call returned";
}

TEST_F(Programs, ShellExecuteRunasStartsTheProgramElevated) {
  // The restart as administrator: the "runas" verb (Wine's user is an administrator already, so
  // no prompt appears).
  ASSERT_TRUE(os_.is_elevated());
  // The exit status has to come back through the elevated start too, and 11 cannot be confused
  // with a plain success.
  auto code = os_.shell_execute_and_wait("runas", helper(), "exit 11");
  ASSERT_TRUE(code.ok()) << code.error().message;
  EXPECT_EQ(code.value(), 11);
}

TEST_F(Programs, ShellExecuteStartsAndReturns) {
  const fs::path mark = dir_ / L"shell.mark";
  ASSERT_TRUE(os_.shell_execute("open", helper(), "touch \"" + platform::path_to_utf8(mark) + "\"").ok());
  // The call may return before the program has done its work, so the mark is waited for and not
  // expected at once.
  EXPECT_TRUE(appears_within(mark, std::chrono::seconds(20)));
  auto missing = os_.shell_execute("open", platform::path_to_utf8(dir_ / L"no-existe.exe"));
  ASSERT_FALSE(missing.ok());
  // Even without waiting for the program's end, the call knows whether it could be started and has
  // to say so.
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace norvel
