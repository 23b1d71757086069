// The fake Os's Recycle Bin: what it moves keeps its name, whatever the characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "platform/platform.h"
#include "temp_folder.h"

namespace norvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(FakeTrash, AMovedFileKeepsItsNameBehindItsNumber) {
  const std::vector<std::string> names = {"plain.log", "Imágenes", "Música.mp3", "Vídeos", "文件.txt", "ファイル"};
  norvel::testing::TempFolder temp;
  FakeOs fake;
  fake.trash_folder = temp / "bin";
  // Expected names count from 1 in the order of the moves: plain.log becomes "1-plain.log" and
  // 文件.txt, the fifth, "5-文件.txt".
  unsigned number = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The name goes through the UTF-8 conversion both here and for the expected path, so the
    // system's own narrow encoding plays no part.
    const fs::path file = temp.root() / utf8_to_path(name);
    // The unnamed stream closes at the end of the statement, before the move.
    std::ofstream(file) << "x";
    ASSERT_TRUE(fake.move_to_trash(file).ok());
    ++number;
    EXPECT_FALSE(fs::exists(file));
    const fs::path moved = fake.trash_folder / utf8_to_path(std::to_string(number) + "-" + name);
    EXPECT_TRUE(fs::is_regular_file(moved)) << path_to_utf8(moved);
  }
  EXPECT_EQ(fake.calls().trashed.size(), names.size());
}

}  // namespace
}  // namespace norvel::platform
