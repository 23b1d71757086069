// The Windows face of the fast folder listing under Wine: one FindFirstFileExW listing per folder
// with kinds, sizes and times, child folders, existence checks, the block file reader, and the
// test seam that refuses folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/walk.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using platform::DirHandle;
using platform::EntryKind;
using platform::FileReader;
using platform::ListedEntry;

// Every test starts from the same small tree: a folder "sub" holding one empty folder, a file of
// 10 bytes and a file of 4 bytes with a name beyond ASCII. The root therefore lists three entries,
// and a change in SetUp alters the counts the tests expect.
class Walk : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / (wintest::unique_name() + "-walk");
    fs::create_directories(dir_ / L"sub" / L"vacía");
    write(dir_ / L"diez.bin", std::string(10, 'd'));
    write(dir_ / L"ñandú ✓.txt", "hola");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Replaces whatever the file held. The stream closes on return, so size and times are settled
  // before a test lists the folder.
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // The result points into the vector passed in, so it is valid only until that vector is filled
  // again or destroyed. It is null when no name matches exactly, case included.
  static const ListedEntry* named(const std::vector<ListedEntry>& entries, const std::wstring& name) {
    auto at = std::find_if(entries.begin(), entries.end(), [&](const ListedEntry& e) { return e.name == name; });
    return at == entries.end() ? nullptr : &*at;
  }

  fs::path dir_;
};

TEST_F(Walk, ListingCarriesKindsSizesAndTimes) {
  DirHandle root = DirHandle::open(dir_);
  ASSERT_TRUE(root.valid());
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(root.list(entries));
  ASSERT_EQ(entries.size(), 3u) << "'.' and '..' are left out";
  const auto* ten = named(entries, L"diez.bin");
  const auto* text = named(entries, L"ñandú ✓.txt");
  const auto* sub = named(entries, L"sub");
  // The lookups give null for a missing name, so this has to stop the test before the pointers are
  // used.
  ASSERT_TRUE(ten && text && sub);
  EXPECT_EQ(ten->kind, EntryKind::file);
  EXPECT_TRUE(ten->has_info);
  EXPECT_EQ(ten->bytes, 10u);
  EXPECT_EQ(text->bytes, 4u);
  EXPECT_EQ(sub->kind, EntryKind::folder);
  ASSERT_TRUE(ten->modified.has_value());
  const auto now = std::chrono::system_clock::now();
  // Both differences are needed. A time far in the future makes this one negative and passes it,
  // and the next line catches that. Together they allow five minutes either way, which also
  // exposes a time shifted by an hour's zone offset.
  EXPECT_LT(now - *ten->modified, std::chrono::minutes(5));
  EXPECT_LT(*ten->modified - now, std::chrono::minutes(5));
  EXPECT_EQ(platform::name_text(text->name), "ñandú ✓.txt");

  // stat takes a record it may fill in, while the lookup returns a pointer to const, so the test
  // passes a copy and leaves the listing untouched.
  ListedEntry copy = *ten;
  EXPECT_TRUE(root.stat(copy)) << "the listing already filled the record";
  EXPECT_EQ(copy.bytes, 10u);
}

TEST_F(Walk, ListingCarriesEachEntrysIdentityAndHardLinksShareIt) {
  // The new name comes first and the existing file second. Hard links work only within one volume,
  // which holds here because both names are in the same folder.
  ASSERT_TRUE(CreateHardLinkW((dir_ / L"otro nombre.bin").c_str(), (dir_ / L"diez.bin").c_str(), nullptr));
  DirHandle root = DirHandle::open(dir_);
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(root.list(entries));
  const auto* ten = named(entries, L"diez.bin");
  const auto* linked = named(entries, L"otro nombre.bin");
  const auto* text = named(entries, L"ñandú ✓.txt");
  ASSERT_TRUE(ten && linked && text);
  // The identity the platform reads by opening the file, without opening it.
  ASSERT_TRUE(ten->file_id.has_value());
  EXPECT_EQ(ten->file_id, platform::file_identity(dir_ / L"diez.bin"));
  EXPECT_EQ(text->file_id, platform::file_identity(dir_ / L"ñandú ✓.txt"));
  // Two empty optionals would also compare equal. The check that the first identity has a value is
  // what gives this comparison its meaning.
  EXPECT_EQ(linked->file_id, ten->file_id) << "two names of one file";
  // An identity that was the same for every file, such as that of the volume alone, would pass the
  // hard link check and fail here.
  EXPECT_NE(text->file_id, ten->file_id);
  EXPECT_EQ(linked->bytes, 10u);
}

TEST_F(Walk, ChildFoldersOpenAndEmptyFoldersListNothing) {
  DirHandle root = DirHandle::open(dir_);
  DirHandle sub = root.open_child(L"sub");
  ASSERT_TRUE(sub.valid());
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(sub.list(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, L"vacía");
  DirHandle empty = sub.open_child(L"vacía");
  // The vector still holds the entry from the listing before, so an empty result also shows that
  // list replaces old content and does not append to it.
  ASSERT_TRUE(empty.list(entries));
  EXPECT_TRUE(entries.empty());

  // The call is chained without asking whether the handle is valid: whether the failure arises on
  // opening or on listing, it must come out as false here.
  EXPECT_FALSE(root.open_child(L"no-existe").list(entries)) << "a missing folder cannot be listed";
  EXPECT_FALSE(DirHandle::open(dir_ / L"no-existe").valid());
  EXPECT_FALSE(DirHandle::open(dir_ / L"diez.bin").valid()) << "a file is not a folder";
  // A handle that was never opened must refuse to list.
  EXPECT_FALSE(DirHandle().list(entries));
}

TEST_F(Walk, ChildExistsForFilesAndFoldersOnly) {
  DirHandle root = DirHandle::open(dir_);
  EXPECT_TRUE(root.child_exists(L"diez.bin"));
  EXPECT_TRUE(root.child_exists(L"sub"));
  EXPECT_TRUE(root.child_exists(L"ñandú ✓.txt"));
  EXPECT_FALSE(root.child_exists(L"no-existe"));
}

TEST_F(Walk, RefusedFoldersFailToOpenWhileTheGuardLives) {
  DirHandle root = DirHandle::open(dir_);
  {
    // The predicate gets the folder's bare name, not its path. The root handle was opened before
    // the guard, and the same handle opens the child again once the block ends, so a refusal
    // leaves no mark on it.
    platform::ScopedRefusedFolders refuse([](const platform::NativeName& name) { return name == L"sub"; });
    EXPECT_FALSE(root.open_child(L"sub").valid());
  }
  EXPECT_TRUE(root.open_child(L"sub").valid());
}

TEST_F(Walk, FileReaderReadsBlocksAndSeeksFromTheEnd) {
  std::string content;
  // 100,000 bytes make 24 blocks of 4,096 and a last one of 1,696. Since 4,096 is not a multiple
  // of 26, each full block starts at a different letter from the one before, and a block lost or
  // read twice would break the comparison.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
  write(dir_ / L"datos", content);
  FileReader reader = FileReader::open(dir_ / L"datos");
  ASSERT_TRUE(reader.valid());
  std::string seen;
  std::vector<char> buffer(4096);
  for (;;) {
    auto n = reader.read(buffer.data(), buffer.size());
    ASSERT_TRUE(n.has_value());
    // Zero bytes mean the end of the file, while an error gives no value at all. Appending exactly
    // the count returned keeps short reads correct.
    if (*n == 0) break;
    seen.append(buffer.data(), *n);
  }
  EXPECT_EQ(seen, content);
  // The reader stands at the end of the file here, so the seek has to move it back. Offset 100,000
  // - 26 = 99,974 holds 'e', and the 26 bytes from there end in 'd'. The larger buffer shows that
  // reading stops at the end of the file.
  ASSERT_TRUE(reader.seek_from_end(26));
  auto tail = reader.read(buffer.data(), buffer.size());
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(std::string(buffer.data(), *tail), content.substr(content.size() - 26));

  // Open for reading with every sharing mode: a file held open by another writer is still read.
  HANDLE writer = CreateFileW((dir_ / L"datos").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Sharing has to agree both ways: the writer allows readers, and the reader must in turn allow
  // the write access already granted, or the open fails with a sharing violation.
  EXPECT_TRUE(FileReader::open(dir_ / L"datos").valid());
  // The writer did not allow deletion, so a handle left open would keep TearDown from removing the
  // folder.
  CloseHandle(writer);
  EXPECT_FALSE(FileReader::open(dir_ / L"no-existe").valid());
}

TEST_F(Walk, FileReaderLeavesTheLastAccessTimeAlone) {
  // A file last opened 400 days ago (and changed 500 days ago), read whole by the reader; one with
  // the read-only attribute is read too (its attributes may be written all the same).
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "plain");
    const fs::path path = dir_ / (read_only ? L"vieja-solo-lectura.mp4" : L"vieja.mp4");
    write(path, std::string(300000, 'v'));
    // A FILETIME counts steps of 100 nanoseconds, 10,000,000 to the second, which makes
    // 864,000,000,000 to the day.
    constexpr std::uint64_t kDayTicks = 24ull * 60 * 60 * 10'000'000;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // The cast to DWORD keeps the low 32 bits and the shift supplies the high ones, the reverse of
    // how the current time was joined above.
    auto filetime = [](std::uint64_t t) { return FILETIME{DWORD(t), DWORD(t >> 32)}; };
    const FILETIME accessed = filetime(ticks - 400 * kDayTicks);
    const FILETIME written = filetime(ticks - 500 * kDayTicks);
    {
      // The right to write attributes is enough for setting times, and no content is read or
      // written that could move them again. The null below leaves the creation time as it is.
      HANDLE setter = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(setter, INVALID_HANDLE_VALUE);
      ASSERT_TRUE(SetFileTime(setter, nullptr, &accessed, &written));
      CloseHandle(setter);
    }
    if (read_only) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Asks for the file's metadata by path without reading its content, so measuring does not
    // itself count as an access.
    auto last_access = [&] {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
      return (std::uint64_t(data.ftLastAccessTime.dwHighDateTime) << 32) | data.ftLastAccessTime.dwLowDateTime;
    };
    // The baseline is what the file system really stored, perhaps rounded. The later checks can
    // then ask for exact equality, which the requested time might not meet.
    const std::uint64_t before = last_access();
    // To the second: some file systems keep coarser access times than FILETIME's ticks.
    EXPECT_EQ(before / 10'000'000, ((std::uint64_t(accessed.dwHighDateTime) << 32) | accessed.dwLowDateTime) / 10'000'000);
    {
      FileReader reader = FileReader::open(path);
      ASSERT_TRUE(reader.valid());
      // Asking the system to stop the updates writes no time of its own.
      EXPECT_EQ(last_access(), before);
      std::vector<char> buffer(65536);
      std::uint64_t total = 0;
      for (;;) {
        auto n = reader.read(buffer.data(), buffer.size());
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        total += *n;
      }
      // 300,000 bytes need at least five reads into a buffer of 65,536. The total proves that the
      // content was really read, without which an unchanged access time would mean nothing.
      EXPECT_EQ(total, 300000u);
    }
    // Wine reads through the Linux file, whose mount decides its access time.
    if (!wintest::under_wine()) {
      // The reader is closed by now, so an access time written only on closing would show as well.
      EXPECT_EQ(last_access(), before);
    }
    // A read-only file can refuse deletion, and TearDown ignores errors, so the folder could stay
    // behind unnoticed.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Walk, LinksAreListedAsLinks) {
  NORVEL_SKIP_ON_WINE("Wine 8.0: CreateSymbolicLinkW reports success and creates nothing, and FindFirstFileExW "
                      "reports reparse tag 0");
  // The link's name comes first and its target second. The directory flag has to match the target,
  // which is a folder; the other flag lets an account without the symbolic link privilege create
  // it where developer mode is on.
  ASSERT_TRUE(CreateSymbolicLinkW((dir_ / L"enlace").c_str(), (dir_ / L"sub").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(DirHandle::open(dir_).list(entries));
  const auto* link = named(entries, L"enlace");
  ASSERT_NE(link, nullptr);
  // A link to a folder carries the directory attribute as well as its reparse point. The link has
  // to win, or code walking the tree would take it for an ordinary folder and could leave the tree
  // or go round in circles.
  EXPECT_EQ(link->kind, EntryKind::link);
}

}  // namespace
}  // namespace norvel
