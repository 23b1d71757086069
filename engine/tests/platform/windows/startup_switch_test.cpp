// The live registry calls of the startup switch: Explorer's approval lists for the Run keys and the
// Startup folder, written, read and removed in the order a switch off and its undo make them
// (open for reading, create the list key, write the 12 approval bytes as REG_BINARY, read them
// back, open for writing, delete the value), and a Run value listed beside its approval value.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "wine.h"

namespace norvel {
namespace {

namespace type = platform::registry_type;
using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryValue;

const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// 03 00 00 00 and the FILETIME of 1700000000 seconds after 1970; 02 and eleven zeros.
const std::vector<std::uint8_t> kOff = {3, 0, 0, 0, 0, 0, 109, 198, 71, 23, 218, 1};
const std::vector<std::uint8_t> kOn = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class StartupApproval : public testing::Test {
 protected:
  void TearDown() override {
    for (const char* list : {"\\Run", "\\StartupFolder"}) {
      auto removed = registry_.delete_value(RegistryHive::current_user, kApproved + list, name_);
      (void)removed;
      auto lnk = registry_.delete_value(RegistryHive::current_user, kApproved + list, name_ + ".lnk");
      (void)lnk;
    }
    auto run = registry_.delete_value(RegistryHive::current_user, kRun, name_);
    (void)run;
  }

  // What a switch does to one approval list: off, read back, on, read back, removed.
  void switch_in(const std::string& list, const std::string& name) {
    const RegistryHive hive = RegistryHive::current_user;
    const std::string key = kApproved + "\\" + list;
    ASSERT_TRUE(registry_.create_key(hive, key).ok());
    auto before = registry_.read_value(hive, key, name);
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().kind, platform::ErrorKind::not_found);

    auto off = registry_.write_value(hive, key, name, RegistryValue{type::binary, kOff});
    ASSERT_TRUE(off.ok()) << off.error().message;
    ASSERT_TRUE(registry_.open_key(hive, key, RegistryAccess::read).ok());
    auto read = registry_.read_value(hive, key, name);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, (RegistryValue{type::binary, kOff}));

    auto on = registry_.write_value(hive, key, name, RegistryValue{type::binary, kOn});
    ASSERT_TRUE(on.ok()) << on.error().message;
    EXPECT_EQ(registry_.read_value(hive, key, name)->bytes, kOn);

    ASSERT_TRUE(registry_.open_key(hive, key, RegistryAccess::write).ok());
    auto deleted = registry_.delete_value(hive, key, name);
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    auto gone = registry_.read_value(hive, key, name);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, platform::ErrorKind::not_found);
    // Deleting it again reports not_found, which the switch's undo counts as done.
    auto again = registry_.delete_value(hive, key, name);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, platform::ErrorKind::not_found);
  }

  platform::Registry& registry_ = platform::live_registry();
  std::string name_ = wintest::unique_name();
};

TEST_F(StartupApproval, TheRunListTakesTheApprovalBytes) { switch_in("Run", name_); }

TEST_F(StartupApproval, TheStartupFolderListIsNamedAfterTheFile) { switch_in("StartupFolder", name_ + ".lnk"); }

TEST_F(StartupApproval, ARunValueIsListedAndItsApprovalValueSurvivesItsRemoval) {
  const RegistryHive hive = RegistryHive::current_user;
  ASSERT_TRUE(registry_.create_key(hive, kRun).ok());
  ASSERT_TRUE(registry_.write_value(hive, kRun, name_, RegistryValue{type::string, platform::string_bytes("C:\\u.exe")}).ok());
  ASSERT_TRUE(registry_.create_key(hive, kApproved + "\\Run").ok());
  ASSERT_TRUE(registry_.write_value(hive, kApproved + "\\Run", name_, RegistryValue{type::binary, kOff}).ok());
  auto values = registry_.values(hive, kRun);
  ASSERT_TRUE(values.ok()) << values.error().message;
  bool listed = false;
  for (const platform::RegistryEntry& entry : *values) listed = listed || entry.name == name_;
  EXPECT_TRUE(listed);
  ASSERT_TRUE(registry_.delete_value(hive, kRun, name_).ok());
  EXPECT_EQ(registry_.read_value(hive, kApproved + "\\Run", name_)->bytes, kOff);
}

}  // namespace
}  // namespace norvel
