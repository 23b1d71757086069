// Settings: lenient reading (defaults stand in for the whole record on any fault) and the exact file.
#include "settings.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace norvel {
namespace {

using settings::Settings;

// The two values in `expected` are `onboarding_done`, then `tray`; `shows` is printed when a case
// fails, to tell which row it was.
struct ReadCase {
  const char* shows;
  const char* text;
  Settings expected;
};

// The defaults are {false, true}. A key that is merely absent takes its own default, so
// {"tray":false} gives {false, false}. A fault discards the good values too: with `tray` as text,
// `onboarding_done` falls back to false although the text says true. Arrays fill the fields by
// position, so [true] leaves `tray` at its default, while a third element is a fault.
const ReadCase kReadCases[] = {
    {"both keys", R"({"onboarding_done":true,"tray":false})", {true, false}},
    {"only tray", R"({"tray":false})", {false, false}},
    {"extra key ignored", R"({"tray":false,"theme":"dark"})", {false, false}},
    {"empty object", "{}", {false, true}},
    {"tray as text", R"({"onboarding_done":true,"tray":"false"})", {false, true}},
    {"tray null", R"({"onboarding_done":true,"tray":null})", {false, true}},
    {"repeated key", R"({"tray":false,"tray":false})", {false, true}},
    {"text after the record", R"({"tray":false} x)", {false, true}},
    {"white space after the record", "{\"tray\":false}\n  ", {false, false}},
    {"array of two", "[true,false]", {true, false}},
    {"array of one", "[true]", {true, true}},
    {"array of three", "[true,false,true]", {false, true}},
    {"number", "3", {false, true}},
    {"not JSON", "tray=false", {false, true}},
    {"empty", "", {false, true}},
};

TEST(SettingsRead, FaultsGiveTheWholeDefaultRecord) {
  for (const auto& c : kReadCases) EXPECT_EQ(settings::parse(c.text), c.expected) << c.shows;
}

TEST(SettingsWrite, TwoSpaceIndentedWithoutFinalLineBreak) {
  EXPECT_EQ(settings::text({true, true}), "{\n  \"onboarding_done\": true,\n  \"tray\": true\n}");
}

class SettingsFile : public testing::TempHome {};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(settings::load(), Settings{});
  EXPECT_FALSE(std::filesystem::exists(home_ / ".config"));
}

TEST_F(SettingsFile, SaveReplacesTheFileDroppingOldKeys) {
  // The extra key does not spoil the read, but the save writes only the two known keys, so "old"
  // is gone afterwards.
  testing::write_file(settings_file(), R"({"tray":false,"old":true})");
  EXPECT_EQ(settings::load(), (Settings{false, false}));
  ASSERT_TRUE(settings::save({true, false}));
  EXPECT_EQ(testing::read_file(settings_file()), "{\n  \"onboarding_done\": true,\n  \"tray\": false\n}");
}

TEST_F(SettingsFile, AFolderInPlaceOfTheFileReadsAsDefaults) {
  // Creating "x" makes a folder with content at the settings file's own path, so the save cannot
  // put a file there.
  std::filesystem::create_directories(settings_file() / "x");
  EXPECT_EQ(settings::load(), Settings{});
  auto saved = settings::save({true, true});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
}

// A named pipe in place of the file reads as the defaults at once instead of holding up the start.
TEST_F(SettingsFile, APipeInPlaceOfTheFileReadsAsDefaultsWithoutWaiting) {
  // Both values start opposite to the defaults, so the last check passes only if `load` really
  // assigned the result.
  Settings loaded{true, false};
  EXPECT_TRUE(testing::returns_beside_a_pipe(settings_file(), [&] { loaded = settings::load(); }));
  EXPECT_EQ(loaded, Settings{});
}

TEST_F(SettingsFile, UnwritableFolderGivesTheSystemText) {
  // A plain file at the folder's name keeps the settings folder from being created.
  testing::write_file(home_ / ".config" / "app.norvel.desktop", "a file where the folder goes");
  auto saved = settings::save({});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace norvel
