// Settings: lenient reading (defaults stand in for the whole record on any fault) and the exact file.
#include "preferences.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/state_file.h"
#include "portable.h"
#include "test_support.h"

namespace norvel {
namespace {

using preferences::Settings;

struct SettingsReadCase {
  const char* shows;
  const char* text;
  Settings expected;
};

const SettingsReadCase kSettingsReadCases[] = {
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
  for (const auto& c : kSettingsReadCases) EXPECT_EQ(preferences::parse(c.text), c.expected) << c.shows;
}

TEST(SettingsWrite, TwoSpaceIndentedWithoutFinalLineBreak) {
  EXPECT_EQ(preferences::text({true, true}), "{\n  \"onboarding_done\": true,\n  \"tray\": true\n}");
}

class SettingsFile : public testing::TempHome {};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(preferences::load(), Settings{});
  EXPECT_FALSE(std::filesystem::exists(home_ / ".config"));
}

TEST_F(SettingsFile, SaveReplacesTheFileDroppingOldKeys) {
  testing::write_file(settings_file(), R"({"tray":false,"old":true})");
  EXPECT_EQ(preferences::load(), (Settings{false, false}));
  ASSERT_TRUE(preferences::save({true, false}));
  EXPECT_EQ(testing::read_file(settings_file()), "{\n  \"onboarding_done\": true,\n  \"tray\": false\n}");
}

TEST_F(SettingsFile, AFolderInPlaceOfTheFileReadsAsDefaults) {
  std::filesystem::create_directories(settings_file() / "x");
  EXPECT_EQ(preferences::load(), Settings{});
}

#ifndef _WIN32  // a named pipe in a folder is Linux's own
// A named pipe in place of the file reads as the defaults at once instead of holding up the start.
TEST_F(SettingsFile, APipeInPlaceOfTheFileReadsAsDefaultsWithoutWaiting) {
  Settings loaded{true, false};
  EXPECT_TRUE(testing::returns_beside_a_pipe(settings_file(), [&] { loaded = preferences::load(); }));
  EXPECT_EQ(loaded, Settings{});
}
#endif

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

using preferences::Settings;

// Sees the files at the moment the new settings are put in place.
class WatchedReplace : public platform::FakeOs {
 public:
  std::function<platform::OsResult<void>(const std::filesystem::path&, const std::filesystem::path&)> on_replace;
  platform::OsResult<void> replace_file(const std::filesystem::path& source,
                                        const std::filesystem::path& target) override {
    if (on_replace) {
      if (auto answer = on_replace(source, target); !answer) return answer;
    }
    return FakeOs::replace_file(source, target);
  }
};

class SettingsReplace : public testing::TempHome {
 protected:
  void SetUp() override {
    testing::TempHome::SetUp();
    watched_.folders = fake_.folders;
    watched_.variables = fake_.variables;
    use_watched_ = std::make_unique<platform::ScopedOs>(watched_);
  }
  void TearDown() override {
    use_watched_.reset();
    testing::TempHome::TearDown();
  }
  WatchedReplace watched_;
  std::unique_ptr<platform::ScopedOs> use_watched_;
};

// A crash during the write can no longer leave an empty file: the new text is complete in a
// temporary file of the same folder before it is renamed over the old file, which stays whole.
TEST_F(SettingsReplace, TheNewTextIsCompleteBeforeItReplacesTheOldFile) {
  testing::write_file(settings_file(), preferences::text({true, true}));
  std::string old_seen, new_seen;
  std::filesystem::path source_seen;
  watched_.on_replace = [&](const std::filesystem::path& source, const std::filesystem::path& target) {
    source_seen = source;
    old_seen = testing::read_file(target);
    new_seen = testing::read_file(source);
    return platform::os_success();
  };
  ASSERT_TRUE(preferences::save({false, false}));
  EXPECT_EQ(source_seen.parent_path(), settings_file().parent_path());
  EXPECT_EQ(old_seen, preferences::text({true, true}));
  EXPECT_EQ(new_seen, preferences::text({false, false}));
  EXPECT_EQ(preferences::load(), (Settings{false, false}));
}

// When the rename fails (as a crash before it would leave things), the old settings are intact and
// no temporary file is left.
TEST_F(SettingsReplace, AFailedReplacementKeepsTheOldSettings) {
  testing::write_file(settings_file(), preferences::text({true, false}));
  watched_.on_replace = [](const std::filesystem::path&, const std::filesystem::path&) {
    return platform::OsResult<void>(platform::os_error(EIO));
  };
  auto saved = preferences::save({false, true});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error 5)"), std::string::npos) << saved.error();
  EXPECT_EQ(preferences::load(), (Settings{true, false}));
  int entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(settings_file().parent_path())) {
    // The lock file of the saves stays; it holds nothing.
    if (entry.path() == platform::lock_path(settings_file())) continue;
    ++entries;
    EXPECT_EQ(entry.path(), settings_file());
  }
  EXPECT_EQ(entries, 1);
}

#ifndef _WIN32  // a named pipe in a folder is Linux's own
// A named pipe in place of the file does not hold up the window: it is replaced, never opened.
TEST_F(SettingsFile, APipeInPlaceOfTheFileIsReplacedWithoutWaiting) {
  Result<void> saved = make_error("not run");
  EXPECT_TRUE(testing::returns_beside_a_pipe(settings_file(), [&] { saved = preferences::save({true, false}); }));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settings_file())));
  EXPECT_EQ(preferences::load(), (Settings{true, false}));
}
#endif

// A link to a device in place of the file does not swallow the write: the link is replaced.
TEST_F(SettingsFile, ALinkToADeviceIsReplacedAndTheSettingsStored) {
  NORVEL_NEEDS_SYMLINKS();
  std::filesystem::create_directories(settings_file().parent_path());
  std::filesystem::create_symlink("/dev/zero", settings_file());
  ASSERT_TRUE(preferences::save({true, false}));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settings_file())));
  EXPECT_EQ(preferences::load(), (Settings{true, false}));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
}

// A file larger than any the program writes is damaged even when it holds valid settings: the
// defaults stand in. The largest file still read is the cap itself.
TEST_F(SettingsFile, AnOversizedFileReadsAsDefaultsAndOneAtTheCapIsRead) {
  std::string oversized = R"({"onboarding_done":true,"tray":false})" + std::string(preferences::kMaxFileBytes, ' ');
  testing::write_file(settings_file(), oversized);
  EXPECT_EQ(preferences::load(), Settings{});
  std::string at_cap = R"({"onboarding_done":true,"tray":false})";
  at_cap += std::string(preferences::kMaxFileBytes - at_cap.size(), ' ');
  testing::write_file(settings_file(), at_cap);
  EXPECT_EQ(preferences::load(), (Settings{true, false}));
}

}  // namespace
}  // namespace norvel
