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
  // Six components of 60 characters, each with a separator, add 366 characters to the root.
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
    // The braces close the stream, so all seven bytes are written before the size is listed.
    std::ofstream out(fs::path(L"\\\\?\\" + (deep / L"f.bin").wstring()), std::ios::binary);
    out << "content";
  }
  // The same handle is listed a second time and must show the file added since the first listing.
  ASSERT_TRUE(dir.list(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].bytes, 7u);
  FileReader reader = FileReader::open(deep / L"f.bin");
  ASSERT_TRUE(reader.valid());
  char buffer[16];
  auto count = reader.read(buffer, sizeof buffer);
  ASSERT_TRUE(count);
  // The buffer has no terminating null, so the string is built from the returned count.
  EXPECT_EQ(std::string(buffer, *count), "content");
  // Drops the reader on f.bin before the tree is deleted.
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
  // U+00E9 takes two bytes in UTF-8, C3 A9, so the seven characters of the name come back as nine
  // bytes.
  EXPECT_EQ(name_text(entries[0].name), "\xc3\xa9t\xc3\xa9.txt");
  std::error_code error;
  fs::remove_all(root, error);
}

}  // namespace
}  // namespace norvel::platform
