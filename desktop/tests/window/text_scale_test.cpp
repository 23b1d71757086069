// How a window that follows the desktop's text scaling opens: larger by the scale, within the
// screen's work area, its minimum alike; other windows and scales of 1 stay as configured.
#include <gtest/gtest.h>

#include "window/app_config.h"
#include "window/webview.h"

namespace norvel::webview {
namespace {

struct TextScaleCase {
  const char* name;
  double scale;
  int area_width, area_height;
  int width, height, min_width, min_height;
};

class TextScaleTest : public ::testing::TestWithParam<TextScaleCase> {};

TEST_P(TextScaleTest, MainWindowOpensToHoldItsPage) {
  const auto& c = GetParam();
  WindowOptions w = config::main_window();
  fit_to_text_scale(w, c.scale, c.area_width, c.area_height);
  EXPECT_EQ(w.width, c.width);
  EXPECT_EQ(w.height, c.height);
  EXPECT_EQ(w.min_width, c.min_width);
  EXPECT_EQ(w.min_height, c.min_height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextScaleTest,
    ::testing::Values(
        TextScaleCase{"unscaled", 1.0, 1920, 1080, 1180, 760, 980, 640},
        TextScaleCase{"smaller_text", 0.8, 1920, 1080, 1180, 760, 980, 640},
        TextScaleCase{"unknown_area", 1.5, 0, 0, 1180, 760, 980, 640},
        TextScaleCase{"fits_whole", 1.25, 2560, 1440, 1475, 950, 1225, 800},
        TextScaleCase{"height_held_by_screen", 1.5, 1920, 1080, 1770, 1080, 1470, 960},
        TextScaleCase{"both_held_by_screen", 1.5, 1280, 800, 1280, 800, 1280, 800},
        TextScaleCase{"double", 2.0, 3840, 2160, 2360, 1520, 1960, 1280}),
    [](const ::testing::TestParamInfo<TextScaleCase>& info) { return std::string(info.param.name); });

TEST(TextScale, StatusWindowKeepsItsSize) {
  WindowOptions w = config::status_window();
  fit_to_text_scale(w, 1.5, 1920, 1080);
  EXPECT_EQ(w.width, 380);
  EXPECT_EQ(w.height, 520);
}

}  // namespace
}  // namespace norvel::webview
