// Splitting a registered command line into program and arguments: the worked examples.
#include "command_line.h"

#include <gtest/gtest.h>

namespace norvel {
namespace {

// Runs split_command over a table of registered command lines and compares both halves with the
// expected ones, printing the input line on a mismatch.
struct SplitCase {
  const char* line;
  const char* program;
  const char* arguments;
};

// Without quotes the program ends at the first .exe in either case, even inside a longer name, and
// with no .exe at the first space. An unclosed quote runs to the end. For msiexec, /I before a
// product in braces becomes /X; the /I of setup.exe stays.
const SplitCase kSplitCases[] = {
    {"\"C:\\Program Files\\Foo\\uninst.exe\" /S", "C:\\Program Files\\Foo\\uninst.exe", "/S"},
    {"C:\\Program Files\\Foo\\Uninstall.EXE --mode=full", "C:\\Program Files\\Foo\\Uninstall.EXE", "--mode=full"},
    {"MsiExec.exe /I{1B2C3D4E-0000-1111-2222-333344445555}", "MsiExec.exe", "/X{1B2C3D4E-0000-1111-2222-333344445555}"},
    {"msiexec /i {1B2C3D4E-0000-1111-2222-333344445555} /qn", "msiexec", "/X {1B2C3D4E-0000-1111-2222-333344445555} /qn"},
    {"MsiExec.exe /package foo.msi", "MsiExec.exe", "/package foo.msi"},
    {"C:\\Tools\\remove --all", "C:\\Tools\\remove", "--all"},
    {"C:\\Tools\\cleanup.exe.old\\run.exe /q", "C:\\Tools\\cleanup.exe", ".old\\run.exe /q"},
    {"\"C:\\Apps\\tool.exe", "C:\\Apps\\tool.exe", ""},
    {"   \t ", "", ""},
    {"\"C:\\a b\\u.exe\"/S", "C:\\a b\\u.exe", "/S"},
    {"setup.exe /I", "setup.exe", "/I"},
    {"C:\\Windows\\System32\\msiexec.exe /i{X}", "C:\\Windows\\System32\\msiexec.exe", "/X{X}"},
    {"notepad", "notepad", ""},
};

TEST(SplitCommand, WorkedExamples) {
  for (const auto& c : kSplitCases) {
    auto [program, arguments] = split_command(c.line);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
}

}  // namespace
}  // namespace norvel
