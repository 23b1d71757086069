// What the Windows removal does with each kind of entry, told from its own record: a reparse point
// is never entered. Plain logic over the record's bits, so it runs on every system; the removal of
// real files and links under Wine is engine/tests/platform/windows/remove_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/remove.h"

namespace norvel::platform::removal {
namespace {

constexpr std::uint32_t kFolder = 0x10;
constexpr std::uint32_t kReparse = 0x400;
constexpr std::uint32_t kArchive = 0x20;

struct Case {
  const char* shows;
  std::uint32_t attributes;
  std::uint32_t tag;
  const wchar_t* target;  // a pointer: copying wide strings into the table trips a false GCC warning
  WindowsEntry expected;
};

TEST(WindowsRemovalEntry, AReparsePointIsNeverEntered) {
  const Case cases[] = {
      {"a file", kArchive, 0, L"", WindowsEntry::file},
      {"a folder", kFolder, 0, L"", WindowsEntry::folder},
      {"a folder symbolic link goes as itself", kFolder | kReparse, 0xA000000Cu, L"", WindowsEntry::link},
      {"a file symbolic link goes as itself", kReparse, 0xA000000Cu, L"", WindowsEntry::link},
      {"a junction goes as itself", kFolder | kReparse, 0xA0000003u, L"\\??\\C:\\Users\\ana\\Fotos", WindowsEntry::link},
      {"a volume mounted on a folder stays whole", kFolder | kReparse, 0xA0000003u,
       L"\\??\\Volume{6b29fc40-ca47-1067-b31d-00dd010662da}\\", WindowsEntry::left_whole},
      {"the volume's name in any letter case", kFolder | kReparse, 0xA0000003u, L"\\??\\volume{6B29}\\",
       WindowsEntry::left_whole},
      {"a mount point whose target cannot be read stays whole", kFolder | kReparse, 0xA0000003u, L"",
       WindowsEntry::left_whole},
      {"a cloud folder stays whole", kFolder | kReparse, 0x9000001Au, L"", WindowsEntry::left_whole},
      {"a folder of an unknown tag stays whole", kFolder | kReparse, 0, L"", WindowsEntry::left_whole},
      {"a cloud placeholder file goes as a file", kArchive | kReparse, 0x9000001Au, L"", WindowsEntry::file},
      {"a deduplicated file goes as a file", kReparse, 0x80000013u, L"", WindowsEntry::file},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_entry(c.attributes, c.tag, c.target), c.expected) << c.shows;
}

}  // namespace
}  // namespace norvel::platform::removal
