// The spellings of Windows paths that name exactly one entry: the "\\?\" form every per-path call
// of the Windows face uses, the plain form the Recycle Bin operation needs and the names for which
// it has none. Plain text work, so it runs on every system (Wine resolves plain paths its own way
// and cannot show what Windows would rewrite).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/long_path.h"

namespace norvel::platform {
namespace {

// Makes wide text printable in failure messages. Each character beyond ASCII becomes '#', so two
// different ones would compare equal; the expected paths compared through it are all ASCII.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '#');
  return out;
}

// One row: a path, the current folder it is resolved against (empty where it should not matter)
// and the long form expected. The first field is the message shown on failure.
struct LongCase {
  const char* shows;
  std::wstring path;
  std::wstring current;
  std::wstring expected;
};

TEST(LongPath, LongFormKeepsEveryNameExactly) {
  // 306 characters in all, past the classic limit, with a final dot that must survive as well.
  const std::wstring deep = L"C:\\" + std::wstring(300, L'x') + L"\\y.";
  // The long form turns off Windows' own rewriting, so separators, '.' and '..' must be resolved
  // before the prefix goes on: "..\Temp\x" in C:\Users\ana drops "ana" and gives
  // \\?\C:\Users\Temp\x. A path already in long form is left alone, since there '..' is a literal
  // name.
  const LongCase cases[] = {
      {"a drive path", L"C:\\Users\\ana\\Temp\\viejo.tmp", L"", L"\\\\?\\C:\\Users\\ana\\Temp\\viejo.tmp"},
      {"a final dot stays", L"C:\\Users\\ana\\Temp\\doble.", L"", L"\\\\?\\C:\\Users\\ana\\Temp\\doble."},
      {"a final space stays", L"C:\\Temp\\hueco ", L"", L"\\\\?\\C:\\Temp\\hueco "},
      {"dots and spaces inside the path stay", L"C:\\a. \\b..\\c", L"", L"\\\\?\\C:\\a. \\b..\\c"},
      {"reserved names stay names", L"C:\\Temp\\CON", L"", L"\\\\?\\C:\\Temp\\CON"},
      {"nul.txt stays a name", L"C:\\Temp\\nul.txt", L"", L"\\\\?\\C:\\Temp\\nul.txt"},
      {"a folder AUX and COM1 below it", L"C:\\Temp\\AUX\\COM1", L"", L"\\\\?\\C:\\Temp\\AUX\\COM1"},
      {"forward slashes separate", L"C:/Users/ana/x", L"", L"\\\\?\\C:\\Users\\ana\\x"},
      {"the drive letter in capitals", L"c:\\x", L"", L"\\\\?\\C:\\x"},
      {"runs of separators and a final one go", L"C:\\a\\\\b\\", L"", L"\\\\?\\C:\\a\\b"},
      {"'.' goes, '..' takes the name before", L"C:\\a\\.\\b\\..\\c", L"", L"\\\\?\\C:\\a\\c"},
      {"'..' never above the drive", L"C:\\..\\..\\a", L"", L"\\\\?\\C:\\a"},
      {"a drive root", L"C:\\", L"", L"\\\\?\\C:\\"},
      {"a share", L"\\\\srv\\docs\\informe final.", L"", L"\\\\?\\UNC\\srv\\docs\\informe final."},
      {"'..' never above the share", L"\\\\srv\\docs\\..\\..\\x", L"", L"\\\\?\\UNC\\srv\\docs\\x"},
      {"already long stays as written", L"\\\\?\\C:\\a\\..\\b.", L"", L"\\\\?\\C:\\a\\..\\b."},
      {"already long on a share", L"\\\\?\\UNC\\srv\\docs\\x ", L"", L"\\\\?\\UNC\\srv\\docs\\x "},
      {"a device-form drive path", L"\\\\.\\C:\\a\\b.", L"", L"\\\\?\\C:\\a\\b."},
      {"a relative name in the current folder", L"doble.", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\ana\\doble."},
      {"a relative path with '..'", L"..\\Temp\\x", L"C:\\Users\\ana", L"\\\\?\\C:\\Users\\Temp\\x"},
      {"a relative name in a share", L"a", L"\\\\srv\\docs\\d", L"\\\\?\\UNC\\srv\\docs\\d\\a"},
      {"rooted: the current drive", L"\\Temp\\x", L"D:\\work", L"\\\\?\\D:\\Temp\\x"},
      {"rooted: the current share", L"\\x", L"\\\\srv\\docs\\d", L"\\\\?\\UNC\\srv\\docs\\x"},
      {"drive-relative on the current drive", L"C:x", L"C:\\work", L"\\\\?\\C:\\work\\x"},
      {"drive-relative on another drive", L"C:x", L"D:\\work", L"\\\\?\\C:\\x"},
      {"longer than 260 characters", deep, L"", L"\\\\?\\" + deep},
      {"empty stays empty", L"", L"C:\\work", L""},
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(narrow(long_form(c.path, c.current)), narrow(c.expected)) << c.shows;
  }
}

// One row: a path and its plain form, or nullopt where no plain spelling names the same entry.
struct PlainCase {
  const char* shows;
  std::wstring path;
  std::optional<std::wstring> expected;
};

TEST(LongPath, PlainFormOnlyWhereItNamesTheSameEntry) {
  // Three characters of drive and 256 of name. The classic limit of 260 counts the closing NUL, so
  // 259 is the longest that fits and one more character leaves no plain form.
  const std::wstring at_limit = L"C:\\" + std::wstring(256, L'x');  // 259 characters
  // Windows strips final dots and spaces from plain names and takes device names for devices, in
  // folders on the way as well as at the end. Such a path must give nullopt: handed over plainly,
  // "informe final." would reach a different entry, "informe final".
  const PlainCase cases[] = {
      {"an ordinary path", L"C:\\Users\\ana\\Documentos\\informe.pdf", L"C:\\Users\\ana\\Documentos\\informe.pdf"},
      {"normalised as Win32 would", L"C:/a/./b\\\\c", L"C:\\a\\b\\c"},
      {"from the long form", L"\\\\?\\C:\\a\\b.txt", L"C:\\a\\b.txt"},
      {"a share from the long form", L"\\\\?\\UNC\\srv\\docs\\a", L"\\\\srv\\docs\\a"},
      {"a share", L"\\\\srv\\docs\\a", L"\\\\srv\\docs\\a"},
      {"a drive root", L"C:\\", L"C:\\"},
      {"names that only look like devices", L"C:\\CONSOLE\\COM10\\nulo\\lpt", L"C:\\CONSOLE\\COM10\\nulo\\lpt"},
      {"a final dot", L"C:\\Users\\ana\\Documentos\\informe final.", std::nullopt},
      {"a final space", L"C:\\Temp\\hueco ", std::nullopt},
      {"a folder ending in a dot", L"C:\\a.\\b", std::nullopt},
      {"a folder ending in a space", L"\\\\?\\C:\\a \\b", std::nullopt},
      {"CON", L"C:\\Temp\\CON", std::nullopt},
      {"com1 in small letters", L"C:\\Temp\\com1", std::nullopt},
      {"AUX as a folder", L"C:\\Temp\\AUX\\viejo.tmp", std::nullopt},
      {"nul.txt", L"C:\\Temp\\nul.txt", std::nullopt},
      {"a literal '..' of the long form", L"\\\\?\\C:\\a\\..\\b", std::nullopt},
      {"a volume path", L"\\\\?\\Volume{0b1c}\\a", std::nullopt},
      {"259 characters", at_limit, at_limit},
      {"260 characters", at_limit + L"y", std::nullopt},
  };
  for (const PlainCase& c : cases) {
    // The paths in the table are all absolute, so the current folder must not show in an answer.
    const std::optional<std::wstring> plain = plain_form(c.path, L"C:\\work");
    EXPECT_EQ(plain.has_value(), c.expected.has_value()) << c.shows;
    // The check above does not stop the loop when it fails, so both sides are tested before either
    // is read.
    if (plain && c.expected) {
      EXPECT_EQ(narrow(*plain), narrow(*c.expected)) << c.shows;
    }
  }
}

TEST(LongPath, DeviceNames) {
  // Case, anything after the first dot and spaces before that dot do not count: "AUX .log" and
  // "nul.tar.gz" are still devices. The superscript digits count as port numbers like the plain
  // ones.
  const std::wstring devices[] = {L"CON",  L"con",     L"Con.txt", L"nul.txt", L"NUL",    L"PRN",      L"aux",
                                  L"COM1", L"com9.x",  L"LPT0",    L"lpt5",    L"COM\u00B9", L"LPT\u00B3", L"CONIN$",
                                  L"CONOUT$", L"AUX .log", L"nul.tar.gz"};
  for (const std::wstring& name : devices) EXPECT_TRUE(is_device_name(name)) << narrow(name);
  // Near misses that must stay ordinary names: two digits, a letter or nothing where one digit
  // belongs, extra characters around the name, a space within it, or a dot in front that leaves
  // nothing before it.
  const std::wstring names[] = {L"CONSOLE", L"COM10", L"COMA", L"xnul", L"nul_", L"", L"LPT", L".nul", L"CO N"};
  for (const std::wstring& name : names) EXPECT_FALSE(is_device_name(name)) << narrow(name);
}

}  // namespace
}  // namespace norvel::platform
