// The Linux tweaks for real: the live engine reads, applies and undoes them through gsettings. The test
// runs itself again under a private session bus (dbus-run-session) with a temporary home and XDG
// folders, so the settings it changes are a throwaway dconf database, never the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "temp_folder.h"
#include "tweaks/engine.h"

namespace norvel::tweaks {
namespace {

constexpr const char* kInside = "NORVEL_PRIVATE_SESSION";

std::string gsettings_get(const std::string& schema, const std::string& key) {
  auto run = platform::os().run_tool({"gsettings", "get", schema, key});
  if (!run || run->exit_code != 0) return "unavailable";
  std::string out = run->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

const TweakStatus* row(const std::vector<TweakStatus>& rows, std::string_view id) {
  for (const TweakStatus& r : rows) {
    if (r.tweak.id == id) return &r;
  }
  return nullptr;
}

// What the child checks, on its private bus.
void check_on_private_bus() {
  Env env = Env::from_system();
  ASSERT_EQ(env.platform, Platform::linux);
  Tweaks engine = Tweaks::for_env(env);
  std::vector<TweakStatus> rows = engine.status();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.front().tweak.id, "linux.performance.animations_off");
  EXPECT_EQ(rows.back().tweak.id, "linux.power.idle_dim_off");
  // Each row's state is what gsettings itself says about its places.
  for (const TweakStatus& r : rows) {
    bool unavailable = false;
    std::size_t matching = 0;
    for (const Action& action : r.tweak.actions) {
      const auto* g = action.as<Action::Gsettings>();
      ASSERT_NE(g, nullptr);
      std::string now = gsettings_get(g->schema, g->key);
      if (now == "unavailable") {
        unavailable = true;
        break;
      }
      if (now == g->value) ++matching;
    }
    TweakState expected = unavailable                             ? TweakState::not_applicable
                          : matching == 0                         ? TweakState::not_applied
                          : matching == r.tweak.actions.size()    ? TweakState::applied
                                                                  : TweakState::partial;
    EXPECT_EQ(r.state, expected) << r.tweak.id;
    EXPECT_FALSE(r.undoable) << r.tweak.id;
    EXPECT_FALSE(r.needs_admin) << r.tweak.id;
  }

  const std::string schema = "org.gnome.desktop.privacy";
  ASSERT_EQ(gsettings_get(schema, "remember-recent-files"), "true");
  ASSERT_EQ(row(rows, "linux.privacy.recent_files_off")->state, TweakState::not_applied);

  std::vector<std::string> events;
  TweakReport applied =
      engine.apply({"linux.privacy.recent_files_off"}, true, [&](Event e) { events.push_back(event_text(e)); });
  EXPECT_EQ(json::compact(json::Value(applied)),
            R"({"restore_point":{"kind":"none","status":"unsupported"},"outcomes":[{"id":"linux.privacy.recent_files_off","status":"applied"}],"reboot":"none"})");
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"event":"progress","task":"tweak-apply","done":0,"total":1,"detail":"Sin lista de archivos recientes"})"}));
  EXPECT_EQ(gsettings_get(schema, "remember-recent-files"), "false");
  // The change landed in the throwaway home's database.
  EXPECT_TRUE(std::filesystem::exists(env.home / ".config" / "dconf" / "user"));

  settings::journal::Journal journal = engine.journal();
  EXPECT_EQ(json::compact(json::Value(journal)).substr(0, 68),
            R"({"version":1,"entries":[{"tweak_id":"linux.privacy.recent_files_off")");
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(json::compact(json::Value(journal.entries[0].changes)),
            R"([{"location":{"kind":"gsettings","schema":"org.gnome.desktop.privacy","key":"remember-recent-files"},"previous":{"state":"present","value":"true"},"applied":{"state":"present","value":"false"}}])");

  rows = engine.status();
  EXPECT_EQ(row(rows, "linux.privacy.recent_files_off")->state, TweakState::applied);
  EXPECT_TRUE(row(rows, "linux.privacy.recent_files_off")->undoable);

  TweakReport undone = engine.undo({}, [](Event) {});
  EXPECT_EQ(json::compact(json::Value(undone)),
            R"({"outcomes":[{"id":"linux.privacy.recent_files_off","status":"undone"}],"reboot":"none"})");
  EXPECT_EQ(gsettings_get(schema, "remember-recent-files"), "true");
  EXPECT_TRUE(engine.journal().entries.empty());
}

TEST(TweaksLive, LinuxTweaksOnAPrivateSessionBus) {
  if (const char* inside = std::getenv(kInside)) {
    // Refuse to touch anything unless this really is the throwaway home the parent made.
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && std::string(home) == inside) << "not the private home";
    check_on_private_bus();
    return;
  }
  norvel::testing::TempFolder folder;
  const std::string home = folder.root().string();
  auto self = platform::os().executable_path();
  ASSERT_TRUE(self.ok());
  std::filesystem::create_directories(folder.root() / "run");
  std::filesystem::permissions(folder.root() / "run", std::filesystem::perms::owner_all);
  // The folders are set before the bus starts: the settings service it starts inherits the bus's
  // environment, and must write the throwaway database, not the user's.
  auto run = platform::os().run_tool({"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                      "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                                      "XDG_STATE_HOME=" + home + "/.local/state", "XDG_RUNTIME_DIR=" + home + "/run",
                                      std::string(kInside) + "=" + home, "dbus-run-session", "--", self->string(),
                                      "--gtest_filter=TweaksLive.LinuxTweaksOnAPrivateSessionBus"});
  if (!run.ok()) GTEST_SKIP() << "dbus-run-session cannot start: " << run.error().message;
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("[  PASSED  ] 1 test"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace norvel::tweaks
