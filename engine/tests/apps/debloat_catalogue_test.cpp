// The preinstalled-app list's records: the built-in list as embedded, and the line of an app that
// is not installed.
#include "apps/debloat.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue.h"

namespace norvel::apps {
namespace {

// Pins the row counts and some positions, so adding, removing or moving a row in the built-in list
// means changing these numbers as well.
TEST(DebloatCatalogue, HoldsTheListedRows) {
  const DebloatFile list = builtin();
  ASSERT_EQ(list.windows.size(), 38u);
  ASSERT_EQ(list.macos.size(), 6u);
  EXPECT_EQ(std::count_if(list.windows.begin(), list.windows.end(), [](const WinEntry& e) { return e.recommended; }),
            24);
  EXPECT_EQ(list.windows.front().prefix, "Microsoft.BingNews");
  EXPECT_EQ(list.windows[30].prefix, "king.com.");
  EXPECT_EQ(list.windows[30].title.es, "Juegos de King (Candy Crush…)");
  EXPECT_EQ(list.windows.back().prefix, "E046963F.LenovoCompanion");
  EXPECT_EQ(list.macos.back().app_store_id, "1212699939");
  for (const WinEntry& e : list.windows) EXPECT_EQ(e.note.es, e.note.en) << e.prefix;
  for (const MacEntry& e : list.macos) {
    EXPECT_EQ(e.title.es, e.title.en);
    EXPECT_EQ(e.note.es, e.note.en);
    EXPECT_FALSE(e.app_store_id.empty());
    // Digits only, because the id is placed right after "id" in the App Store link, as in
    // id408981434.
    EXPECT_EQ(e.app_store_id.find_first_not_of("0123456789"), std::string::npos);
  }
}

// If one prefix began another, an application could match two rows. Each pair is tried both ways
// round, so two equal prefixes fail too.
TEST(DebloatCatalogue, NoPrefixStartsAnother) {
  const DebloatFile list = builtin();
  for (std::size_t a = 0; a < list.windows.size(); ++a) {
    for (std::size_t b = 0; b < list.windows.size(); ++b) {
      if (a == b) continue;
      EXPECT_NE(list.windows[b].prefix.rfind(list.windows[a].prefix, 0), 0u)
          << list.windows[a].prefix << " starts " << list.windows[b].prefix;
    }
  }
}

TEST(DebloatCatalogue, IsTwoSpaceIndentedJsonWithVersionAndNotes) {
  const std::string_view text = catalogue_text("debloat.json");
  ASSERT_FALSE(text.empty());
  // The expected opening is 18 characters long: 2 for the brace line, 16 for the version line with
  // its indent and line break.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  EXPECT_NE(text.find("\n  \"notes\": \""), std::string_view::npos);
}

// On Windows the id matches by the prefix of a row, and the whole id, suffix included, goes into
// the Store link.
TEST(Curated, LooksUpByPlatform) {
  const DebloatFile list = builtin();
  auto win = curated(Platform::windows, list, "Disney.DisneyPlus_xyz");
  ASSERT_TRUE(win);
  EXPECT_EQ(win->title.es, "Disney+");
  EXPECT_FALSE(win->installed);
  EXPECT_EQ(win->reinstall_url, "ms-windows-store://pdp/?PFN=Disney.DisneyPlus_xyz");
  auto mac = curated(Platform::macos, list, "com.apple.iMovieApp");
  ASSERT_TRUE(mac);
  EXPECT_FALSE(mac->recommended);
  EXPECT_EQ(mac->reinstall_url, "macappstore://apps.apple.com/app/id408981434");
  // Differs from the id above in letter case alone, which is enough not to match.
  EXPECT_FALSE(curated(Platform::macos, list, "com.apple.imovieapp"));
  EXPECT_FALSE(curated(Platform::linux, list, "Disney.DisneyPlus_xyz"));
}

}  // namespace
}  // namespace norvel::apps
