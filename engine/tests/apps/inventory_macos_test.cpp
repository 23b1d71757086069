// The macOS bundle inventory's pieces that run anywhere: the bundle identifiers that may name
// leftovers, and bundles inspected in a temporary home.
#include "apps/inventory_macos.h"

#include <gtest/gtest.h>

#include "apps/apps_fixture.h"
#include "text.h"

namespace norvel::apps::mac {
namespace {

namespace fs = std::filesystem;

// The nested dictionary has a CFBundleVersion of "no" that comes before the real one, so a reader
// that took the first match at any depth would report the wrong version. The comment, the array
// and the empty true element must be stepped over without losing the pairing of keys and values.
const char* kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "  <key>CFBundleIdentifier</key><string>com.example.Paint</string>\n"
    "  <!-- a comment -->\n"
    "  <key>LSItems</key><array><string>nested</string><dict><key>CFBundleVersion</key><string>no</string></dict></array>\n"
    "  <key>NSHighResolutionCapable</key><true/>\n"
    "  <key>CFBundleVersion</key><string>42 &amp; more</string>\n"
    "</dict></plist>\n";

// An id is joined to the Library folders to form a path. An empty id or "." would name the folder
// itself, ".." its parent, and a separator of either kind would lead to another place.
TEST(UsableBundleId, RefusesIdsThatWouldNameAWholeFolder) {
  EXPECT_TRUE(usable_bundle_id("com.example.Paint"));
  for (const char* id : {"", ".", "..", "com/evil", "..\\x"}) EXPECT_FALSE(usable_bundle_id(id)) << id;
}

TEST(Inspect, LeftoversByBundleIdAndNameWithoutRepeats) {
  testing::TempFolder temp;
  platform::FakeOs os;
  platform::ScopedOs use(os);
  const fs::path bundle = temp.folder("Applications/Paint.app");
  testing::write_text(bundle / "Contents/Info.plist", kPlist);
  temp.file("Library/Application Support/com.example.Paint/a", 5);
  temp.file("Library/Caches/Paint/b", 6);
  temp.file("Library/Preferences/com.example.Paint.plist", 7);
  temp.file("Library/Preferences/com.example.Paint.helper.plist", 8);
  // An empty folder is still offered as a leftover and adds nothing to the total. Here the bundle
  // id follows a prefix, so it is matched by the end of the folder name.
  temp.folder("Library/Group Containers/ABCD.com.example.Paint");
  const Env env = Env::make(Platform::macos, temp.root(), {});
  // The third argument lists the running executables. One inside the bundle marks the app as
  // running, and with that as not removable.
  auto app = inspect(env, bundle, {bundle / "Contents/MacOS/Paint"});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "Paint");
  EXPECT_EQ(app->bundle_id, "com.example.Paint");
  // The entity &amp;amp; in the plist must arrive decoded.
  EXPECT_EQ(app->version, "42 & more");
  EXPECT_TRUE(app->is_running);
  EXPECT_FALSE(app->removable);
  std::vector<std::string> kinds;
  for (const auto& leftover : app->leftovers) kinds.push_back(leftover.kind + ":" + path_text(fs::path(leftover.path).filename()));
  // The order is part of the check: the exact preferences file comes before the helper's, which
  // matches only by its beginning.
  EXPECT_EQ(kinds, (std::vector<std::string>{"application_support:com.example.Paint", "caches:Paint",
                                             "preferences:com.example.Paint.plist",
                                             "preferences:com.example.Paint.helper.plist",
                                             "group_containers:ABCD.com.example.Paint"}));
  // The files add up to 5 + 6 + 7 + 8 = 26.
  EXPECT_EQ(app->leftovers_bytes, 26u);
}

// With ".." as the id, Caches/.. would be the whole Library folder, and the id plus ".plist" would
// name the file "...plist" created below. Neither may be offered, though both exist. The app
// itself stays listed and removable.
TEST(Inspect, ABundleIdOfDotsOffersNoLeftovers) {
  testing::TempFolder temp;
  platform::FakeOs os;
  platform::ScopedOs use(os);
  const fs::path bundle = temp.folder("Applications/Odd.app");
  testing::write_text(bundle / "Contents/Info.plist",
                      "<plist><dict><key>CFBundleIdentifier</key><string>..</string></dict></plist>");
  temp.file("Library/Caches/x", 5);
  temp.file("Library/Preferences/...plist", 5);
  const Env env = Env::make(Platform::macos, temp.root(), {});
  auto app = inspect(env, bundle, {});
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->leftovers.empty());
  EXPECT_TRUE(app->removable);
}

}  // namespace
}  // namespace norvel::apps::mac
