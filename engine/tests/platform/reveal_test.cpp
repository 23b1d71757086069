// Showing an item in the file manager: the command of each system, an argument vector whatever the
// item's name holds, and its start through the platform layer.
#include "platform/reveal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

// The quotes stand inside the second argument, after the comma, and belong to what Explorer reads.
// Quoting::verbatim passes them on unchanged, where the usual quoting would escape them.
TEST(RevealCommand, ExplorerSelectsTheItemItsPathQuotedAsItStands) {
  EXPECT_EQ(reveal_command(Platform::windows, utf8_to_path("C:\\Users\\Ana\\a b;rm -rf ~.txt")),
            (RevealCommand{{"explorer", "/select,\"C:\\Users\\Ana\\a b;rm -rf ~.txt\""}, Quoting::verbatim}));
}

TEST(RevealCommand, ElsewhereTheFolderThatHoldsTheItemOpens) {
  // Paths of the form "/home/..." are absolute only where "/" is a root.
  if (kWindowsPaths) GTEST_SKIP() << "the cases are Unix paths";
  const struct {
    const char* shows;
    Platform system;
    // A bare name such as notes.txt has an empty parent path, so the item has to be made absolute
    // before its folder is taken.
    fs::path item;
    std::string folder;
  } cases[] = {
      {"a name a shell would read as commands", Platform::linux, "/home/ana/Docs/a b;$(rm -rf ~).txt",
       "/home/ana/Docs"},
      {"a relative item is taken from the working folder", Platform::linux, "notes.txt",
       path_to_utf8(fs::current_path())},
      {"macOS as Linux", Platform::macos, "/Users/ana/x.txt", "/Users/ana"},
  };
  // The folder is one argument of its own and the item's name is not passed on, so nothing in that
  // name can reach a command.
  for (const auto& c : cases) {
    EXPECT_EQ(reveal_command(c.system, c.item), (RevealCommand{{"xdg-open", c.folder}, Quoting::standard})) << c.shows;
  }
}

TEST(Reveal, StartsThisSystemsCommandDetached) {
  FakeOs fake;
  ScopedOs use(fake);
  // The test does not create this file, so reveal has to start the command without asking whether
  // the item exists.
  const fs::path item = fs::temp_directory_path() / "a b;rm -rf ~.txt";
  ASSERT_TRUE(reveal(item).ok());
  const auto detached = fake.calls().detached;
  ASSERT_EQ(detached.size(), 1u);
  // Only the arguments are compared here; the quoting is covered by the command tests above.
  EXPECT_EQ(detached[0], reveal_command(kSystem, item).argv);
  EXPECT_TRUE(fake.calls().shell.empty());
}

TEST(Reveal, AProgramThatCannotStartIsTheError) {
  FakeOs fake;
  ScopedOs use(fake);
  std::vector<std::string> asked;
  // The first parameter tells how the program was to be started. It is stored ahead of the
  // arguments, so asked[0] shows which way reveal chose.
  fake.start_handler = [&](const std::string& what, const std::vector<std::string>& argv) -> OsResult<int> {
    asked.push_back(what);
    asked.insert(asked.end(), argv.begin(), argv.end());
    return cannot_start();
  };
  const auto started = reveal(fs::temp_directory_path() / "x.txt");
  ASSERT_FALSE(started.ok());
  // The failure to start reaches the caller with its message unchanged.
  EXPECT_EQ(started.error().message, cannot_start().message);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], "detached");
}

}  // namespace
}  // namespace norvel::platform
