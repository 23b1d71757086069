// The Trash rule over the Trashes of real mounted disks (tmpfs), checked with trash-cli: what
// trash-put puts on a disk, trash-list lists and the analysis shows, entry for entry, and what the
// clean empties trash-list no longer lists. Needs root to mount; skips with the reason otherwise.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cleanup/clean.h"
#include "cleanup/scan.h"
#include "cleanup_fixture.h"
#include "mounts_fixture.h"
#include "platform/platform.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using cleanup_testing::TempHome;

class MountedTrashPeers : public ::testing::Test {
 protected:
  // A trash-cli tool run with the test's home as the user's, its output; a failure fails the test.
  std::string tool(std::vector<std::string> argv) {
    std::vector<std::string> call = {"env", "HOME=" + home_.root().string(),
                                     "XDG_DATA_HOME=" + (home_ / ".local/share").string()};
    call.insert(call.end(), argv.begin(), argv.end());
    platform::OsResult<platform::ToolOutput> ran = platform::live().run_tool(call);
    if (!ran) {
      ADD_FAILURE() << argv[0] << " could not start: " << ran.error().message;
      return {};
    }
    EXPECT_EQ(ran->exit_code, 0) << argv[0] << ": " << ran->err;
    return ran->out;
  }
  // The original paths trash-list lists inside the test's home, sorted (trash-list also lists the
  // Trashes of every other disk the machine has mounted).
  std::vector<std::string> listed() {
    std::vector<std::string> paths;
    const std::string inside = home_.root().string() + "/";
    std::istringstream lines(tool({"trash-list"}));
    for (std::string line; std::getline(lines, line);) {
      // "YYYY-MM-DD HH:MM:SS /original/path"
      if (line.size() > 20 && line.compare(20, inside.size(), inside) == 0) paths.push_back(line.substr(20));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // The snapshot of this user with the mounts below the test's home alone, so the machine's own
  // disks are never read.
  Env env() {
    Env env = cleanup_testing::linux_env(home_.root());
    for (const platform::MountedFileSystem& mount : platform::live().mounted_file_systems()) {
      if (mount.mount_point.string().starts_with(home_.root().string() + "/")) env.mounts.push_back(mount);
    }
    return env;
  }
  cleanup::RuleReport scan() {
    EventSink sink = [](Event) {};
    cleanup::ScanOptions options;
    options.only = std::vector<std::string>{"trash.user"};
    return cleanup::scan(env(), rules_, options, sink).rules.at(0);
  }
  // Every item of the analysis is an entry with its record, one per path trash-list lists, under
  // the same names.
  void expect_shown(const cleanup::RuleReport& rule, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (const cleanup::Item& item : rule.items) {
      EXPECT_EQ(item.trash, cleanup::TrashKind::entry) << item.path;
      names.push_back(item.name);
    }
    std::vector<std::string> expected_names;
    for (const std::string& path : expected) expected_names.push_back(fs::path(path).filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names, expected_names);
  }

  TempHome home_;
  Mounts mounts_;  // undone before the home goes
  std::vector<cleanup::Rule> rules_ = cleanup::builtin();
};

TEST_F(MountedTrashPeers, WhatTrashListListsOnTheDisksTheAnalysisShowsAndTheCleanEmpties) {
  home_.folder("usb");
  home_.folder("sd");
  home_.folder("otro");
  NORVEL_MOUNT(mounts_.tmpfs(home_ / "usb"));
  NORVEL_MOUNT(mounts_.tmpfs(home_ / "sd"));
  NORVEL_MOUNT(mounts_.tmpfs(home_ / "otro"));
  // "sd" has a shared .Trash with the sticky bit: trash-put uses its folder of the user's there.
  home_.folder("sd/.Trash");
  ASSERT_EQ(::chmod((home_ / "sd/.Trash").c_str(), 01777), 0);
  // "otro" has a .Trash without it, which neither trash-list nor the rule may use.
  home_.folder("otro/.Trash");
  ASSERT_EQ(::chmod((home_ / "otro/.Trash").c_str(), 0777), 0);
  home_.file("usb/Fotos/playa.jpg", 3000);
  home_.file("usb/nota.txt", 20);
  home_.file("sd/video.mp4", 5000);
  home_.file("otro/oculto.bin", 10);
  home_.file("casa.txt", 7);
  tool({"trash-put", (home_ / "usb/Fotos").string(), (home_ / "usb/nota.txt").string(),
        (home_ / "sd/video.mp4").string(), (home_ / "casa.txt").string()});
  // trash-put would pick .Trash-UID on "otro"; the record is moved by hand into the unsafe .Trash.
  tool({"trash-put", (home_ / "otro/oculto.bin").string()});
  const std::string uid = std::to_string(::getuid());
  fs::create_directories(home_ / "otro/.Trash" / uid);
  for (const char* half : {"files", "info"}) {
    fs::rename(home_ / ("otro/.Trash-" + uid) / half, home_ / "otro/.Trash" / uid / half);
  }
  fs::remove_all(home_ / ("otro/.Trash-" + uid));
  ASSERT_TRUE(fs::exists(home_ / "usb" / (".Trash-" + uid) / "files/Fotos"));
  ASSERT_TRUE(fs::exists(home_ / "sd/.Trash" / uid / "files/video.mp4"));

  const std::vector<std::string> before = listed();
  ASSERT_EQ(before.size(), 4u) << "trash-list lists the home's and the two usable disks' entries";
  cleanup::RuleReport rule = scan();
  expect_shown(rule, before);

  // The user unticks the note on the usb disk; the rest goes.
  cleanup::CleanRequest request;
  request.rule_ids = {"trash.user"};
  const std::string kept = path_text(home_ / "usb" / (".Trash-" + uid) / "files/nota.txt");
  request.exclude = {kept};
  std::atomic<bool> never{false};
  EventSink sink = [](Event) {};
  cleanup::CleanReport report = cleanup::clean_cancellable(env(), rules_, request, never, sink);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.removed, 3u);
  EXPECT_EQ(listed(), std::vector<std::string>{(home_ / "usb/nota.txt").string()});
  EXPECT_TRUE(fs::exists(home_ / "otro/.Trash" / uid / "files/oculto.bin")) << "an unsafe .Trash is left alone";
}

}  // namespace
}  // namespace norvel
