/*
 * Checks that joining arguments into one Windows command line loses nothing. One test compares the
 * quoting of single arguments with fixed texts; another joins a whole list, drops the program,
 * splits the rest with split_arguments and expects the same list back. The splitter is written
 * separately here, so the quoting is judged by its reader's rules. The last test covers verbatim
 * joining, where the caller's own quotes are kept.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace norvel::platform {
namespace {

// The C runtime's splitting of the arguments after the program (the rules of CommandLineToArgvW
// for everything but argv[0]).
std::vector<std::string> split_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Backslashes before a quote count in pairs: two and a quote give one backslash and switch
        // quoting, three and a quote give one backslash and a literal quote.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"/IM", "/IM"},
      {"", "\"\""},
      {"LM Studio.exe", "\"LM Studio.exe\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, TheProgramGetsBackExactlyTheArguments) {
  const std::vector<std::string> arguments = {
      "plain", "", "two words", "trailing\\", "trailing space\\", "\"", "\\\"", "a\\\\b", "& calc.exe",
      "%PATH%", "x\" & calc & \"y", "C:\\Users\\Ana María\\file.txt", "\\\\server\\share\\"};
  std::vector<std::string> argv{"C:\\Program Files\\Tool\\tool.exe"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string line = windows_command_line(argv, Quoting::standard);
  const std::string program = "\"C:\\Program Files\\Tool\\tool.exe\" ";
  // The program is cut off by length below, so the line must first be shown to start with exactly
  // that text.
  ASSERT_TRUE(line.starts_with(program)) << line;
  EXPECT_EQ(split_arguments(std::string_view(line).substr(program.size())), arguments) << line;
}

TEST(WindowsCommandLine, VerbatimArgumentsAreJoinedAsTheyStand) {
  EXPECT_EQ(windows_command_line({"explorer", "/select,\"C:\\Users\\u\\a b.txt\""}, Quoting::verbatim),
            "explorer /select,\"C:\\Users\\u\\a b.txt\"");
  // Even verbatim, the program is quoted for its space, while "a b" stays bare and would be read
  // as two arguments.
  EXPECT_EQ(windows_command_line({"C:\\Program Files\\x.exe", "a b"}, Quoting::verbatim),
            "\"C:\\Program Files\\x.exe\" a b");
  EXPECT_EQ(windows_command_line({"taskkill", "/IM", "LM Studio.exe"}, Quoting::standard),
            "taskkill /IM \"LM Studio.exe\"");
}

}  // namespace
}  // namespace norvel::platform
