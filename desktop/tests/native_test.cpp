// Native helpers: command-line splitting, name keys, the settings-link filter, revealing a path,
// closing the applications a rule names (SIGTERM only, after the rule check), and start at login.
#include "native.h"

#include <gtest/gtest.h>

#include <fstream>

#include "autostart.h"
#include "test_support.h"

namespace norvel {
namespace {

struct SplitCase {
  const char* line;
  const char* program;
  const char* arguments;
};

// A quoted program ends at its closing quote, even with no blank after it, or at the end of the
// line when the quote is never closed. An unquoted one ends after the first ".exe" in any case, so
// "C:\Tools\cleanup.exe.old\run.exe /q" is cut inside the folder name; without ".exe" it ends at
// the first blank. A leading /I becomes /X only when the program is msiexec, with or without a
// folder, so "setup.exe /I" and "/package" pass through unchanged. A blank line gives two empty
// strings.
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
    auto [program, arguments] = native::split_command(c.line);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
}

// ".exe" is taken off first, then ".EXE", and lower-casing comes last. So "chrome.EXE.exe" loses
// both endings, while "chrome.exe.EXE" loses only the second, because ".exe" was not at the end
// when it was looked for. "Chrome.Exe" matches neither spelling and keeps its ending. Letters
// outside ASCII are lowered too.
TEST(NameKey, TrimsEndingsInOrderAndLowerCases) {
  EXPECT_EQ(native::name_key("Chrome.exe"), "chrome");
  EXPECT_EQ(native::name_key("  chrome \t"), "chrome");
  EXPECT_EQ(native::name_key("CHROME.EXE"), "chrome");
  EXPECT_EQ(native::name_key("chrome.exe.EXE"), "chrome.exe");
  EXPECT_EQ(native::name_key("chrome.EXE.exe"), "chrome");
  EXPECT_EQ(native::name_key("Chrome.Exe"), "chrome.exe");
  EXPECT_EQ(native::name_key("ÉDGE"), "édge");
}

// The prefix is compared with case, and a right prefix is not enough: a blank, a quote, & or |
// anywhere in the link refuses it.
TEST(OpenSettings, OnlySystemSettingsLinks) {
  EXPECT_TRUE(native::is_settings_link("ms-settings:"));
  EXPECT_TRUE(native::is_settings_link("windowsdefender:"));
  EXPECT_TRUE(native::is_settings_link("ms-settings:privacy-webcam"));
  for (const char* refused : {"MS-SETTINGS:privacy", "ms-settings:a&b", "ms-settings:a b", "ms-settings:a|b",
                              "ms-settings:\"x\"", "https://example.com", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(native::is_settings_link(refused)) << refused;
  }
}

// The tests set the system's answers in fake_ and read back from fake_.calls() what was asked of
// it; files go under home_.
class NativeTest : public testing::TempHome {};

// The link has the right prefix and fails only for its "&". Both records are checked, so the
// refusal must come before a start by either route.
TEST_F(NativeTest, RefusedLinksStartNothing) {
  auto opened = native::open_settings("ms-settings:a&calc.exe");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Ese enlace no es de la configuración del sistema.");
  EXPECT_TRUE(fake_.calls().shell.empty());
  EXPECT_TRUE(fake_.calls().detached.empty());
}

TEST_F(NativeTest, RevealAMissingPathStartsNothing) {
  auto revealed = native::reveal((home_ / "gone.txt").string());
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error(), "Ese archivo ya no está ahí.");
  EXPECT_TRUE(fake_.calls().detached.empty());
}

// The folder is opened, not the file, so the file's name never reaches the command. The folder is
// one element of the vector, which no shell splits at blanks or semicolons.
TEST_F(NativeTest, RevealOpensTheFolderWithAnArgumentVector) {
  testing::write_file(home_ / "Docs" / "a b;rm -rf ~.txt", "x");
  ASSERT_TRUE(native::reveal((home_ / "Docs" / "a b;rm -rf ~.txt").string()));
  auto detached = fake_.calls().detached;
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0], (std::vector<std::string>{"xdg-open", (home_ / "Docs").string()}));
}

// The name is compared by its key, here "notepad", which neither listed name has. The message
// quotes the name as it was given, leading blank included.
TEST_F(NativeTest, CloseAppRefusesNamesNoRuleLists) {
  auto closed = native::close_app(" Notepad.EXE", {"chrome", "msedge.exe"});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Norvel no cierra « Notepad.EXE».");
  EXPECT_TRUE(fake_.calls().tools.empty());
}

// The name passes the rule check, but no process bears it: the answer is a success with 0, and
// kill is not run with an empty list of ids.
TEST_F(NativeTest, CloseAppWithNothingRunningAsksNobody) {
  auto closed = native::close_app("Chrome.EXE", {"chrome"});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, 0u);
  EXPECT_TRUE(fake_.calls().tools.empty());
}

// The rule's "Chrome.exe" and the processes' "chrome" meet through their keys. 13 has the right
// name but false in its last field, so it is not asked; 14 has another name.
TEST_F(NativeTest, CloseAppAsksWithSigtermAndCountsWhatEnded) {
  fake_.process_list = {{11, "chrome", {}, true}, {12, "chrome", {}, true}, {13, "chrome", {}, false},
                        {14, "bash", {}, true}, {15, "chrome", {}, true}};
  // The count comes from the process list after the request, not from the tool's answer: three
  // were asked, 15 is still listed, so 2 ended.
  fake_.tool_handler = [this](const std::vector<std::string>&) -> platform::OsResult<platform::ToolOutput> {
    // 11 and 12 quit when asked; 15 ignores the request.
    fake_.process_list = {{14, "bash", {}, true}, {15, "chrome", {}, true}};
    return platform::ToolOutput{};
  };
  auto closed = native::close_app("chrome", {"Chrome.exe"});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, 2u);
  auto tools = fake_.calls().tools;
  ASSERT_EQ(tools.size(), 1u);
  // One call carries all the ids, and "--" ends the options before them.
  EXPECT_EQ(tools[0], (std::vector<std::string>{"kill", "-TERM", "--", "11", "12", "15"}));
}

TEST_F(NativeTest, AutostartEntryWithoutArguments) {
  fake_.executable = "/opt/Norvel App/norvel";
  auto enabled = autostart::is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
  ASSERT_TRUE(autostart::enable());
  EXPECT_TRUE(*autostart::is_enabled());
  // The program's path has a blank, so Exec puts it in quotes.
  EXPECT_EQ(testing::read_file(home_ / ".config" / "autostart" / "Norvel.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Norvel\nComment=Norvel startup script\n"
            "Exec=\"/opt/Norvel App/norvel\"\nStartupNotify=false\nTerminal=false\n");
  ASSERT_TRUE(autostart::disable());
  EXPECT_FALSE(*autostart::is_enabled());
  // Disabling again, with the entry already gone, is still a success.
  ASSERT_TRUE(autostart::disable());
}

// Each search includes the line breaks on both sides, so the whole Exec line must match. "$" puts
// the path in quotes and is written with two backslashes before it in the file, since the entry's
// string rules and the quoting each take one level. "%" is doubled because a single one starts a
// field code; it needs no quotes.
TEST(AutostartEntry, QuotesReservedCharacters) {
  EXPECT_NE(autostart::entry_text("/usr/bin/norvel").find("\nExec=/usr/bin/norvel\n"), std::string::npos);
  EXPECT_NE(autostart::entry_text("/opt/a$b/norvel").find("\nExec=\"/opt/a\\\\$b/norvel\"\n"), std::string::npos);
  EXPECT_NE(autostart::entry_text("/opt/100%/norvel").find("\nExec=/opt/100%%/norvel\n"), std::string::npos);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

class UninstallerTest : public testing::TempHome {};

// The arguments stay one string, not split further, and the third element is there even when
// empty, as for "notepad". The calls add up over the loop, so the last one belongs to the current
// case.
TEST_F(UninstallerTest, StartsTheSplitCommandThroughTheShellAndWaits) {
  struct Case {
    const char* line;
    std::vector<std::string> request;
  } cases[] = {
      {"MsiExec.exe /I{1B2C3D4E-0000-1111-2222-333344445555}",
       {"open", "MsiExec.exe", "/X{1B2C3D4E-0000-1111-2222-333344445555}"}},
      {"msiexec /i {GUID} /qn", {"open", "msiexec", "/X {GUID} /qn"}},
      {"\"C:\\Program Files\\Foo\\uninst.exe\" /S", {"open", "C:\\Program Files\\Foo\\uninst.exe", "/S"}},
      {"C:\\Program Files\\Foo\\Uninstall.EXE --mode=full", {"open", "C:\\Program Files\\Foo\\Uninstall.EXE", "--mode=full"}},
      {"notepad", {"open", "notepad", ""}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(native::run_uninstaller(c.line).ok()) << c.line;
    EXPECT_EQ(fake_.calls().shell.back(), c.request) << c.line;
  }
}

// A cut at the first blank would start "C:\Program". The error must differ from "cancelled", which
// stands for a declined prompt.
TEST_F(UninstallerTest, AnUnquotedPathWithBlanksAndNoExeIsRefused) {
  auto ran = native::run_uninstaller("C:\\Program Files\\Foo\\uninstall --all");
  ASSERT_FALSE(ran.ok());
  EXPECT_NE(ran.error(), "cancelled");
  EXPECT_TRUE(fake_.calls().shell.empty()) << "never split at its first blank and started";
  // The same shape is started when the text before the blank is a program that exists.
  const auto program = home_ / "remove";
  { std::ofstream(program) << "x"; }
  // The inner block above closes the stream, so the file is on disk before the command is looked
  // at.
  ASSERT_TRUE(native::run_uninstaller(program.string() + " --all").ok());
  EXPECT_EQ(fake_.calls().shell.back(), (std::vector<std::string>{"open", program.string(), "--all"}));
}

// A declined prompt gives the bare word "cancelled", without the system's text or its number 1223.
// Another failure keeps the text and adds the number, as in "(os error 2)".
TEST_F(UninstallerTest, ADeclinedPromptIsCancelledAndOtherFailuresCarryTheSystemText) {
  fake_.start_handler = [](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    return platform::fake_error(platform::ErrorKind::cancelled, "The operation was canceled by the user", 1223);
  };
  auto declined = native::run_uninstaller("u.exe");
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error(), "cancelled");
  fake_.start_handler = [](const std::string&, const std::vector<std::string>&) -> platform::OsResult<int> {
    return platform::fake_error(platform::ErrorKind::not_found, "The system cannot find the file specified", 2);
  };
  auto failed = native::run_uninstaller("u.exe");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The system cannot find the file specified (os error 2)");
}

}  // namespace
}  // namespace norvel
