// The Windows folder listing on paths past the 260-character limit and names beyond ASCII.
#include "platform/walk.h"

#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "wine.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsWalkPaths, LongPathsAreListedAndRead) {
  fs::path root = fs::temp_directory_path() / fs::path(wintest::unique_name() + "-long");
  fs::path deep = root;
  std::wstring long_name(60, L'd');
  for (int i = 0; i < 6; ++i) deep /= long_name;  // well past 260 characters
  std::error_code error;
  fs::create_directories(L"\\\\?\\" + deep.wstring(), error);
  ASSERT_FALSE(error) << error.message();
  DirHandle dir = DirHandle::open(deep);
  EXPECT_TRUE(dir.valid());
  std::vector<ListedEntry> entries;
  EXPECT_TRUE(dir.list(entries));
  EXPECT_TRUE(entries.empty());
  {
    std::ofstream out(fs::path(L"\\\\?\\" + (deep / L"f.bin").wstring()), std::ios::binary);
    out << "content";
  }
  ASSERT_TRUE(dir.list(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].bytes, 7u);
  FileReader reader = FileReader::open(deep / L"f.bin");
  ASSERT_TRUE(reader.valid());
  char buffer[16];
  auto count = reader.read(buffer, sizeof buffer);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(buffer, *count), "content");
  reader = FileReader();
  fs::remove_all(L"\\\\?\\" + root.wstring(), error);
}

TEST(WindowsWalkPaths, NamesBeyondAsciiComeBackAsUtf8) {
  fs::path root = fs::temp_directory_path() / fs::path(wintest::unique_name() + "-names");
  fs::create_directories(root);
  { std::ofstream out(root / fs::path(L"\u00e9t\u00e9.txt")); }
  DirHandle dir = DirHandle::open(root);
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(dir.list(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(name_text(entries[0].name), "\xc3\xa9t\xc3\xa9.txt");
  std::error_code error;
  fs::remove_all(root, error);
}

// NTFS keeps times up to the year 30828, past what the clock's nanoseconds reach (2262): such a
// time reads as the clock's last instant instead of wrapping into the past.
TEST(WindowsWalkPaths, TimesPastTheClocksRangeReadAsItsEnd) {
  fs::path root = fs::temp_directory_path() / fs::path(wintest::unique_name() + "-times");
  fs::create_directories(root);
  { std::ofstream out(root / L"future.bin"); }
  HANDLE file = CreateFileW((root / L"future.bin").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::uint64_t year_2400 = 116444736000000000ULL + 13569465600ULL * 10000000ULL;
  FILETIME future{static_cast<DWORD>(year_2400), static_cast<DWORD>(year_2400 >> 32)};
  EXPECT_TRUE(SetFileTime(file, nullptr, &future, &future));
  CloseHandle(file);
  DirHandle dir = DirHandle::open(root);
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(dir.list(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].modified, TimePoint::max());
  EXPECT_EQ(entries[0].accessed, TimePoint::max());
  std::error_code error;
  fs::remove_all(root, error);
}

// The root of an empty drive has no entries at all, not even "." and "..": its listing is empty,
// not failed. A drive letter is lent to an empty folder for the test (subst).
TEST(WindowsWalkPaths, EmptyDriveRootListsAsEmpty) {
  fs::path empty = fs::temp_directory_path() / fs::path(wintest::unique_name() + "-root");
  fs::create_directories(empty);
  const wchar_t* drive = nullptr;
  for (const wchar_t* letter : {L"R:", L"S:", L"T:", L"U:", L"V:", L"W:"}) {
    if (GetDriveTypeW((std::wstring(letter) + L"\\").c_str()) == DRIVE_NO_ROOT_DIR &&
        DefineDosDeviceW(0, letter, empty.c_str())) {
      drive = letter;
      break;
    }
  }
  // Wine 8.0 accepts DefineDosDeviceW but maps drive letters through its prefix only.
  const char* wine_gap = "Wine 8.0 cannot lend a drive letter to a folder (DefineDosDeviceW)";
  if (drive == nullptr) {
    NORVEL_SKIP_ON_WINE(wine_gap);
    FAIL() << "no free drive letter to lend";
  }
  if (GetFileAttributesW((std::wstring(drive) + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES) {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive, empty.c_str());
    NORVEL_SKIP_ON_WINE(wine_gap);
    FAIL() << "the lent drive letter cannot be reached";
  }
  DirHandle dir = DirHandle::open(std::wstring(drive) + L"\\");
  std::vector<ListedEntry> entries{ListedEntry{}};
  bool listed = dir.valid() && dir.list(entries);
  DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive, empty.c_str());
  std::error_code error;
  fs::remove_all(empty, error);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace norvel::platform
