// A move to the real Trash of GIO holds only when the Trash can tell where the file came from:
// checked with trash-cli (trash-list, trash-restore), in a temporary home, on names at and past
// the length the Trash's record can take.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "processes.h"
#include "recycle_bin.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::in_scratch_home;

std::string content_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a trash-cli program with the temporary home as its HOME and data folder, `input` on its
// standard input; the standard output and error.
struct Ran {
  int status = -1;
  std::string out, err;
};

Ran run_trash_tool(const std::vector<std::string>& argv, const fs::path& home, const std::string& input) {
  Ran ran;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return ran;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);
  // The outputs are small; standard output first, then standard error.
  char buffer[4096];
  for (auto [fd, sink] : {std::pair{out_pipe[0], &ran.out}, std::pair{err_pipe[0], &ran.err}}) {
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) sink->append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

struct RecordCase {
  const char* what;
  std::string name;
  bool moves;
};

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// 255 bytes is the longest name here; the record's temporary name is the name and 17 bytes.
const std::vector<RecordCase>& record_cases() {
  static const std::vector<RecordCase> cases{
      {"a short name", "informe.txt", true},
      {"the longest name whose record can be written (238 bytes)", repeated("M", 234) + ".txt", true},
      {"241 M and .txt (245 bytes)", repeated("M", 241) + ".txt", false},
      {"80 CJK characters (240 bytes)", repeated("\xE6\x97\xA5", 80), false},
      {"237 bytes, the first of its name in the Trash", repeated("N", 233) + ".txt", true},
      // The Trash names the second entry "NNN.2.txt", and its record's temporary name no longer fits.
      {"237 bytes, the second of its name", repeated("N", 233) + ".txt", false},
  };
  return cases;
}

// The original paths in trash-list's lines ("YYYY-MM-DD HH:MM:SS /path") that lie in `home`:
// trash-list also lists the Trashes of every other disk the machine has mounted.
std::multiset<std::string> listed_in(const std::string& out, const fs::path& home) {
  const std::string inside = path_text(home) + "/";
  std::multiset<std::string> paths;
  for (std::string_view line : text_lines(out)) {
    if (line.size() > 20 && line.substr(20).starts_with(inside)) paths.emplace(line.substr(20));
  }
  return paths;
}

TEST(TrashRecordLive, AMoveTrashCliCannotRestoreIsRefusedAndTheFileStays) {
  testing::TempFolder temp;
  const fs::path home = temp.folder("home");
  temp.folder("home/.local/share");
  const fs::path documents = temp.folder("home/Documentos");
  const auto& cases = record_cases();

  // The moves run in a child process whose home is the temporary folder (in_scratch_home), so the
  // real Trash is never touched. Bit i of the exit status says that case i did not come out as
  // expected.
  const int status = in_scratch_home(home, home / ".local/share", [&] {
    const Env env = Env::from_system();
    int wrong = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const fs::path file = documents / cases[i].name;
      std::ofstream(file, std::ios::binary) << "case " << i;
      const auto moved = to_trash(env, file);
      const bool refused_clearly = !moved.ok() && !moved.error().empty() && fs::exists(file) &&
                                   content_of(file) == "case " + std::to_string(i);
      if (cases[i].moves ? !moved.ok() || fs::exists(file) : !refused_clearly) wrong |= 1 << i;
    }
    return wrong;
  });
  ASSERT_GE(status, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((status >> i) & 1, 0) << cases[i].what << (cases[i].moves ? ": not moved" : ": moved");
  }

  // trash-list lists every file moved, each by where it came from, and reads every record.
  std::multiset<std::string> moved;
  for (const RecordCase& c : cases) {
    if (c.moves) moved.insert(path_text(documents / c.name));
  }
  const Ran listed = run_trash_tool({"trash-list"}, home, "");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed_in(listed.out, home), moved);

  // trash-restore puts each one back where it was, once the refused ones (still in place) are gone.
  for (const RecordCase& c : cases) {
    if (!c.moves) fs::remove(documents / c.name);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].moves) continue;
    SCOPED_TRACE(cases[i].what);
    const fs::path file = documents / cases[i].name;
    const Ran restored = run_trash_tool({"trash-restore", path_text(file)}, home, "0\n");
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    EXPECT_EQ(content_of(file), "case " + std::to_string(i)) << restored.out << restored.err;
  }
  const Ran after = run_trash_tool({"trash-list"}, home, "");
  EXPECT_EQ(listed_in(after.out, home), std::multiset<std::string>{});
  EXPECT_EQ(after.err, "");
}

}  // namespace
}  // namespace norvel
