// Names that a plain Win32 path rewrites, through the live Windows face: a final dot or space
// ("doble." beside "doble"), device names (CON, nul.txt, a folder AUX) and paths past 260
// characters. Every per-path call acts on exactly the entry it was given; the Recycle Bin
// operation, which takes plain paths only, refuses such a path by name and moves nothing. And the
// programs carry the manifest that declares them aware of long paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/walk.h"
#include "wine.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

// Creates or reads files through the long form, which names them exactly on every system.
std::wstring exact(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }

// Creates a file of exactly `bytes` bytes, so that its size tells later which entry a call
// reached. CREATE_NEW fails when the name is taken, so two names that fell together into one entry
// would show here.
void plant(const fs::path& path, std::size_t bytes) {
  HANDLE file = CreateFileW(exact(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.string() << ": " << GetLastError();
  const std::string content(bytes, 'x');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(file);
}

// The size of the entry the long form names, or -1 when there is none.
long long size_of(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(exact(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // Windows gives the size as two 32-bit halves. The high one is widened before the shift: high 1
  // and low 0 give 4294967296.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Gives each test a folder of its own, reached with raw long-form calls for preparing and
// checking, so that the results of the live face are measured against something independent of it.
class ExactNames : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::path(wintest::unique_name() + "-exact");
    ASSERT_TRUE(CreateDirectoryW(exact(root_).c_str(), nullptr));
  }
  void TearDown() override {
    // Removed through the live face, because the standard library's plain paths could miss entries
    // such as "doble." or reach their twins instead. An empty root_ means that SetUp never named a
    // folder.
    if (!root_.empty()) (void)live().remove_all(root_, root_.parent_path());
  }
  fs::path root_;
};

// A file name and its size. The sizes in the table all differ, so a size alone identifies the
// entry that answered.
struct Twin {
  const wchar_t* name;
  std::size_t bytes;
};

// Each rewritten name beside the entry a plain path would reach instead (where there is one).
const Twin kNames[] = {
    {L"doble.", 1400}, {L"doble", 1500}, {L"hueco ", 300}, {L"hueco", 200}, {L"index.", 40},
    {L"CON", 10},      {L"nul.txt", 20}, {L"COM1", 30},
};

TEST_F(ExactNames, FileInfoListingAndReadingNameTheEntryItself) {
  // Everything is planted before the first check. With "doble" already there, a call that loses
  // the dot of "doble." finds 1500 bytes instead of 1400 and is caught, rather than failing as
  // missing.
  for (const Twin& twin : kNames) plant(root_ / twin.name, twin.bytes);
  ASSERT_TRUE(CreateDirectoryW(exact(root_ / L"AUX").c_str(), nullptr));
  plant(root_ / L"AUX" / L"viejo.tmp", 50);
  Os& os = live();
  for (const Twin& twin : kNames) {
    const fs::path path = root_ / twin.name;
    auto info = os.file_info(path);
    ASSERT_TRUE(info.ok()) << path.string();
    EXPECT_EQ(info->kind, FileKind::file) << path.string();
    EXPECT_EQ(info->size, twin.bytes) << path.string();
    EXPECT_TRUE(info->modified.has_value()) << path.string();
    EXPECT_TRUE(os.exists(path)) << path.string();
    // The limit of 1 MiB is far above the largest file here, 1500 bytes, so it does not cut the
    // content.
    auto content = os.read_file(path, 1 << 20);
    ASSERT_TRUE(content.ok()) << path.string();
    EXPECT_EQ(content->size(), twin.bytes) << path.string();
  }
  auto folder = os.file_info(root_ / L"AUX");
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->is_walkable_dir());
  auto inside = os.list_directory(root_ / L"AUX");
  ASSERT_TRUE(inside.ok());
  ASSERT_EQ(inside->size(), 1u);
  // The entry's path is the folder as the caller gave it plus the name. A long-path prefix left in
  // the result would make this comparison fail.
  EXPECT_EQ((*inside)[0].path, root_ / L"AUX" / L"viejo.tmp");

  auto listing = os.list_directory(root_);
  ASSERT_TRUE(listing.ok());
  std::map<std::wstring, std::uint64_t> listed;
  for (const DirEntry& entry : *listing) {
    ASSERT_TRUE(entry.info.has_value()) << entry.path.string();
    // Keyed by the exact name, so "hueco " and "hueco" stay two entries with their own sizes.
    listed[entry.path.filename().wstring()] = entry.info->size;
  }
  // Looking up a name that was not listed adds it with size 0, which matches none of the planted
  // sizes and so fails.
  for (const Twin& twin : kNames) EXPECT_EQ(listed[twin.name], twin.bytes) << fs::path(twin.name).string();
  // The eight files and the folder AUX make nine; the file inside AUX must not appear, since a
  // listing does not descend.
  EXPECT_EQ(listed.size(), std::size(kNames) + 1);
}

TEST_F(ExactNames, RemovalTakesTheNamedEntryAndLeavesItsTwin) {
  for (const Twin& twin : kNames) plant(root_ / twin.name, twin.bytes);
  ASSERT_TRUE(CreateDirectoryW(exact(root_ / L"AUX").c_str(), nullptr));
  plant(root_ / L"AUX" / L"viejo.tmp", 50);
  Os& os = live();
  // If the final dot were dropped on the way, the 1500-byte "doble" would go and "doble." would
  // stay, the reverse of what the next two lines check.
  ASSERT_TRUE(os.remove_file(root_ / L"doble.").ok());
  EXPECT_EQ(size_of(root_ / L"doble."), -1);
  EXPECT_EQ(size_of(root_ / L"doble"), 1500);
  // The same check for a final space, this time through the recursive removal, which has to name
  // its starting entry exactly as well.
  ASSERT_TRUE(os.remove_all(root_ / L"hueco ", root_).ok());
  EXPECT_EQ(size_of(root_ / L"hueco "), -1);
  EXPECT_EQ(size_of(root_ / L"hueco"), 200);
  for (const wchar_t* device : {L"CON", L"nul.txt", L"COM1", L"index."}) {
    ASSERT_TRUE(os.remove_all(root_ / device, root_).ok()) << fs::path(device).string();
    EXPECT_EQ(size_of(root_ / device), -1) << fs::path(device).string();
  }
  ASSERT_TRUE(os.remove_all(root_ / L"AUX", root_).ok());
  EXPECT_EQ(GetFileAttributesW(exact(root_ / L"AUX").c_str()), INVALID_FILE_ATTRIBUTES);
  // A file written under a device name is a file in the folder, not the device.
  ASSERT_TRUE(os.write_file(root_ / L"prn.txt", "abc").ok());
  EXPECT_EQ(size_of(root_ / L"prn.txt"), 3);
  // Both parts are names a plain path would rewrite: a device name as the parent and a final dot
  // on the child.
  ASSERT_TRUE(os.create_directories(root_ / L"lpt1" / L"carpeta.").ok());
  auto made = os.file_info(root_ / L"lpt1" / L"carpeta.");
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made->is_walkable_dir());
}

TEST_F(ExactNames, TheRecycleBinRefusesANameItCannotSpellAndMovesNothing) {
  for (const Twin& twin : kNames) plant(root_ / twin.name, twin.bytes);
  Os& os = live();
  // Each of these names ends in a dot or a space or is a device name, so a plain path cannot
  // express it.
  for (const wchar_t* name : {L"doble.", L"hueco ", L"CON", L"nul.txt", L"index."}) {
    const fs::path path = root_ / name;
    auto moved = os.move_to_trash(path);
    ASSERT_FALSE(moved.ok()) << path.string();
    // The message has to hold the whole path between double quotes, so that a final space is
    // visible to the reader.
    std::string quoted(1, '"');
    quoted.append(path.string()).push_back('"');
    EXPECT_NE(moved.error().message.find(quoted), std::string::npos) << moved.error().message;
    EXPECT_NE(moved.error().message.find("Recycle Bin"), std::string::npos) << moved.error().message;
  }
  // Checked after all the refusals and over the whole table: "doble" and "hueco" are what a
  // rewritten path would have moved, so they must still be there too.
  for (const Twin& twin : kNames) EXPECT_EQ(size_of(root_ / twin.name), static_cast<long long>(twin.bytes));
}

TEST_F(ExactNames, PathsPastTheLimitAreActedOnOrRefusedByName) {
  fs::path deep = root_;
  // Five parts of 60 characters with their separators add 305 characters to the root, past the
  // 260-character limit whatever the length of the temporary folder.
  for (int i = 0; i < 5; ++i) deep /= std::wstring(60, L'p');
  Os& os = live();
  ASSERT_TRUE(os.create_directories(deep).ok());
  ASSERT_GT(deep.native().size(), 300u);
  ASSERT_TRUE(os.write_file(deep / L"informe final.", "hola").ok());
  // The twin without the dot holds 6 bytes against 4, so here too the size shows which of the two
  // was reached.
  ASSERT_TRUE(os.write_file(deep / L"informe final", "adios!").ok());
  auto info = os.file_info(deep / L"informe final.");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 4u);
  auto listing = os.list_directory(deep);
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing->size(), 2u);
  EXPECT_EQ(*os.read_file(deep / L"informe final.", 100), "hola");
  // This name has no final dot or space, so its length is the only ground for the refusal, and the
  // message must say so.
  auto moved = os.move_to_trash(deep / L"informe final");
  ASSERT_FALSE(moved.ok());
  EXPECT_NE(moved.error().message.find("longer than"), std::string::npos) << moved.error().message;
  EXPECT_EQ(size_of(deep / L"informe final"), 6);
  ASSERT_TRUE(os.remove_all(deep / L"informe final.", deep).ok());
  EXPECT_EQ(size_of(deep / L"informe final."), -1);
  EXPECT_EQ(size_of(deep / L"informe final"), 6);
  // Names the topmost of the five folders, so the removal has to walk down the whole chain and
  // take the remaining file at its far end.
  ASSERT_TRUE(os.remove_all(root_ / std::wstring(60, L'p'), root_).ok());
  EXPECT_EQ(GetFileAttributesW(exact(root_ / std::wstring(60, L'p')).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(LongPathManifest, TheProgramDeclaresItselfAwareOfLongPaths) {
  // A null module means the running program itself, and its manifest is the resource with number
  // 1.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  // The size comes from the resource table, because resource data need not end in a zero byte.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << manifest;
  // The ws2 prefix has a meaning only through this namespace. Without the binding, the element
  // found above would be an unknown name and would switch nothing on.
  EXPECT_NE(manifest.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""), std::string::npos);
}

}  // namespace
}  // namespace norvel::platform
