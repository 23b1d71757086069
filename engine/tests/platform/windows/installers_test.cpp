// Uninstalling programs that real installers put in place: NSIS installers per machine and per
// user (one installed inside the local application data, as installers that update themselves
// do) and a Windows Installer package, built by the Windows stage (installers/build) into the
// folder NORVEL_TEST_INSTALLERS names. Each test installs its own programs, writes what the
// programs would write when first run, lists, uninstalls through the registered uninstaller and
// checks what is left on the disk. The follow-up lookups run on a fake clock: the wait that
// matters is the one for the uninstaller's processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/inventory.h"
#include "apps/inventory_windows.h"
#include "apps/uninstall.h"
#include "env.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "size.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

const char kFotosProduct[] = "{5D6F2C1A-3B4E-4F60-9A71-2C3D4E5F6A7B}";

class RealInstallers : public testing::Test {
 protected:
  void SetUp() override {
    const wchar_t* folder = _wgetenv(L"NORVEL_TEST_INSTALLERS");
    if (folder == nullptr || *folder == L'\0') {
      GTEST_SKIP() << "NORVEL_TEST_INSTALLERS names no folder (scripts/test-windows builds the installers)";
    }
    installers_ = fs::path(folder);
    env_ = Env::from_system();
    roaming_ = text_path(std::string(*env_.var("APPDATA")));
    local_ = text_path(std::string(*env_.var("LOCALAPPDATA")));
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& path : made_) fs::remove_all(path, ignored);
  }

  // Runs an NSIS installer silently, or installs a Windows Installer package quietly.
  void install(const std::string& file) {
    const std::string path = path_text(installers_ / text_path(file));
    std::vector<std::string> argv{path, "/S"};
    if (file.ends_with(".msi")) argv = {"msiexec", "/i", path, "/qn"};
    auto ran = platform::live().run_tool(argv);
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    ASSERT_EQ(ran->exit_code, 0) << file;
  }
  void write(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  void made(const fs::path& path) { made_.push_back(path); }

  std::optional<apps::AppInfo> listed(const std::string& name) {
    for (auto& app : apps::windows::list(env_)) {
      if (app.name == name) return app;
    }
    return std::nullopt;
  }
  static std::vector<std::string> paths_of(const std::vector<apps::Leftover>& leftovers) {
    std::vector<std::string> paths;
    for (const auto& leftover : leftovers) paths.push_back(leftover.path);
    return paths;
  }
  apps::UninstallReport uninstall(const apps::AppInfo& app, std::vector<std::string> leftovers) {
    platform::FakeClock clock;
    platform::ScopedClock use_clock(clock);
    return apps::uninstall_app(env_, {app.id, std::move(leftovers)}, apps::run_uninstaller);
  }

  fs::path installers_;
  Env env_;
  fs::path roaming_;
  fs::path local_;
  std::vector<fs::path> made_;
};

// The vendor's folders hold the data of another of its programs that stays installed: they are
// not the main program's leftovers, and uninstalling it with what it offers leaves them.
TEST_F(RealInstallers, AVendorsFolderHoldingAnotherProgramsDataIsNotOffered) {
  made(roaming_ / "Nube");
  made(local_ / "Nube");
  ASSERT_NO_FATAL_FAILURE(install("nube.exe"));
  ASSERT_NO_FATAL_FAILURE(install("fotos.msi"));
  const fs::path fotos_settings = roaming_ / "Nube" / "Nube Fotos" / "settings.ini";
  const fs::path fotos_thumbnails = local_ / "Nube" / "Nube Fotos" / "miniaturas.db";
  write(fotos_settings, 120);
  write(fotos_thumbnails, 4096);
  write(roaming_ / "Nube" / "nube.ini", 80);

  std::optional<apps::AppInfo> nube = listed("Nube");
  ASSERT_TRUE(nube);
  ASSERT_TRUE(listed("Nube Fotos")) << "the package is listed";
  const std::vector<std::string> offered = paths_of(nube->leftovers);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), path_text(roaming_ / "Nube")), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), path_text(local_ / "Nube")), 0);
  EXPECT_EQ(nube->leftovers_bytes, 0u);

  apps::UninstallReport report = uninstall(*nube, offered);
  EXPECT_EQ(report.status, apps::UninstallStatus::removed) << report.reason.value_or("");
  EXPECT_FALSE(fs::exists(text_path(nube->path))) << "its own files went";
  EXPECT_TRUE(fs::exists(fotos_settings));
  EXPECT_TRUE(fs::exists(fotos_thumbnails));
  EXPECT_TRUE(listed("Nube Fotos")) << "still installed";

  auto removed = platform::live().run_tool({"msiexec", "/x", kFotosProduct, "/qn"});
  EXPECT_TRUE(removed.ok());
}

// Installed inside the local application data, the program is not its own leftover; what its
// uninstaller freed is what left the install folder, and the settings it left there stay.
TEST_F(RealInstallers, AProgramInsideTheDataFolderIsNotItsOwnLeftover) {
  const fs::path folder = local_ / "nube-notas";
  made(folder);
  ASSERT_NO_FATAL_FAILURE(install("notas.exe"));
  const std::uint64_t program_bytes = measure(folder).bytes;
  write(folder / "settings.json", 5283);

  std::optional<apps::AppInfo> notas = listed("Nube Notas");
  ASSERT_TRUE(notas);
  EXPECT_EQ(notas->bytes, 1699u * 1024);
  EXPECT_TRUE(notas->leftovers.empty()) << notas->leftovers.front().path;
  EXPECT_EQ(notas->leftovers_bytes, 0u);

  apps::UninstallReport report = uninstall(*notas, {path_text(folder)});
  EXPECT_EQ(report.status, apps::UninstallStatus::removed) << report.reason.value_or("");
  EXPECT_EQ(report.freed_bytes, program_bytes);
  EXPECT_EQ(report.moved_bytes, 0u);
  EXPECT_TRUE(report.removed.empty());
  EXPECT_FALSE(fs::exists(folder / "program.exe"));
  EXPECT_EQ(measure(folder).bytes, 5283u) << "only the settings are left";
}

// The uninstaller hands over to a copy of itself in the temporary folder and ends at once; the
// copy takes a few seconds before it removes the program. The wait lasts until the copy has
// ended too, and only then do the chosen leftovers go, and nothing else.
TEST_F(RealInstallers, TheWaitLastsUntilTheUninstallersCopyHasEnded) {
  const fs::path settings = roaming_ / platform::utf8_to_path("Editor Ñandú 2");
  const fs::path other = roaming_ / platform::utf8_to_path("Editor Ñandú 3");
  made(settings);
  made(other);
  ASSERT_NO_FATAL_FAILURE(install("editor.exe"));
  write(settings / "config.ini", 532);
  write(other / "config.ini", 64);

  std::optional<apps::AppInfo> editor = listed("Editor Ñandú 2");
  ASSERT_TRUE(editor);
  ASSERT_EQ(paths_of(editor->leftovers), std::vector<std::string>{path_text(settings)});
  const fs::path program = text_path(editor->path);
  ASSERT_TRUE(fs::exists(program / "program.exe"));

  apps::UninstallReport report = uninstall(*editor, {path_text(settings)});
  EXPECT_EQ(report.status, apps::UninstallStatus::removed) << report.reason.value_or("");
  EXPECT_EQ(report.removed, std::vector<std::string>{path_text(settings)});
  EXPECT_EQ(report.moved_bytes, 532u);
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_TRUE(fs::exists(other / "config.ini")) << "not chosen";
  EXPECT_FALSE(listed("Editor Ñandú 2"));
}

}  // namespace
}  // namespace norvel
