// The live Windows calls under the settings access: the registry values and service start types
// exactly as its registry backend writes and reads them, the tool runner draining megabytes on
// both streams (scheduled tasks, power settings and restore points all go through it), and the
// whole-file reads and writes of the change journal and autostart copies.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/registry.h"
#include "wine.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
namespace type = platform::registry_type;
using platform::RegistryHive;
using platform::RegistryValue;

// Checks the live registry, tool runner and file calls by doing real work with them and reading
// the outcome back. The registry tests write below a uniquely named key under the current user,
// which TearDown deletes, and compare raw bytes as well as types. The tool tests start a child
// process and inspect its exit code and both streams, or the error when it cannot start. The file
// tests work in a temporary folder of their own, going from creating folders through writing and
// replacing to size-limited reading.
class SettingsRegistry : public testing::Test {
 protected:
  void TearDown() override {
    // Deletes from base_ so that the subkeys the tests make go with it. The result is dropped
    // because a test that stopped early may have created nothing.
    auto removed = platform::live_registry().delete_key(hive_, base_);
    (void)removed;
  }
  platform::Registry& registry_ = platform::live_registry();
  RegistryHive hive_ = RegistryHive::current_user;
  std::string base_ = "Software\\" + wintest::unique_name();
};

TEST_F(SettingsRegistry, ValuesKeepTheBytesTheBackendWritesAndReads) {
  struct Case {
    const char* name;
    RegistryValue value;
  };
  // Numbers are stored low byte first: 305419896 is 0x12345678, so its bytes are 78 56 34 12. The
  // multi-string literal is UTF-16 and reads a, NUL, NUL, b, NUL, NUL. The dword of 8 bytes shows
  // that data whose length doesn't suit its type must come back neither cut nor refused.
  const Case cases[] = {
      {"dword", {type::dword, platform::dword_bytes(305419896)}},
      {"qword", {type::qword, platform::qword_bytes(1311768467463790320ull)}},
      {"string", {type::string, platform::string_bytes("a\xC3\xB1")}},
      {"expand", {type::expand_string, platform::string_bytes("%SystemRoot%")}},
      {"multi, empty middle entry", {type::multi_string, {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
      {"empty multi", {type::multi_string, platform::multi_string_bytes({})}},
      {"binary", {type::binary, {0, 255, 16}}},
      {"dword of 8 bytes", {type::dword, {1, 0, 0, 0, 9, 9, 9, 9}}},
      {"big-endian start", {type::dword_big_endian, {0, 0, 0, 4}}},
  };
  const std::string key = base_ + "\\Values";
  ASSERT_TRUE(registry_.create_key(hive_, key).ok());
  for (const Case& c : cases) {
    auto written = registry_.write_value(hive_, key, c.name, c.value);
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error().message;
    auto read = registry_.read_value(hive_, key, c.name);
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(*read, c.value) << c.name;
  }
  // The raw bytes keep the empty entry, but decoding passes over it and goes on to b instead of
  // taking the two NULs in a row for the end of the list.
  EXPECT_EQ(platform::decode_multi_string(registry_.read_value(hive_, key, "multi, empty middle entry")->bytes),
            (std::vector<std::string>{"a", "b"}));
  // A string written over a number replaces it.
  ASSERT_TRUE(registry_.write_value(hive_, key, "dword", {type::string, platform::string_bytes("x")}).ok());
  EXPECT_EQ(registry_.read_value(hive_, key, "dword")->type, type::string);
}

TEST_F(SettingsRegistry, DeletingWhatIsMissingIsNotFound) {
  // Opening must not create the key, even with write access; at this point base_ itself does not
  // exist either.
  EXPECT_EQ(registry_.open_key(hive_, base_ + "\\Nada", platform::RegistryAccess::write).error().kind,
            platform::ErrorKind::not_found);
  // With the key in place, the not_found below can only concern the value.
  ASSERT_TRUE(registry_.create_key(hive_, base_).ok());
  EXPECT_EQ(registry_.delete_value(hive_, base_, "nada").error().kind, platform::ErrorKind::not_found);
}

TEST_F(SettingsRegistry, AServiceKeysStartValuesAsTheBackendSetsThem) {
  // A service-like key of our own: Start and DelayedAutostart as REG_DWORD, opened for setting.
  const std::string key = base_ + "\\Services\\NorvelFax";
  ASSERT_TRUE(registry_.create_key(hive_, key).ok());
  // Opened only to show that write access is granted; the writes below name the hive and key
  // again.
  ASSERT_TRUE(registry_.open_key(hive_, key, platform::RegistryAccess::write).ok());
  ASSERT_TRUE(registry_.write_value(hive_, key, "Start", {type::dword, platform::dword_bytes(2)}).ok());
  ASSERT_TRUE(registry_.write_value(hive_, key, "DelayedAutostart", {type::dword, platform::dword_bytes(1)}).ok());
  EXPECT_EQ(registry_.read_value(hive_, key, "Start")->bytes, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(registry_.read_value(hive_, key, "DelayedAutostart")->bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST(SettingsTools, RunnerDrainsMegabytesOnBothStreams) {
  // Four million bytes are far more than a pipe holds. A runner that read one stream to its end
  // before the other would leave the child blocked on the full pipe, and neither would finish.
  auto run = platform::live().run_tool({platform::path_to_utf8(wintest::helper_program()), "fill", "4000000"});
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out.size(), 4000000u);
  EXPECT_EQ(run->err.size(), 4000000u);
  // Each stream has its own letter, so a single byte that strayed into the other one is found.
  EXPECT_EQ(run->out.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(run->err.find_first_not_of('y'), std::string::npos);
}

// A program that never ran has no exit code, so the failure must arrive as an error with a
// message.
TEST(SettingsTools, AToolThatCannotStartIsAnError) {
  auto run = platform::live().run_tool({"norvel-no-such-tool.exe", "/query"});
  ASSERT_FALSE(run.ok());
  EXPECT_FALSE(run.error().message.empty());
}

class SettingsFiles : public testing::Test {
 protected:
  // Only picks the name; the folder does not exist until a test creates it, which lets the first
  // test start from nothing.
  void SetUp() override { dir_ = fs::temp_directory_path() / fs::path(platform::utf8_to_path(wintest::unique_name())); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  platform::Os& os_ = platform::live();
};

TEST_F(SettingsFiles, FoldersAreMadeFilesWrittenReadAndReplaced) {
  // Two missing levels, besides dir_ itself, must be made in one call, and the last name holds a
  // space and a letter beyond ASCII.
  const fs::path folder = dir_ / L"Norvel" / fs::path(platform::utf8_to_path("datos \xC3\xB1"));
  ASSERT_TRUE(os_.create_directories(folder).ok());
  ASSERT_TRUE(os_.create_directories(folder).ok());  // already there
  const fs::path temporary = folder / L"tweaks-journal.1.json.tmp";
  const fs::path journal = folder / L"tweaks-journal.json";
  const std::string text = "{\n  \"version\": 1,\n  \"entries\": []\n}";
  ASSERT_TRUE(os_.write_file(temporary, text).ok());
  // The target does not exist yet, so replace_file must also work as a plain rename.
  ASSERT_TRUE(os_.replace_file(temporary, journal).ok());
  auto read = os_.read_file(journal, 1 << 20);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, text);
  ASSERT_TRUE(os_.write_file(journal, "").ok());  // an existing file is emptied
  EXPECT_EQ(*os_.read_file(journal, 10), "");
}

TEST_F(SettingsFiles, ReadingRefusesWhatIsTooLargeMissingOrAFolder) {
  ASSERT_TRUE(os_.create_directories(dir_).ok());
  ASSERT_TRUE(os_.write_file(dir_ / L"big.json", std::string(100, 'x')).ok());
  // The limit is inclusive: a file of 100 bytes is refused at 99 and read at 100. Going over it is
  // an error, not a shortened text.
  auto big = os_.read_file(dir_ / L"big.json", 99);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "the file is larger than 99 bytes");
  EXPECT_TRUE(os_.read_file(dir_ / L"big.json", 100).ok());
  EXPECT_EQ(os_.read_file(dir_ / L"none.json", 10).error().kind, platform::ErrorKind::not_found);
  EXPECT_FALSE(os_.read_file(dir_, 10).ok());
  // A file in the way of a folder.
  EXPECT_FALSE(os_.create_directories(dir_ / L"big.json" / L"sub").ok());
}

// The answer is an empty optional and not 0, which on POSIX systems is the id of root.
TEST(SettingsIdentity, WindowsHasNoNumericUserId) { EXPECT_EQ(platform::live().user_id(), std::nullopt); }

}  // namespace
}  // namespace norvel
