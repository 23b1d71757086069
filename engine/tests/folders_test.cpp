// Norvel's own folders and state-file names: every one from the known folders the platform layer
// reports, nothing where the folder it lies in is unknown.
#include "folders.h"

#include <gtest/gtest.h>

#include "platform/fake.h"

namespace norvel::folders {
namespace {

namespace fs = std::filesystem;
constexpr bool kWindows = platform::kSystem == Platform::windows;

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.folders[platform::KnownFolder::home] = "/home/ana";
    fake_.folders[platform::KnownFolder::config] = "/home/ana/.config";
    fake_.folders[platform::KnownFolder::data] = "/home/ana/.local/share";
    fake_.folders[platform::KnownFolder::cache] = "/home/ana/.cache";
  }
  Env env() const { return Env::make(Platform::linux, "/home/ana", {}); }

  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
};

TEST(NorvelBundleId, IsTheShellsOrTheMacAppsAndNothingElse) {
  struct Case {
    std::string_view id;
    bool norvel;
  };
  const Case cases[] = {
      {"app.norvel.desktop", true}, {"app.norvel.mac", true},        {"App.Norvel.Desktop", false},
      {"app.norvel", false},        {"app.norvel.desktop.x", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_norvel_bundle_id(c.id), c.norvel) << c.id;
}

TEST_F(Folders, EveryFileInItsFolder) {
  const struct {
    const char* name;
    std::optional<fs::path> got;
    fs::path expected;
  } cases[] = {
      {"engine data folder", data_dir(env()), "/home/ana/.local/share/Norvel"},
      {"tweak journal", tweaks_journal(env()), "/home/ana/.local/share/Norvel/tweaks-journal.json"},
      {"preinstalled-app journal", debloat_journal(env()), "/home/ana/.local/share/Norvel/debloat-journal.json"},
      {"game-mode session", game_session(env()), "/home/ana/.local/share/Norvel/gamemode-session.json"},
      {"configuration folder", config_dir(), "/home/ana/.config/app.norvel.desktop"},
      {"settings", settings_file(), "/home/ana/.config/app.norvel.desktop/settings.json"},
      {"game-mode settings", game_settings_file(), "/home/ana/.config/app.norvel.desktop/game-mode.json"},
      // On Windows the shell's data lies beside its settings, in the roaming folder.
      {"data folder", app_data_dir(), kWindows ? *config_dir() : "/home/ana/.local/share/app.norvel.desktop"},
      {"history", history_file(),
       kWindows ? *config_dir() / "history.json" : "/home/ana/.local/share/app.norvel.desktop/history.json"},
      {"web view data", webview_data_dir(), "/home/ana/.local/share/app.norvel.desktop/webview"},
      {"web view cache", webview_cache_dir(), "/home/ana/.cache/app.norvel.desktop/webview"},
      {"autostart folder", autostart_dir(), "/home/ana/.config/autostart"},
      {"start-at-login entry", autostart_entry(), "/home/ana/.config/autostart/Norvel.desktop"},
      {"system autostart folder", system_autostart_dir(), "/etc/xdg/autostart"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(Folders, WithoutTheirFolderTheShellsFilesAreNowhere) {
  fake_.folders.erase(platform::KnownFolder::config);
  fake_.folders[platform::KnownFolder::data] = "";  // an empty answer counts as none
  EXPECT_EQ(config_dir(), std::nullopt);
  EXPECT_EQ(settings_file(), std::nullopt);
  EXPECT_EQ(game_settings_file(), std::nullopt);
  EXPECT_EQ(autostart_dir(), std::nullopt);
  EXPECT_EQ(autostart_entry(), std::nullopt);
  EXPECT_EQ(app_data_dir(), std::nullopt);
  EXPECT_EQ(history_file(), std::nullopt);
  EXPECT_EQ(webview_data_dir(), std::nullopt);
  // The engine data folder falls back to the home folder.
  EXPECT_EQ(data_dir(env()), fs::path("/home/ana/.norvel/Norvel"));
  EXPECT_EQ(tweaks_journal(env()), fs::path("/home/ana/.norvel/Norvel/tweaks-journal.json"));
}

// The snapshot's variables name no folder of Norvel's own: every reader and writer asks the known
// folders, so the startup listing and the switch never disagree.
TEST_F(Folders, TheSnapshotsVariablesNameNone) {
  const Env elsewhere = Env::make(Platform::linux, "/home/ana",
                                  {{"XDG_CONFIG_HOME", "/srv/config"}, {"XDG_DATA_HOME", "/srv/data"}});
  EXPECT_EQ(autostart_dir(), fs::path("/home/ana/.config/autostart"));
  EXPECT_EQ(data_dir(elsewhere), fs::path("/home/ana/.local/share/Norvel"));
}

}  // namespace
}  // namespace norvel::folders
