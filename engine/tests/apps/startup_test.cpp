// Startup items: the Windows sources on the fake registry and a temporary Startup folder, the
// Linux autostart folders, macOS launch definitions, the sort and removal.
#include "apps/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "apps/startup_fixture.h"
#include "fake_home.h"
#include "platform/fake.h"
#include "platform/registry_fake.h"
#include "portable.h"
#include "temp_folder.h"
#include "text.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegistryValue;
namespace type = platform::registry_type;
using namespace startup_testing;


using testing::write_file;


std::vector<std::string> ids_of(const std::vector<StartupItem>& items) {
  std::vector<std::string> ids;
  for (const StartupItem& item : items) ids.push_back(item.id);
  return ids;
}

// Runs the Windows listing and removal against a fake registry, a fake system layer and a real
// Startup folder below a temporary one. The registry starts without keys, so each test writes the
// values it needs.
class WindowsStartup : public ::testing::Test {
 protected:
  // The fake's trash lies inside the temporary folder, so a removal test can move files without
  // touching the machine's own trash. The Startup folder is created here, because the tests write
  // files straight into it.
  void SetUp() override {
    fake_.trash_folder = temp_.folder("trash");
    roaming_ = temp_.folder("Roaming");
    folder_ = roaming_ / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    fs::create_directories(folder_);
  }

  Env env() const {
    // The variable is spelled AppData and ends in a slash on purpose: the look-up has to ignore
    // case on Windows, and joining the suffix must not double the separator.
    return Env::make(Platform::windows, temp_.root() / "home", {{"AppData", path_text(roaming_) + "/"}});
  }
  // The id the listing gives a file of the Startup folder: the folder's text (APPDATA joined with
  // the suffix as written) and a backslash before the name on Windows.
  std::string listed_id(const std::string& name) const {
    // Ids are compared as text, so the expected id is built from startup_folder's own result and
    // not from folder_, whose separators can differ. The dereference relies on env() setting the
    // variable.
    return path_text(text_path(*windows::startup_folder(env())) / name);
  }

  testing::TempFolder temp_;
  platform::FakeOs fake_;
  // Each guard is declared after the fake it installs, so it is destroyed first and does not
  // outlast the object it refers to.
  platform::ScopedOs use_os_{fake_};
  platform::FakeRegistry registry_;
  platform::ScopedRegistry use_registry_{registry_};
  fs::path roaming_;
  fs::path folder_;
};

TEST_F(WindowsStartup, ListsEverySourceInOrderWithItsFlags) {
  auto& r = registry_;
  ASSERT_TRUE(r.write_value(HKCU, windows::kRunKey, "Updater", text_value("\"C:\\Up\\up.exe\" /quiet")));
  ASSERT_TRUE(r.write_value(HKCU, windows::kRunKey, "Counter", {type::dword, platform::dword_bytes(7)}));
  // An empty name is the key's default value. It is listed as well, and its text is expected back
  // below with %APPDATA% unexpanded.
  ASSERT_TRUE(r.write_value(HKCU, windows::kRunKey, "", {type::expand_string, platform::string_bytes("%APPDATA%\\d.exe")}));
  ASSERT_TRUE(r.write_value(HKCU, windows::kRunOnceKey, "Once", {type::multi_string, platform::multi_string_bytes({"a", "b"})}));
  ASSERT_TRUE(r.write_value(HKLM, windows::kRunKey, "Machine", text_value("C:\\m.exe")));
  // The 32-bit view of the machine's Run key is not one of the sources.
  ASSERT_TRUE(r.write_value(HKLM, windows::kRunKey, "Old32", text_value("C:\\old.exe"), platform::RegistryView::bits32));
  // Approval records: switched off (odd first byte) with its FILETIME, on (even), empty.
  ASSERT_TRUE(r.write_value(HKCU, kApprovedRun, "Updater", binary(approval_bytes(false, 1700000000))));
  // The record for the RunOnce value is written to the Run approval list, which is where the
  // listing looks for it.
  ASSERT_TRUE(r.write_value(HKCU, kApprovedRun, "Once", binary({3, 0, 0, 0})));
  // A machine value has its approval record under HKLM, not HKCU, so the hive of the record
  // follows the hive of the value.
  ASSERT_TRUE(r.write_value(HKLM, kApprovedRun, "Machine", binary({6})));
  ASSERT_TRUE(r.write_value(HKCU, kApprovedRun, "Counter", binary({})));
  write_file(folder_ / "Tool.lnk", "lnk");
  write_file(folder_ / "desktop.ini", "ini");
  write_file(folder_ / "Desktop.lnk", "lnk");
  // A folder can lie in the Startup folder too. It is listed, but must not be offered for removal.
  fs::create_directories(folder_ / "Sub.dir");
  write_file(temp_.root() / "outside.exe", "x");
  if (testing::kMakesSymlinks) {
    fs::create_symlink(temp_.root() / "outside.exe", folder_ / "Link.lnk");
  } else {  // where no link can be made, the fake reports the entry as one (a junction)
    write_file(folder_ / "Link.lnk", "x");
    fake_.links.insert(listed_id("Link.lnk"));
  }
  // The approval record is found by the full file name with its extension, while the listed item
  // shows the name Tool.
  ASSERT_TRUE(r.write_value(HKCU, kApprovedFolder, "Tool.lnk", binary(approval_bytes(false, 0))));

  const std::vector<StartupItem> items = windows::items(env());
  const std::string run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
  const std::string once = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
  const std::string machine = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
  // Eight items are three values of the user's Run key, one of RunOnce, one of the machine's Run
  // key, and Tool.lnk, Sub.dir and Link.lnk. Neither desktop.ini nor Desktop.lnk is listed, and
  // the report is printed when the count differs.
  ASSERT_EQ(items.size(), 8u) << json::compact(json::Value(StartupReport{items, 0}));
  // The three values of the user's Run key take places 0 to 2, in whatever order the registry
  // gives them, so those are looked up by id; from place 3 on the order of the sources fixes the
  // position.
  EXPECT_EQ(items[3].id, once + "Once");
  EXPECT_EQ(items[4].id, machine + "Machine");
  EXPECT_EQ(items[5].location, StartupLocation::startup_folder);
  EXPECT_FALSE(find(items, machine + "Old32"));

  const StartupItem* updater = find(items, run + "Updater");
  ASSERT_TRUE(updater);
  // The program keeps the quotes and the arguments of the registry text as they are. A registry
  // item has no path, and its state is false because the first byte of its approval record is 3,
  // an odd number.
  EXPECT_EQ(json::compact(json::Value(*updater)),
            R"({"id":"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater","name":"Updater","label":null,)"
            R"("program":"\"C:\\Up\\up.exe\" /quiet","path":null,"location":"registry_user_run","removable":true,)"
            R"("needs_admin":false,"run_at_load":true,"keep_alive":null,"enabled":false,"owner_app":null,"toggleable":true})");
  EXPECT_FALSE(find(items, run + "Counter")->program) << "a DWORD has no program";
  EXPECT_EQ(find(items, run + "Counter")->enabled, true) << "an empty approval value reads as on";
  // The id is the key, a backslash and the value name; with an empty name it ends in the
  // backslash, which is just what run holds.
  const StartupItem* unnamed = find(items, run);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "");
  EXPECT_EQ(unnamed->program, "%APPDATA%\\d.exe");
  // The parts of a multi-string value are joined by a line break into one program text.
  EXPECT_EQ(items[3].program, "a\nb");
  EXPECT_TRUE(items[3].removable);
  // A RunOnce item can be removed but not switched, whereas the machine's Run item below can be
  // switched, with administrator rights, but not removed.
  EXPECT_FALSE(items[3].toggleable);
  EXPECT_EQ(items[3].enabled, false) << "RunOnce takes its state from the Run approval list";
  EXPECT_FALSE(items[4].removable);
  EXPECT_TRUE(items[4].needs_admin);
  EXPECT_TRUE(items[4].toggleable);
  EXPECT_EQ(items[4].enabled, true);

  const std::string tool_path = listed_id("Tool.lnk");
  const StartupItem* tool = find(items, tool_path);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->name, "Tool");
  // For an item of the Startup folder the path and the id are the same text; removal finds the
  // file by that id.
  EXPECT_EQ(tool->path, tool_path);
  EXPECT_TRUE(tool->removable);
  EXPECT_EQ(tool->enabled, false);
  EXPECT_FALSE(tool->program);
  const StartupItem* sub = find(items, listed_id("Sub.dir"));
  ASSERT_TRUE(sub);
  EXPECT_FALSE(sub->removable) << "a folder";
  const StartupItem* link = find(items, listed_id("Link.lnk"));
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->removable) << "a symbolic link";
  // No approval record was written for the link, and an item without a record counts as switched
  // on.
  EXPECT_EQ(link->enabled, true);
}

TEST_F(WindowsStartup, WithoutUserKeysAndAppDataOnlyTheMachineListIsRead) {
  ASSERT_TRUE(registry_.write_value(HKLM, windows::kRunKey, "Machine", text_value("C:\\m.exe")));
  // Without APPDATA there is no Startup folder to read, and the user's keys were not created. Both
  // sources are passed over in silence, so the machine's value is still listed.
  const Env bare = Env::make(Platform::windows, temp_.root() / "home", {});
  const auto items = windows::items(bare);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].location, StartupLocation::registry_machine_run);
}

TEST_F(WindowsStartup, StartupFolderJoinsAppDataWithOneBackslash) {
  const Env with_slash = Env::make(Platform::windows, "C:\\Users\\a", {{"APPDATA", "C:\\Users\\a\\Roaming\\"}});
  const Env without = Env::make(Platform::windows, "C:\\Users\\a", {{"APPDATA", "C:\\Users\\a\\Roaming"}});
  // The suffix keeps its forward slashes, and one backslash joins it to the variable's text
  // whether or not that text already ends in one. Ids are built from this text, so a change of
  // separators here would change the ids of Startup folder items.
  EXPECT_EQ(windows::startup_folder(with_slash), "C:\\Users\\a\\Roaming\\Microsoft/Windows/Start Menu/Programs/Startup");
  EXPECT_EQ(windows::startup_folder(without), "C:\\Users\\a\\Roaming\\Microsoft/Windows/Start Menu/Programs/Startup");
}

TEST_F(WindowsStartup, ApprovalReadsTheLowestBitOnly) {
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;
    windows::Approval expected;
  } cases[] = {
      {"2 is on", std::vector<std::uint8_t>{2, 0, 0, 0}, windows::Approval::enabled},
      {"6 is on", std::vector<std::uint8_t>{6}, windows::Approval::enabled},
      {"3 is off", std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, windows::Approval::disabled},
      {"empty is unknown", std::vector<std::uint8_t>{}, windows::Approval::unknown},
      {"missing is unknown", std::nullopt, windows::Approval::unknown},
  };
  // The value is deleted before each case, so the record of an earlier case cannot answer for the
  // one that expects it missing. Deleting fails on the first pass, when there is nothing yet, and
  // that result is dropped.
  for (const auto& c : cases) {
    (void)registry_.delete_value(HKCU, kApprovedRun, "X");
    if (c.bytes) { ASSERT_TRUE(registry_.write_value(HKCU, kApprovedRun, "X", binary(*c.bytes))); }
    // In the cases 2 and 6 have a clear lowest bit and 3 has it set; the bytes after the first
    // play no part. A record without bytes has no bit to read and is unknown, not off.
    EXPECT_EQ(windows::approved(HKCU, "Run", "X"), c.expected) << c.name;
  }
  EXPECT_EQ(windows::approved(HKLM, "StartupFolder", "X"), windows::Approval::unknown) << "no approval key";
}

TEST(ApprovalBytes, OnIsTwoAndZerosOffIsThreeAndTheFiletime) {
  // Switching on drops the time: bytes 4 to 11 are zero although a time was passed in.
  EXPECT_EQ(approval_bytes(true, 1700000000), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 116444736000000000 = 0x019DB1DED53E8000, the FILETIME of 1970-01-01.
  EXPECT_EQ(approval_bytes(false, 0),
            (std::vector<std::uint8_t>{3, 0, 0, 0, 0x00, 0x80, 0x3e, 0xd5, 0xde, 0xb1, 0x9d, 0x01}));
  // 1700000000 s later: + 17000000000000000 = 133444736000000000 = 0x01DA1E1A0D6B6000... checked by value.
  const auto bytes = approval_bytes(false, 1700000000);
  std::uint64_t filetime = 0;
  // The time is stored with its lowest byte first, so byte 4 + i goes to bits 8 * i and up. The
  // cast comes before the shift because a byte is promoted to int, which is too narrow for shifts
  // of up to 56.
  for (int i = 0; i < 8; ++i) filetime |= static_cast<std::uint64_t>(bytes[4 + i]) << (8 * i);
  // A FILETIME counts steps of 100 nanoseconds, 10000000 to the second, so the seconds are
  // multiplied by that before the distance to 1970 is added.
  EXPECT_EQ(filetime, 1700000000ull * 10000000ull + 116444736000000000ull);
}

TEST_F(WindowsStartup, RemovalRefusesAndDeletesOnlyTheRunValue) {
  ASSERT_TRUE(registry_.write_value(HKCU, windows::kRunKey, "Updater", text_value("C:\\u.exe")));
  // This record is planted to show that removal deletes the Run value alone and leaves the
  // approval list as it was.
  ASSERT_TRUE(registry_.write_value(HKCU, kApprovedRun, "Updater", binary(approval_bytes(false, 5))));
  ASSERT_TRUE(registry_.write_value(HKLM, windows::kRunKey, "Machine", text_value("C:\\m.exe")));
  const std::string updater = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater";
  const std::string machine = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Machine";

  // An id that is not in the listing is reported as removed with the reason not_found, not as an
  // error: the state the caller wants already holds.
  EXPECT_EQ(json::compact(json::Value(startup_remove(env(), "HKCU\\Nothing"))),
            R"({"id":"HKCU\\Nothing","status":"removed","reason":"not_found","error":null})");
  EXPECT_EQ(json::compact(json::Value(startup_remove(env(), machine))),
            R"({"id":"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Machine","status":"refused",)"
            R"("reason":"not_removable","error":null})");
  EXPECT_TRUE(registry_.read_value(HKLM, windows::kRunKey, "Machine"));
  EXPECT_EQ(json::compact(json::Value(startup_remove(env(), updater))),
            R"({"id":"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater","status":"removed",)"
            R"("reason":null,"error":null})");
  EXPECT_FALSE(registry_.read_value(HKCU, windows::kRunKey, "Updater"));
  EXPECT_TRUE(registry_.read_value(HKCU, kApprovedRun, "Updater")) << "the approval value stays";
  // Gone since the caller's listing (another page took it out): done, and nothing else is touched.
  const StartupRemoveReport again = startup_remove(env(), updater);
  EXPECT_EQ(again.status, RemoveStatus::removed);
  EXPECT_EQ(again.reason, "not_found");
  EXPECT_EQ(again.error, std::nullopt);
  EXPECT_TRUE(registry_.read_value(HKCU, kApprovedRun, "Updater"));
  EXPECT_TRUE(registry_.read_value(HKLM, windows::kRunKey, "Machine"));
  // Run values are deleted in the registry directly; the trash is for files of the Startup folder.
  EXPECT_TRUE(fake_.calls().trashed.empty());
}

TEST_F(WindowsStartup, RemoveValueRefusals) {
  // The id is checked from left to right: it needs the prefix HKCU and a backslash, then a key and
  // a value name split at the last backslash, and the key has to be a Run key. In the last case
  // the split gives the key Run\a and the name b, so a value name with a backslash in it is
  // refused.
  const struct {
    const char* id;
    const char* error;
  } cases[] = {
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\X", "not a user key"},
      {"HKCU", "not a user key"},
      {"HKCU\\Updater", "no value name"},
      {"HKCU\\Software\\Other\\X", "not a Run key"},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\a\\b", "not a Run key"},
  };
  for (const auto& c : cases) {
    Result<void> result = windows::remove_value(c.id);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error(), c.error) << c.id;
  }
  // This id passes the checks and fails in the registry itself. startup_remove does not get that
  // far for an absent value, as it looks the id up in the listing first.
  Result<void> missing = windows::remove_value("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Absent");
  EXPECT_FALSE(missing) << "the registry's own error";
}

TEST_F(WindowsStartup, AStartupFolderFileGoesToTheTrash) {
  write_file(folder_ / "Tool.lnk", "lnk");
  const std::string id = listed_id("Tool.lnk");
  const StartupRemoveReport report = startup_remove(env(), id);
  EXPECT_EQ(report.status, RemoveStatus::removed) << report.error.value_or("");
  EXPECT_FALSE(fs::exists(folder_ / "Tool.lnk"));
  ASSERT_EQ(fake_.calls().trashed.size(), 1u);
  // The two sides are compared as paths, element by element, so on Windows a slash on one side and
  // a backslash on the other still match.
  EXPECT_EQ(fake_.calls().trashed[0], folder_ / "Tool.lnk");
}

TEST_F(WindowsStartup, AFailedTrashMoveIsReported) {
  write_file(folder_ / "Tool.lnk", "lnk");
  const std::string id = listed_id("Tool.lnk");
  // The error is keyed by the listed id, so the text has to equal the path that removal hands to
  // the trash. The code 5 comes back in the message as "(os error 5)".
  fake_.trash_errors[id] = platform::fake_error(platform::ErrorKind::other, "bin full", 5);
  const StartupRemoveReport report = startup_remove(env(), id);
  EXPECT_EQ(report.status, RemoveStatus::failed);
  EXPECT_EQ(report.error, "bin full (os error 5)");
  // When the trash refuses the file, removal does not fall back to deleting it.
  EXPECT_TRUE(fs::exists(folder_ / "Tool.lnk"));
}

TEST(StartupSort, RemovableFirstThenLowerCaseNameStable) {
  const auto item = [](std::string id, std::string name, bool removable) {
    StartupItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.removable = removable;
    return i;
  };
  std::vector<StartupItem> items = {item("1", "Alpha", false), item("2", "zeta", true), item("3", "alpha", true),
                                    item("4", "Alpha", true),  item("5", "Ébano", true), item("6", "al", true),
                                    item("7", "ÉCLAIR", true)};
  sort_items(items);
  // Items 3 and 4 are equal once lowered and keep their input order. Both names with É follow
  // zeta, since letters outside ASCII sort after z and not beside e, and ébano precedes éclair.
  // Item 1 is last, although its name is equal to that of 3 and 4, because it is not removable.
  EXPECT_EQ(ids_of(items), (std::vector<std::string>{"6", "3", "4", "2", "5", "7", "1"}));
}

TEST(StartupNames, FileNameAndOwnerApp) {
  EXPECT_EQ(file_name("C:\\a\\Startup\\Updater.lnk"), "Updater.lnk");
  EXPECT_EQ(file_name("/etc/xdg/autostart/x.desktop"), "x.desktop");
  // Slash and backslash both end a folder part, and a bare drive has no file name at all.
  EXPECT_EQ(file_name("C:"), "");
  EXPECT_EQ(file_name(""), "");
  // The outermost bundle on the path is the owner, so a helper inside Outer.app belongs to Outer.
  // A folder named just .app gives an empty owner, which differs from none, and the ending has to
  // be in lower case.
  EXPECT_EQ(owner_app("/Applications/Outer.app/Contents/Inner.app/Contents/MacOS/x"), "Outer");
  EXPECT_EQ(owner_app("/Applications/.app/x"), "");
  EXPECT_FALSE(owner_app("/Applications/Thing.APP/x"));
  EXPECT_FALSE(owner_app("/usr/bin/x"));
}

// --- Linux ---

class LinuxStartup : public ::testing::Test {
 protected:
  // The known folder and the variable in env() name the same configuration folder, so most tests
  // need not care which one the code reads. A later test makes the two disagree.
  void SetUp() override { fake_.folders[platform::KnownFolder::config] = config(); }
  Env env() const {
    return Env::make(Platform::linux, temp_.root() / "home", {{"XDG_CONFIG_HOME", path_text(config())}});
  }
  fs::path config() const { return temp_.root() / "config"; }
  fs::path user() const { return config() / "autostart"; }

  testing::TempFolder temp_;
  platform::FakeOs fake_;
  platform::ScopedOs use_os_{fake_};
};

TEST_F(LinuxStartup, UserEntriesWithHiddenAndGnomeSwitches) {
  const struct {
    const char* file;
    // Both switches are read: Hidden=true and X-GNOME-Autostart-enabled=false each turn an entry
    // off. The value is compared with its case, so Hidden=True leaves the entry on, and of a
    // repeated key the first one counts.
    const char* text;
    bool enabled;
  } cases[] = {
      {"plain.desktop", "[Desktop Entry]\nName=Plain\nExec=plain\n", true},
      {"hidden.desktop", "[Desktop Entry]\nName=Hidden\nHidden=true\n", false},
      {"capital.desktop", "[Desktop Entry]\nName=Capital\nHidden=True\n", true},
      {"gnome.desktop", "[Desktop Entry]\nName=Gnome\nHidden=false\nX-GNOME-Autostart-enabled=false\n", false},
      {"first.desktop", "[Desktop Entry]\nName=First\nHidden=false\nHidden=true\n", true},
  };
  for (const auto& c : cases) write_file(user() / c.file, c.text);
  // Neither this file nor the next is an entry: this one has another ending, and .desktop has
  // nothing before its ending. The third one has no Name and is listed under its file name.
  write_file(user() / "x.desktop.bak", "[Desktop Entry]\nName=Backup\n");
  write_file(user() / ".desktop", "[Desktop Entry]\nName=NoStem\n");
  write_file(user() / "noname.desktop", "[Desktop Entry]\nExec=x\n");
  std::vector<StartupItem> items;
  for (StartupItem& item : linux::items(env())) {
    // The listing also holds the system entries of the machine that runs the test, so the count is
    // taken over the user's entries alone.
    if (item.location == StartupLocation::user_autostart) items.push_back(std::move(item));
  }
  // Six are the five cases and noname.desktop.
  ASSERT_EQ(items.size(), 6u) << json::compact(json::Value(StartupReport{items, 0}));
  for (const auto& c : cases) {
    const StartupItem* item = find(items, path_text(user() / c.file));
    ASSERT_TRUE(item) << c.file;
    EXPECT_EQ(item->enabled, c.enabled) << c.file;
    EXPECT_TRUE(item->removable);
    EXPECT_TRUE(item->toggleable);
    EXPECT_FALSE(item->needs_admin);
  }
  const StartupItem* noname = find(items, path_text(user() / "noname.desktop"));
  ASSERT_TRUE(noname);
  EXPECT_EQ(noname->name, "noname");
  const StartupItem* plain = find(items, path_text(user() / "plain.desktop"));
  EXPECT_EQ(json::compact(json::Value(*plain)),
            "{\"id\":\"" + testing::json_escaped(*plain->path) +
                "\",\"name\":\"Plain\",\"label\":null,\"program\":\"plain\",\"path\":\"" +
                testing::json_escaped(*plain->path) +
                "\",\"location\":\"user_autostart\",\"removable\":true,\"needs_admin\":false,\"run_at_load\":true,"
                "\"keep_alive\":null,\"enabled\":true,\"owner_app\":null,\"toggleable\":true}");
}

// The listing reads the user's autostart folder where the switch writes: the configuration known
// folder's "autostart", whatever the snapshot's variables say; without a configuration folder it
// lists no user entries.
TEST_F(LinuxStartup, TheUserFolderIsTheConfigurationFoldersAutostart) {
  write_file(user() / "mine.desktop", "[Desktop Entry]\nName=Mine\n");
  write_file(temp_.root() / "elsewhere" / "autostart" / "other.desktop", "[Desktop Entry]\nName=Other\n");
  // The variable points to a folder with an entry of its own, so a listing that followed the
  // variable would show Other in place of Mine.
  const Env elsewhere =
      Env::make(Platform::linux, temp_.root() / "home", {{"XDG_CONFIG_HOME", path_text(temp_.root() / "elsewhere")}});
  const auto user_names = [](const std::vector<StartupItem>& items) {
    std::vector<std::string> names;
    for (const StartupItem& item : items) {
      if (item.location == StartupLocation::user_autostart) names.push_back(item.name);
    }
    return names;
  };
  EXPECT_EQ(user_names(linux::items(elsewhere)), std::vector<std::string>{"Mine"});
  // env() still sets XDG_CONFIG_HOME to the folder with the entry, so the empty result shows that
  // the variable is not used as a substitute.
  fake_.folders.erase(platform::KnownFolder::config);
  EXPECT_TRUE(user_names(linux::items(env())).empty());
}

TEST(LinuxOverrides, TheUserCopyGivesItsStateToTheSystemEntry) {
  const auto item = [](StartupLocation location, std::optional<std::string> path, std::optional<bool> enabled) {
    StartupItem i;
    // The id is copied from the path before the path is moved away in the next statement; after
    // the move its text could no longer be relied on.
    i.id = path.value_or("no path");
    i.path = std::move(path);
    i.location = location;
    i.enabled = enabled;
    return i;
  };
  const auto U = StartupLocation::user_autostart;
  const auto S = StartupLocation::system_autostart;
  std::vector<StartupItem> items = {
      item(U, "/h/.config/autostart/a.desktop", false),  // overrides a
      item(U, "/h/.config/autostart/b.desktop", std::nullopt),  // overrides b with null
      item(U, "/h/.config/autostart/own.desktop", true),  // shadows nothing
      item(U, std::nullopt, true),                        // no path: never merged
      item(S, "/etc/xdg/autostart/a.desktop", true),
      item(S, "/etc/xdg/autostart/b.desktop", true),
      item(S, "/etc/xdg/autostart/c.desktop", true),
  };
  linux::apply_overrides(items);
  // A user entry is matched to a system entry by file name. Of seven items a and b of the user are
  // dropped, after handing over their state, and the remaining five keep their order.
  ASSERT_EQ(ids_of(items), (std::vector<std::string>{"/h/.config/autostart/own.desktop", "no path",
                                                     "/etc/xdg/autostart/a.desktop", "/etc/xdg/autostart/b.desktop",
                                                     "/etc/xdg/autostart/c.desktop"}));
  EXPECT_EQ(items[2].enabled, false);
  // The state is copied even when it is unknown, so b loses the true it had; c has no user copy
  // and keeps its own.
  EXPECT_EQ(items[3].enabled, std::nullopt);
  EXPECT_EQ(items[4].enabled, true);
}

TEST_F(LinuxStartup, ASystemEntryOfThisMachineIsOverriddenByTheUserCopy) {
  // This machine's own system folder is read, never changed.
  std::optional<StartupItem> system;
  for (const StartupItem& item : linux::items(env())) {
    if (item.location == StartupLocation::system_autostart) {
      // The entry is copied, because the list it comes from is a temporary that ends with the
      // loop.
      system = item;
      break;
    }
  }
  if (!system) GTEST_SKIP() << "no system autostart entries on this machine";
  EXPECT_FALSE(system->removable);
  EXPECT_TRUE(system->needs_admin);
  const std::string name = file_name(*system->path);
  // A user file of the same name is what makes the override; its own name, Mine, is there to show
  // below that it is not taken over.
  write_file(user() / name, "[Desktop Entry]\nName=Mine\nHidden=true\n");
  const auto items = linux::items(env());
  EXPECT_FALSE(find(items, path_text(user() / name)));
  const StartupItem* merged = find(items, system->id);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->enabled, false);
  // Just the state passes to the system entry, which keeps its id and its name.
  EXPECT_EQ(merged->name, system->name);
}

TEST_F(LinuxStartup, RemovalMovesAUserEntryToTheTrashAndRefusesSystemOnes) {
  // The fixture sets no trash folder for Linux, so this test provides the one its removal needs.
  fake_.trash_folder = temp_.folder("trash");
  write_file(user() / "tool.desktop", "[Desktop Entry]\nName=Tool\n");
  const std::string id = path_text(user() / "tool.desktop");
  const StartupRemoveReport removed = startup_remove(env(), id);
  EXPECT_EQ(json::compact(json::Value(removed)),
            "{\"id\":\"" + testing::json_escaped(id) + "\",\"status\":\"removed\",\"reason\":null,\"error\":null}");
  EXPECT_FALSE(fs::exists(user() / "tool.desktop"));
  for (const StartupItem& item : linux::items(env())) {
    if (item.location != StartupLocation::system_autostart) continue;
    EXPECT_EQ(startup_remove(env(), item.id).reason, "not_removable");
    // One system entry is enough, and on a machine without them the loop checks nothing.
    break;
  }
  // An entry already gone counts as taken out; an id that names no entry touches nothing either.
  const std::size_t trashed = fake_.calls().trashed.size();
  // The first id was valid until its file was moved, the second was never listed. Both are looked
  // up in the listing and not opened as paths, so the number of trash moves stays the same.
  for (const std::string& gone : {id, std::string("../../etc/passwd")}) {
    const StartupRemoveReport again = startup_remove(env(), gone);
    EXPECT_EQ(json::compact(json::Value(again)),
              "{\"id\":\"" + testing::json_escaped(gone) + "\",\"status\":\"removed\",\"reason\":\"not_found\",\"error\":null}");
  }
  EXPECT_EQ(fake_.calls().trashed.size(), trashed);
}

TEST_F(LinuxStartup, ALinkInTheAutostartFolderIsNotRemovable) {
  NORVEL_NEEDS_SYMLINKS();
  write_file(temp_.root() / "elsewhere.desktop", "[Desktop Entry]\nName=Elsewhere\n");
  // create_symlink makes no missing folders, so the autostart folder has to exist before the link
  // is put in it.
  fs::create_directories(user());
  fs::create_symlink(temp_.root() / "elsewhere.desktop", user() / "link.desktop");
  const std::string id = path_text(user() / "link.desktop");
  const StartupItem* item = nullptr;
  // The list is kept in a variable because find returns a pointer into it; on a temporary the
  // pointer would dangle.
  const auto items = linux::items(env());
  item = find(items, id);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->removable);
  EXPECT_EQ(startup_remove(env(), id).reason, "not_removable");
  EXPECT_TRUE(fs::exists(temp_.root() / "elsewhere.desktop"));
}

// --- macOS ---

std::string plist_of(const std::string& body) {
  // Wraps the keys and values of one launch definition in a complete property list, so each test
  // writes just the body of the dictionary.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n" +
         body + "\n</dict>\n</plist>\n";
}

TEST(MacStartup, LaunchAgentsOfTheUser) {
  testing::TempFolder temp;
  const fs::path agents = temp.folder("home/Library/LaunchAgents");
  write_file(agents / "com.example.sync.plist",
             plist_of("<key>Label</key><string>com.example.sync</string>"
                      "<key>ProgramArguments</key><array><string>/Applications/Sync.app/Contents/Helpers/"
                      "Helper.app/Contents/MacOS/helper</string><string>--bg</string></array>"
                      "<key>RunAtLoad</key><true/><key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>"));
  write_file(agents / "off.plist", plist_of("<key>Label</key><string>off</string><key>Disabled</key><true/>"
                                             "<key>Program</key><string>/usr/local/bin/off</string>"
                                             "<key>KeepAlive</key><false/>"));
  write_file(agents / "number.plist", plist_of("<key>Label</key><integer>5</integer>"));
  write_file(agents / "broken.plist", "not a plist");
  write_file(agents / "notes.txt", "ignored");
  const Env env = Env::make(Platform::macos, temp.root() / "home", {});
  // No tool handler is set, so launchctl tells nothing about held agents and the states below come
  // from the definitions themselves.
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  std::vector<StartupItem> items;
  for (StartupItem& item : mac::items(env)) {
    // Launch definitions installed on the machine may be listed as well, so the user's agents are
    // picked out before counting.
    if (item.location == StartupLocation::user_launch_agent) items.push_back(std::move(item));
  }
  // Of the five files notes.txt is left out for its ending, while the unreadable broken.plist
  // still gives an item.
  ASSERT_EQ(items.size(), 4u);
  const StartupItem* sync = find(items, path_text(agents / "com.example.sync.plist"));
  ASSERT_TRUE(sync);
  // The program lies in Helper.app inside Sync.app, and the outer bundle is the owner. That owner
  // also gives the name, ahead of the label com.example.sync.
  EXPECT_EQ(sync->owner_app, "Sync");
  EXPECT_EQ(sync->name, "Sync");
  EXPECT_EQ(sync->label, "com.example.sync");
  // Without a Program key the program is the first of the ProgramArguments; --bg is not part of
  // it.
  EXPECT_EQ(sync->program, "/Applications/Sync.app/Contents/Helpers/Helper.app/Contents/MacOS/helper");
  EXPECT_EQ(sync->keep_alive, true) << "a dictionary of conditions";
  EXPECT_EQ(sync->run_at_load, true);
  EXPECT_TRUE(sync->toggleable);
  EXPECT_TRUE(sync->removable);
  const StartupItem* off = find(items, path_text(agents / "off.plist"));
  EXPECT_EQ(off->enabled, false);
  // The program is in no bundle, so the label serves as the name. A missing RunAtLoad stays
  // unknown, while a KeepAlive that is written as false is reported as false.
  EXPECT_EQ(off->name, "off");
  EXPECT_EQ(off->keep_alive, false);
  EXPECT_EQ(off->run_at_load, std::nullopt);
  const StartupItem* number = find(items, path_text(agents / "number.plist"));
  // The label is a number and therefore counts as none, and the name comes from the file. The
  // definition itself can be read, which is enough for the switch.
  EXPECT_TRUE(number->toggleable);
  EXPECT_EQ(number->label, std::nullopt);
  EXPECT_EQ(number->name, "number");
  const StartupItem* broken = find(items, path_text(agents / "broken.plist"));
  EXPECT_EQ(broken->name, "broken");
  // A definition that cannot be read is shown under its file name and as on, but it is not offered
  // for switching.
  EXPECT_FALSE(broken->toggleable);
  EXPECT_EQ(broken->enabled, true);
  EXPECT_EQ(broken->keep_alive, std::nullopt);
}

}  // namespace
}  // namespace norvel::apps

namespace norvel::apps {
namespace {

TEST(MacStartup, AnAgentThatLaunchdHoldsOffIsListedOff) {
  testing::TempFolder temp;
  const fs::path agents = temp.folder("home/Library/LaunchAgents");
  write_file(agents / "held.plist", plist_of("<key>Label</key><string>com.example.held</string>"));
  write_file(agents / "free.plist", plist_of("<key>Label</key><string>com.example.free</string>"));
  platform::FakeOs fake;
  fake.tool_handler = [](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
    // The handler answers the question for disabled services and reports every other program as
    // not found. The third argument is required but not checked.
    if (argv.size() == 3 && argv[0] == "/bin/launchctl" && argv[1] == "print-disabled") {
      return platform::ToolOutput{0, "disabled services = {\n\t\"com.example.held\" => disabled\n}\n", ""};
    }
    return platform::fake_error(platform::ErrorKind::not_found, "not found", 2);
  };
  platform::ScopedOs use(fake);
  const auto items = mac::items(Env::make(Platform::macos, temp.root() / "home", {}));
  const StartupItem* held = find(items, path_text(agents / "held.plist"));
  const StartupItem* free = find(items, path_text(agents / "free.plist"));
  ASSERT_TRUE(held && free);
  // The definition has no Disabled key, so this state can come from launchctl's answer alone. The
  // label is what ties the two together.
  EXPECT_EQ(held->enabled, false);
  // A label that launchctl does not name keeps the state of its definition, which is on when
  // nothing is said there.
  EXPECT_EQ(free->enabled, true);
}

}  // namespace
}  // namespace norvel::apps
