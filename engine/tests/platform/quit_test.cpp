// Asking a program to close: the command of each system, and its run through the platform layer
// with the ids of the program's live processes.
#include "platform/quit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake.h"

namespace norvel::platform {
namespace {

using Argv = std::vector<std::string>;

// Windows gets the image name, built by adding ".exe" to "chrome", so its two cases give the same
// command with ids {} and {7, 9}. The other systems put the ids after "--" in the order given.
TEST(QuitCommand, EachSystemAsksWithoutForcing) {
  const struct {
    const char* shows;
    Platform system;
    std::vector<std::uint32_t> pids;
    // An empty optional means there is nothing to run at all, which is how Linux answers an empty
    // id list; kill without an id would only be a usage error.
    std::optional<Argv> command;
  } cases[] = {
      {"Windows asks by the file name, whatever runs", Platform::windows, {}, Argv{"taskkill", "/IM", "chrome.exe"}},
      {"Windows needs no ids", Platform::windows, {7, 9}, Argv{"taskkill", "/IM", "chrome.exe"}},
      {"Linux asks each process by its id, in order",
       Platform::linux,
       {11, 12, 15},
       Argv{"kill", "-TERM", "--", "11", "12", "15"}},
      {"Linux with nothing running asks nobody", Platform::linux, {}, std::nullopt},
      {"macOS as Linux", Platform::macos, {4}, Argv{"kill", "-TERM", "--", "4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(quit_command(c.system, "chrome", c.pids), c.command) << c.shows;
}

TEST(AskToQuit, RunsThisSystemsCommandWithTheLiveProcessesItAccepts) {
  FakeOs fake;
  ScopedOs use(fake);
  // The ids are listed out of order on purpose, so the expected 11, 12, 15 shows that ask_to_quit
  // sorts them.
  fake.process_list = {{15, "chrome", {}, true},
                       {11, "chrome", {}, true},
                       {13, "chrome", {}, false},
                       {14, "bash", {}, true},
                       {12, "Chrome", {}, true}};
  // This filter would accept 13 as well, so the absence of 13 comes from ask_to_quit's own check
  // of the process, while 14 is dropped by the filter.
  ask_to_quit("chrome", [](const ProcessInfo& process) { return process.name != "bash"; });
  const auto tools = fake.calls().tools;
  // This must stop the test on failure, because tools[0] is read next.
  ASSERT_EQ(tools.size(), 1u);
  // 13 is a zombie, 14 not the program's; the ids go ascending.
  EXPECT_EQ(tools[0], *quit_command(kSystem, "chrome", {11, 12, 15}));
  EXPECT_TRUE(fake.calls().shell.empty());
  EXPECT_TRUE(fake.calls().detached.empty());
}

TEST(AskToQuit, NothingOfTheProgramRunningRunsWhatTheSystemNeeds) {
  FakeOs fake;
  ScopedOs use(fake);
  fake.process_list = {{14, "bash", {}, true}};
  ask_to_quit("chrome", [](const ProcessInfo& process) { return process.name == "chrome"; });
  // The expectation follows the system: on Windows a command exists even without ids, so one run
  // is recorded; elsewhere the optional is empty and so is the list of runs.
  const std::optional<Argv> command = quit_command(kSystem, "chrome", {});
  EXPECT_EQ(fake.calls().tools, command ? std::vector<Argv>{*command} : std::vector<Argv>{});
}

TEST(AskToQuit, AProgramThatCannotStartIsNoError) {
  FakeOs fake;
  ScopedOs use(fake);
  fake.process_list = {{11, "chrome", {}, true}};
  std::vector<Argv> asked;
  // The handler records the arguments before it fails, so the test shows that the attempt was made
  // and that its error ended there, without an exception.
  fake.tool_handler = [&](const Argv& argv) -> OsResult<ToolOutput> {
    asked.push_back(argv);
    return OsError{2, ErrorKind::not_found, "not found"};
  };
  ask_to_quit("chrome", [](const ProcessInfo&) { return true; });
  EXPECT_EQ(asked, std::vector<Argv>{*quit_command(kSystem, "chrome", {11})});
}

}  // namespace
}  // namespace norvel::platform
