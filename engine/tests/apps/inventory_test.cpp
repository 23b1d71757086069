// The listing around the platform inventories: order, totals, progress events, the cancel flag,
// and finding one application again by id.
#include "apps/inventory.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "json.h"
#include "text.h"

namespace norvel::apps {
namespace {

using platform::RegistryHive;
using testing::kUserUninstall;
using testing::register_app;

// The fakes are declared before the scopes that install them, so they outlive those scopes when
// the fixture is destroyed.
class Listing : public ::testing::Test {
 protected:
  Listing() { env_ = Env::make(Platform::windows, temp_.root(), {}); }
  testing::TempFolder temp_;
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  platform::FakeOs os_;
  platform::ScopedOs use_os_{os_};
  Env env_;
};

// Upper case sorts before lower case in byte order, so "Zeta" precedes "beta" at equal size.
// "Small" has no EstimatedSize, counts as 0 and comes last.
TEST_F(Listing, LargestFirstEqualTotalsByNameInByteOrder) {
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "1", {{"DisplayName", "beta"}}, {{"EstimatedSize", 1}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "2", {{"DisplayName", "Zeta"}}, {{"EstimatedSize", 1}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "3", {{"DisplayName", "Big"}}, {{"EstimatedSize", 9}});
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "4", {{"DisplayName", "Small"}});
  std::vector<std::string> events;
  EventSink sink = [&](Event event) { events.push_back(event_text(event)); };
  std::atomic<bool> cancel{false};
  auto report = apps_cancellable(env_, cancel, sink);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> names;
  for (const auto& app : report->apps) names.push_back(app.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Big", "Zeta", "beta", "Small"}));
  // EstimatedSize is in KiB: 1 + 1 + 9 = 11, which makes 11,264 bytes.
  EXPECT_EQ(report->total_bytes, 11u * 1024);
  EXPECT_FALSE(report->cancelled);
  ASSERT_FALSE(events.empty());
  // The last event still has a null total, since the number of applications is not announced.
  EXPECT_EQ(events.back(), "{\"event\":\"progress\",\"task\":\"apps\",\"done\":0,\"total\":null,\"detail\":null}");
  std::string text = json::compact(json::Value(*report));
  // Nineteen characters cover the quoted key, the colon and the five digits, which shows that the
  // total is written as a plain number.
  EXPECT_EQ(text.substr(text.find("\"total_bytes\"")).substr(0, 19), "\"total_bytes\":11264");
}

TEST_F(Listing, ACancelDuringTheWindowsListingStillGivesTheWholeList) {
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "1", {{"DisplayName", "One"}});
  // The flag is set before the call, so the listing sees it from the start. The report must carry
  // the mark and still hold the application.
  std::atomic<bool> cancel{true};
  EventSink ignore = [](Event) {};
  auto report = apps_cancellable(env_, cancel, ignore);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->apps.size(), 1u);
  EXPECT_TRUE(report->cancelled);
}

TEST_F(Listing, NoApplicationsGivesAnEmptyReport) {
  EventSink ignore = [](Event) {};
  auto report = apps(env_, ignore);
  ASSERT_TRUE(report.ok());
  const std::string text = json::compact(json::Value(*report));
  // Only the beginning and the end are compared, because the duration between them changes from
  // run to run.
  EXPECT_EQ(text.substr(0, 31), "{\"apps\":[],\"total_bytes\":0,\"dur");
  EXPECT_TRUE(text.ends_with(",\"cancelled\":false}"));
}

TEST_F(Listing, AppByIdMatchesTheIdExactly) {
  register_app(registry_, RegistryHive::current_user, kUserUninstall, "Editor", {{"DisplayName", "Editor"}});
  // An id is the short hive name, the uninstall key and the entry's own key name, joined by
  // backslashes.
  const std::string id = "HKCU\\" + kUserUninstall + "\\Editor";
  ASSERT_TRUE(app_by_id(env_, id));
  EXPECT_EQ(app_by_id(env_, id)->name, "Editor");
  EXPECT_FALSE(app_by_id(env_, "hkcu\\" + kUserUninstall + "\\Editor")) << "letter case counts";
}

// Two processes with the same executable give two equal paths: the list keeps repeats and the
// order of the processes. Process 3 is dropped because it is not alive, process 4 because its path
// is unknown.
TEST_F(Listing, RunningExecutablesLeaveOutDeadProcessesAndUnknownPaths) {
  os_.process_list = {testing::process(1, "a", std::filesystem::path("/opt/a")), testing::process(2, "a", std::filesystem::path("/opt/a")),
                      testing::process(3, "z", std::filesystem::path("/opt/z"), false), testing::process(4, "k", std::nullopt)};
  EXPECT_EQ(running_executables(), (std::vector<std::filesystem::path>{"/opt/a", "/opt/a"}));
}

}  // namespace
}  // namespace norvel::apps
