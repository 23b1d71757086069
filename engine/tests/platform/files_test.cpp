// Whole-file reads and writes, folder creation and the user id of the live face, and the runner
// fake's scripted answers; plus a child that fills both pipes with megabytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fake.h"
#include "platform/platform.h"
#include "temp_folder.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(LiveFiles, WriteReadReplaceAndFolders) {
  norvel::testing::TempFolder temp;
  Os& os = live();
  const fs::path folder = temp / "a/b/c";
  ASSERT_TRUE(os.create_directories(folder).ok());
  // Asking again for a folder that is already there is a success, so callers need not check first.
  ASSERT_TRUE(os.create_directories(folder).ok());
  ASSERT_TRUE(os.write_file(folder / "f.json", "hola").ok());
  EXPECT_EQ(*os.read_file(folder / "f.json", 4), "hola");
  // The limit is inclusive: four bytes pass with a limit of 4 and fail with 3, as an error and not
  // as a shortened text.
  auto big = os.read_file(folder / "f.json", 3);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "the file is larger than 3 bytes");
  // An empty text replaces the old content instead of leaving it, and the empty file then passes
  // even a limit of 0.
  ASSERT_TRUE(os.write_file(folder / "f.json", "").ok());
  EXPECT_EQ(*os.read_file(folder / "f.json", 0), "");
  EXPECT_EQ(os.read_file(folder / "none", 10).error().kind, ErrorKind::not_found);
  EXPECT_FALSE(os.read_file(folder, 10).ok());
  // A plain file stands where a folder would be needed, so the path cannot be made.
  EXPECT_FALSE(os.create_directories(folder / "f.json" / "x").ok());
}

#ifndef _WIN32  // named pipes in a folder, symbolic links, numeric user ids and sh are Linux's own
TEST(LiveFiles, APipeIsRefusedWithoutWaitingAndALinkIsNotWrittenThrough) {
  norvel::testing::TempFolder temp;
  const fs::path pipe = temp / "pipe";
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here: a
  // read that did not refuse it would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(live().read_file(pipe, 10).ok());
  std::ofstream(temp / "target") << "keep";
  fs::create_symlink(temp / "target", temp / "link");
  EXPECT_FALSE(live().write_file(temp / "link", "over").ok());
  std::ifstream in(temp / "target");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_EQ(live().user_id(), static_cast<std::uint32_t>(::getuid()));
}

TEST(LiveTools, AChildFillingBothPipesWithMegabytesDoesNotHang) {
  // Both writers run at once and each sends far more than a pipe holds, so a parent that drained
  // one stream to its end before the other would leave the child blocked. The final wait keeps sh
  // alive until the background half is done too.
  auto ran = live().run_tool({"sh", "-c", "head -c 6000000 /dev/zero | tr '\\0' x & head -c 6000000 /dev/zero | tr '\\0' y >&2; wait"});
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_EQ(ran->out.size(), 6000000u);
  EXPECT_EQ(ran->err.size(), 6000000u);
  // Right sizes could still hide bytes that landed in the wrong stream; each must hold its own
  // letter alone.
  EXPECT_EQ(ran->out.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(ran->err.find_first_not_of('y'), std::string::npos);
}
#endif

TEST(FakeTools, ScriptedAnswersInOrderThenTheHandler) {
  FakeOs fake;
  fake.script_tool(tool_output(2, "a", "b"));
  fake.script_tool(cannot_start());
  fake.tool_handler = [](const std::vector<std::string>&) -> OsResult<ToolOutput> { return tool_output(0, "handled"); };
  // Scripting only queues the answers; nothing is used up until a tool is run.
  EXPECT_EQ(fake.scripted_tools_left(), 2u);
  auto first = fake.run_tool({"one", "x"});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->exit_code, 2);
  EXPECT_EQ(first->out, "a");
  EXPECT_EQ(first->err, "b");
  auto second = fake.run_tool({"two"});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, ErrorKind::not_found);
  // With both scripted answers spent, the third call falls to the handler.
  EXPECT_EQ(fake.run_tool({"three"})->out, "handled");
  // Every call is recorded with its arguments, in order, whether a script or the handler answered
  // and even when the start failed.
  EXPECT_EQ(fake.calls().tools, (std::vector<std::vector<std::string>>{{"one", "x"}, {"two"}, {"three"}}));
  // A fake with neither script nor handler answers as if the program did not exist.
  FakeOs bare;
  EXPECT_EQ(bare.run_tool({"x"}).error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace norvel::platform
