// The Linux backends: desktop-entry texts, gsettings arguments through the runner fake, autostart
// entries in temporary folders, and the live gsettings and autostart round trips on a private
// session bus (run by private_session.sh; skipped elsewhere so nothing touches the user's settings).
#include "settings/access_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "platform/fake.h"
#include "processes.h"
#include "settings/access.h"
#include "settings/fake_access.h"
#include "temp_folder.h"
#include "text.h"
#include "tweaks/engine.h"

namespace norvel::settings {
namespace {

using norvel::testing::read_file;
using norvel::testing::write_file;

using platform::cannot_start;
using platform::tool_output;
using Argv = std::vector<std::string>;

using testing::present;
// The two autostart states in the form read_autostart returns and write_autostart takes: an object
// with one enabled flag.
const Observed kOff = Observed::present(json::parse(R"({"enabled":false})").value());
const Observed kOn = Observed::present(json::parse(R"({"enabled":true})").value());

// Pairs count only while the current group is the entry's, so the Name before any header and the
// one under the action group drop out.
TEST(DesktopFields, OnlyTheDesktopEntryGroupAndNoLocalisedKeys) {
  // The header ends in CR LF, Type has blanks around its equals sign, and Exec has a second equals
  // sign in its value. The entry group is opened twice, and the last line has no newline.
  const std::string text =
      "Name=Before any group\n"
      "[Desktop Entry]\r\n"
      "  Type = Application  \n"
      "Name[es]=Editor de textos\n"
      "Name=Editor\n"
      "# Exec=a comment\n"
      "a line without equals\n"
      "Name=Second\n"
      "Exec=a=b\n"
      "[Desktop Action new]\n"
      "Name=Action\n"
      "[Desktop Entry]\n"
      "Icon=editor";
  // Duplicates stay in file order (Name twice), a value starts after the first equals sign (Exec
  // gives a=b), and the reopened group adds to the same list, which is how Icon gets in.
  std::vector<std::pair<std::string, std::string>> expected{
      {"Type", "Application"}, {"Name", "Editor"}, {"Name", "Second"}, {"Exec", "a=b"}, {"Icon", "editor"}};
  EXPECT_EQ(desktop_fields(text), expected);
}

// Hidden=true settles the answer first; otherwise the GNOME key is asked, and an entry with
// neither key counts as enabled.
TEST(AutostartEnabled, HiddenThenTheGnomeKeyOfTheEntryGroup) {
  struct Case {
    const char* name;
    const char* text;
    bool enabled;
  };
  // Hidden=false settles nothing: with the GNOME key false the entry is still off. Of two Hidden
  // lines the first counts, and True with a capital leaves the entry on. Keys of other groups are
  // ignored whether the group stands before or after the entry.
  const Case cases[] = {
      {"neither key", "[Desktop Entry]\nName=A\n", true},
      {"hidden true wins", "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=true\n", false},
      {"blanks around =", "[Desktop Entry]\n  Hidden  =  true  \n", false},
      {"gnome false", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"hidden false, gnome false", "[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=false\n", false},
      {"first line counts", "[Desktop Entry]\nHidden=false\nHidden=true\n", true},
      {"case counts", "[Desktop Entry]\nHidden=True\n", true},
      {"an action's Hidden is not the entry's", "[Desktop Entry]\nName=A\n[Desktop Action x]\nHidden=true\n", true},
      {"an action before the entry", "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nName=A\n", true},
      {"an action's key, then the entry's", "[Desktop Action x]\nHidden=false\n[Desktop Entry]\nHidden=true\n", false},
      {"a line before any group", "Hidden=true\n[Desktop Entry]\nName=A\n", true},
      {"a commented Hidden", "[Desktop Entry]\n# Hidden=true\n", true},
      {"a localised Hidden", "[Desktop Entry]\nHidden[es]=true\n", true},
      {"a longer key is another key", "[Desktop Entry]\nHiddenX=true\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_enabled(c.text), c.enabled) << c.name;
}

// The entry group ends up with one Hidden line: it takes the place of the first one there, later
// ones are dropped, and without one it is added at the end of the group.
TEST(SetHidden, OneLineInTheEntryGroup) {
  struct Case {
    const char* name;
    const char* text;
    bool hidden;
    const char* expected;
  };
  // The new line has to land before the next group header: below [Desktop Action x] it would
  // belong to the action and autostart_enabled would ignore it. A last line without a newline gets
  // one first, and a text with no entry group takes the line at its end.
  const Case cases[] = {
      {"appended at the group's end", "[Desktop Entry]\nName=A\n[Desktop Action x]\nName=B\n", true,
       "[Desktop Entry]\nName=A\nHidden=true\n[Desktop Action x]\nName=B\n"},
      {"at the end of the file", "[Desktop Entry]\nName=A", true, "[Desktop Entry]\nName=A\nHidden=true\n"},
      {"two hidden lines keep the first place", "[Desktop Entry]\nHidden=false\nName=A\nHidden = true\n", true,
       "[Desktop Entry]\nHidden=true\nName=A\n"},
      {"another group's hidden line stays", "[Other]\nHidden=true\n[Desktop Entry]\nName=A\n", false,
       "[Other]\nHidden=true\n[Desktop Entry]\nName=A\nHidden=false\n"},
      {"crlf becomes lf", "[Desktop Entry]\r\nName=A\r\nHidden=true\r\n", false, "[Desktop Entry]\nName=A\nHidden=false\n"},
      {"no entry group", "Name=A\n", true, "Name=A\nHidden=true\n"},
      {"gnome key unchanged", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false,
       "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nHidden=false\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_hidden(c.text, c.hidden), c.expected) << c.name;
}

// Reduces a text to the lines that matter when two copies of an entry are compared apart from
// their Hidden lines, whatever group those lines are in.
TEST(WithoutHidden, DropsEmptyAndHiddenLines) {
  // Trailing blanks and the CR go, but leading blanks stay, as Exec=a keeps its two. Hidden is
  // recognised despite its indentation, while HiddenFoo is another key and is kept.
  EXPECT_EQ(without_hidden("[Desktop Entry]\r\n\nName=A   \n  Hidden=true\n[X]\nHiddenFoo=1\n  Exec=a  \n"),
            (std::vector<std::string>{"[Desktop Entry]", "Name=A", "[X]", "  Exec=a"}));
}

// The name gets joined to a folder, so what could lead out of it is refused: both kinds of
// separator, the two dot names, an empty name and an embedded NUL. Leading dots alone are fine,
// since ..a names an ordinary file.
TEST(PlainFileName, OnlyANameInsideItsFolder) {
  for (const char* good : {"a.desktop", "..a", "a b.desktop", ".hidden.desktop"}) EXPECT_TRUE(plain_file_name(good)) << good;
  // Held as std::string because the last name is three characters long with a NUL in the middle;
  // as a C string it would be cut to a.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../a.desktop", "a/b.desktop", "a\\b.desktop", "/etc/passwd",
                          std::string("a\0b", 3)}) {
    EXPECT_FALSE(plain_file_name(bad)) << bad;
  }
}

// Sends tool calls to a fake for the length of one test, so no gsettings process runs and the
// scripted answers are used up in order.
class Gsettings : public ::testing::Test {
 protected:
  platform::FakeOs fake_;
  // Declared after fake_, which it refers to: members are destroyed in reverse order, so the
  // override ends while the fake still exists.
  platform::ScopedOs use_{fake_};
};

// Answers are queued step by step and the recorded command lines are checked by index at the end,
// so a step added or removed here shifts the numbers below.
TEST_F(Gsettings, ArgumentsAndAnswers) {
  // The blank and the newline around the answer are trimmed, but the quotes stay: a value is kept
  // in the text form that gsettings prints and accepts.
  fake_.script_tool(tool_output(0, " 'Adwaita'\n"));
  EXPECT_EQ(*linux::read("org.gnome.desktop.interface", "gtk-theme"), Observed::present(json::Value("'Adwaita'")));
  // A schema that is not there and a gsettings that cannot start both mean that the setting does
  // not exist on this desktop, so neither is reported as a failure.
  fake_.script_tool(tool_output(1, "", "No such schema \xE2\x80\x9Cx\xE2\x80\x9D\n"));
  EXPECT_EQ(linux::read("x", "k").error(), AccessError::unsupported());
  fake_.script_tool(cannot_start());
  EXPECT_EQ(linux::read("x", "k").error(), AccessError::unsupported());
  // A set, then the read that shows it.
  fake_.script_tool(tool_output(0, ""));
  fake_.script_tool(tool_output(0, "'a b'\n"));
  EXPECT_TRUE(linux::write("s", "k", Observed::present(json::Value("'a b'"))).ok());
  // Resets: the read before, the schema's default, the reset, the read after.
  for (const char* answer : {"7\n", "0\n", "", "0\n", "0\n", "0\n", "", "0\n"}) fake_.script_tool(tool_output(0, answer));
  // The number 5 is no text, so the write becomes a reset. It uses the first four answers: 7
  // stored, 0 as the default, nothing from the reset, then 0, which equals the default and makes
  // the write count.
  EXPECT_TRUE(linux::write("s", "k", present("5")).ok());
  // Uses the other four answers. The key already reads 0, its default, and the reset is run all
  // the same, as call 11 shows.
  EXPECT_TRUE(linux::write("s", "k", Observed::absent()).ok());
  // Both reads succeed and the reset ends with 1, so its error text, without the newline, becomes
  // the failure. No read follows a failed reset, hence three answers and not four.
  fake_.script_tool(tool_output(0, "0\n"));
  fake_.script_tool(tool_output(0, "0\n"));
  fake_.script_tool(tool_output(1, "", "The key is not writable\n"));
  EXPECT_EQ(linux::write("s", "k", Observed::absent()).error(), AccessError::failed("The key is not writable"));
  // None of the three commands starts. The two reads before the reset may fail without stopping
  // it, and the error handed back is that of the reset, the last call recorded.
  for (int i = 0; i < 3; ++i) fake_.script_tool(cannot_start());
  EXPECT_EQ(linux::write("s", "k", Observed::absent()).error(), AccessError::failed("No such file or directory (os error 2)"));
  const auto calls = fake_.calls().tools;
  // Three plain reads, two calls for the set, four for each reset that succeeds and three for each
  // that fails: 3 + 2 + 8 + 6 = 19.
  ASSERT_EQ(calls.size(), 19u);
  EXPECT_EQ(calls[0], (Argv{"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"}));
  EXPECT_EQ(calls[3], (Argv{"gsettings", "set", "s", "k", "'a b'"}));
  EXPECT_EQ(calls[4], (Argv{"gsettings", "get", "s", "k"}));
  EXPECT_EQ(calls[5], (Argv{"gsettings", "get", "s", "k"}));
  // The memory backend holds no stored values, so gsettings answers with the schema's default.
  EXPECT_EQ(calls[6], (Argv{"env", "GSETTINGS_BACKEND=memory", "gsettings", "get", "s", "k"}));
  EXPECT_EQ(calls[7], (Argv{"gsettings", "reset", "s", "k"}));
  EXPECT_EQ(calls[8], (Argv{"gsettings", "get", "s", "k"}));
  EXPECT_EQ(calls[11], (Argv{"gsettings", "reset", "s", "k"}));
  EXPECT_EQ(calls[15], (Argv{"gsettings", "reset", "s", "k"}));
  EXPECT_EQ(calls[18], (Argv{"gsettings", "reset", "s", "k"}));
}

// gsettings ends well also when dconf cannot store the change (a read-only database folder, a full
// disk) and only warns: a write counts when the key then reads as it should, and fails otherwise.
TEST_F(Gsettings, AWriteCountsOnlyWhenTheKeyReadsBackChanged) {
  const std::string warning = "(process:1): dconf-WARNING **: failed to commit changes to dconf: Permission denied";
  // Begins every failure of a write that gsettings reported as done; a warning, if there was one,
  // follows after a colon.
  const std::string not_stored = "La configuraci\xC3\xB3n del escritorio no ha guardado el cambio";
  struct Case {
    const char* why;
    std::string stored;   // the value in the database before
    bool stores;          // whether the database takes the change
    bool warns;           // whether gsettings warns when it does not
    Observed wanted;
    std::optional<std::string> failure;  // none: the write counts
  };
  // The set rows start from true and ask for false, and most reset rows start from false, so a
  // change that was not stored shows when the key is read back.
  const std::string kDefault = "true";
  // The exit code is 0 in each row, so only the value read back tells success from failure; the
  // warning merely explains a failure. The wanted false with blanks is compared without them. In
  // the last row nothing is stored, yet the reset counts because the key already reads true.
  const Case cases[] = {
      {"stored", "true", true, true, Observed::present(json::Value("false")), std::nullopt},
      {"not stored, with a warning", "true", false, true, Observed::present(json::Value("false")), not_stored + ": " + warning},
      {"not stored, silently", "true", false, false, Observed::present(json::Value("false")), not_stored},
      {"read back in another form", "true", true, true, Observed::present(json::Value(" false ")), std::nullopt},
      {"a reset stored", "false", true, true, Observed::absent(), std::nullopt},
      {"a reset not stored", "false", false, true, Observed::absent(), not_stored + ": " + warning},
      {"a reset not stored, silently", "false", false, false, Observed::absent(), not_stored},
      {"a reset of a key at its default", "true", false, false, Observed::absent(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string value = c.stored;
    // Imitates gsettings with one key as its state: a set or reset changes value, and the next get
    // shows it. The captures are references to variables of this pass, so each pass installs a new
    // handler, as does the code after the loop.
    fake_.tool_handler = [&](const Argv& argv) -> platform::OsResult<platform::ToolOutput> {
      // Commands are told apart by word count and position: a plain get has four words, while the
      // env form has six with get at index 3, because env and its assignment come first.
      if (argv.size() == 4 && argv[1] == "get") return tool_output(0, " " + value + "\n");
      if (argv.size() == 6 && argv[0] == "env" && argv[3] == "get") return tool_output(0, kDefault + "\n");
      if (argv.size() >= 4 && (argv[1] == "set" || argv[1] == "reset")) {
        // Reports success but leaves value alone, which is the very case a check of the exit code
        // would miss.
        if (!c.stores) return tool_output(0, "", c.warns ? "\n" + warning + "\n" : "");
        // The blanks around a set value are lost here, so what is read back differs in form from
        // what was wanted but not in meaning.
        value = argv[1] == "set" ? trim_unicode(argv[4]) : kDefault;
        return tool_output(0, "");
      }
      // A command of some other form ends as an error, so it cannot pass for a write that worked.
      return tool_output(1, "", "unexpected");
    };
    auto written = linux::write("org.gnome.desktop.interface", "enable-animations", c.wanted);
    if (c.failure) {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), AccessError::failed(*c.failure));
    } else {
      EXPECT_TRUE(written.ok()) << written.error().message;
    }
  }
  // Without the schema's default, a reset that warned of nothing counts.
  fake_.tool_handler = [](const Argv& argv) -> platform::OsResult<platform::ToolOutput> {
    // With no default to compare with, a key that reads true before and after the reset proves
    // nothing, so the absence of a warning has to decide.
    if (argv[0] == "env") return cannot_start();
    if (argv[1] == "get") return tool_output(0, "true\n");
    return tool_output(0, "");
  };
  EXPECT_TRUE(linux::write("s", "k", Observed::absent()).ok());
  // The key cannot be read back at all.
  fake_.tool_handler = [](const Argv& argv) -> platform::OsResult<platform::ToolOutput> {
    // Catches the plain get alone: in the env form get stands at index 3, so that call falls
    // through to the empty success below.
    if (argv[1] == "get") return cannot_start();
    return tool_output(0, "");
  };
  // The set itself ends well and without a warning, but an unread key is no proof that it was
  // stored. The same goes for the reset after it, in contrast to the case above, where just the
  // default was missing.
  EXPECT_EQ(linux::write("s", "k", Observed::present(json::Value("false"))).error(), AccessError::failed(not_stored));
  EXPECT_EQ(linux::write("s", "k", Observed::absent()).error(), AccessError::failed(not_stored));
}

// Keeps the user and the system folder apart inside one temporary folder, so the two copies of an
// entry can be set up and inspected separately.
class Autostart : public ::testing::Test {
 protected:
  norvel::testing::TempFolder temp_;
  // Built from temp_, which therefore has to be declared before it: members are initialised in the
  // order of their declaration.
  linux::AutostartFolders folders_{temp_ / "config/autostart", temp_ / "xdg/autostart"};
  // Dereferences the optional without a check, since the fixture fills it; the case of no user
  // folder uses an AutostartFolders of its own.
  std::filesystem::path user(const std::string& file) { return *folders_.user / file; }
  std::filesystem::path system(const std::string& file) { return folders_.system / file; }
};

// An action group follows the entry so that a Hidden line put at the end of the file, and not at
// the end of the entry group, would be noticed.
const char* const kSystemEntry = "[Desktop Entry]\nType=Application\nName=Tracker\nExec=tracker\n[Desktop Action x]\nName=X\n";

// Switching off writes a changed copy into the user folder, and that copy then decides what is
// read. Switching on deletes it, which puts the untouched system copy back in force.
TEST_F(Autostart, SwitchedOffAndOnAgainFromTheSystemCopy) {
  write_file(system("tracker.desktop"), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOn);
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  EXPECT_EQ(read_file(user("tracker.desktop")),
            "[Desktop Entry]\nType=Application\nName=Tracker\nExec=tracker\nHidden=true\n[Desktop Action x]\nName=X\n");
  EXPECT_EQ(read_file(system("tracker.desktop")), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOff);
  // Switched on again: the user copy differs only in its Hidden line, so it goes.
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOn).ok());
  EXPECT_FALSE(std::filesystem::exists(user("tracker.desktop")));
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOn);
  // Only the entry itself is left in the user folder: no temporary file.
  std::size_t entries = 0;
  // The entries are counted without being looked at. The iterator throws when its folder is
  // missing, so this also needs the user folder to outlive the deleted copy.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(*folders_.user)) ++entries;
  EXPECT_EQ(entries, 0u);
}

// A user copy with text of its own holds something the system copy cannot give back, so switching
// on has to keep the file.
TEST_F(Autostart, AUserCopyWithChangesIsRewrittenNotDeleted) {
  write_file(system("a.desktop"), kSystemEntry);
  write_file(user("a.desktop"), "[Desktop Entry]\nName=Mine\nHidden=true\n");
  // The user copy alone is judged: the system copy has no Hidden line and would read as on.
  EXPECT_EQ(*linux::read_autostart(folders_, "a.desktop"), kOff);
  // An object without the enabled flag asks for on.
  ASSERT_TRUE(linux::write_autostart(folders_, "a.desktop", Observed::present(json::parse("{}").value())).ok());
  // Name=Mine differs from the system's lines, so the file stays and its Hidden line changes in
  // place.
  EXPECT_EQ(read_file(user("a.desktop")), "[Desktop Entry]\nName=Mine\nHidden=false\n");
  // A user copy alone (no system copy) is rewritten too.
  write_file(user("b.desktop"), "[Desktop Entry]\r\nName=B\r\n");
  // Absent asks for off, the opposite of the empty object above. The CR LF endings come out as LF,
  // as they do in set_hidden.
  ASSERT_TRUE(linux::write_autostart(folders_, "b.desktop", Observed::absent()).ok());
  EXPECT_EQ(read_file(user("b.desktop")), "[Desktop Entry]\nName=B\nHidden=true\n");
}

// A switch counts when the entry then reads as switched. Here the system copy is itself off, so
// removing the user copy that differs from it only in its Hidden line leaves the entry off.
TEST_F(Autostart, ASwitchThatDoesNotShowFails) {
  const std::string off_entry = "[Desktop Entry]\nName=Tracker\nHidden=true\n";
  write_file(system("tracker.desktop"), off_entry);
  write_file(user("tracker.desktop"), "[Desktop Entry]\nName=Tracker\nHidden=true\n");
  // The literal is split before its last letter because a is also a hex digit: directly after the
  // escape it would be read as part of it.
  EXPECT_EQ(linux::write_autostart(folders_, "tracker.desktop", kOn).error(),
            AccessError::failed("La entrada de inicio no ha quedado como se ped\xC3\xAD" "a"));
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOff);
  // An entry off through the desktop's own key stays off whatever its Hidden line says.
  write_file(system("quiet.desktop"), "[Desktop Entry]\nName=Q\nX-GNOME-Autostart-enabled=false\n");
  // Hidden=false is not enough here: autostart_enabled goes on to the GNOME key, which still says
  // false, so the read-back contradicts the request.
  EXPECT_EQ(linux::write_autostart(folders_, "quiet.desktop", kOn).error(),
            AccessError::failed("La entrada de inicio no ha quedado como se ped\xC3\xAD" "a"));
  // The same entry accepts this switch, because off is what it reads as afterwards.
  EXPECT_TRUE(linux::write_autostart(folders_, "quiet.desktop", kOff).ok());
}

// Three things give this answer: an entry found in neither folder, a name that is no plain file
// name, and a switch with no user folder to write into.
TEST_F(Autostart, WhatCannotBeHandledIsUnsupported) {
  EXPECT_EQ(linux::read_autostart(folders_, "none.desktop").error(), AccessError::unsupported());
  EXPECT_EQ(linux::write_autostart(folders_, "none.desktop", kOff).error(), AccessError::unsupported());
  // Lies one level above the user folder, just where ../secret.desktop leads from
  // config/autostart, so a name that got through would find a real entry.
  write_file(temp_ / "config/secret.desktop", "[Desktop Entry]\nName=S\n");
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../secret.desktop", "sub/a.desktop", std::string("a\0b", 3)}) {
    EXPECT_EQ(linux::read_autostart(folders_, bad).error(), AccessError::unsupported()) << bad;
    EXPECT_EQ(linux::write_autostart(folders_, bad, kOff).error(), AccessError::unsupported()) << bad;
  }
  // Refused writes leave no trace: the file outside is unchanged, and the user folder has not even
  // been created.
  EXPECT_EQ(read_file(temp_ / "config/secret.desktop"), "[Desktop Entry]\nName=S\n");
  EXPECT_FALSE(std::filesystem::exists(*folders_.user));
  // Reading gets by with the system copy, but a switch has to be stored in a user copy, so without
  // that folder it is refused.
  linux::AutostartFolders no_config{std::nullopt, folders_.system};
  write_file(system("s.desktop"), kSystemEntry);
  EXPECT_EQ(*linux::read_autostart(no_config, "s.desktop"), kOn);
  EXPECT_EQ(linux::write_autostart(no_config, "s.desktop", kOff).error(), AccessError::unsupported());
}

// The fixture installs no fake platform, so this test brings its own and gives it the
// configuration folder halfway through.
TEST_F(Autostart, TheUserFolderComesFromTheConfigurationFolder) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  EXPECT_EQ(linux::autostart_folders().user, std::nullopt);
  fake.folders[platform::KnownFolder::config] = temp_ / "cfg";
  EXPECT_EQ(linux::autostart_folders().user, temp_ / "cfg/autostart");
  EXPECT_EQ(linux::autostart_folders().system, std::filesystem::path("/etc/xdg/autostart"));
}

// Writes of the user copy killed in the middle leave temporary files in the user's autostart
// folder; the next write removes them all.
TEST_F(Autostart, TheNextWriteRemovesWhatKilledWritesLeft) {
  write_file(system("tracker.desktop"), kSystemEntry);
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  // Each write asks for the same state, so wherever a kill lands the entry must still read as off
  // at the end; only temporary files can pile up.
  const std::size_t left = norvel::testing::kill_writers(
      60, *folders_.user, [&] { (void)linux::write_autostart(folders_, "tracker.desktop", kOff); });
  // If a write clears old files before making its own, 60 kills leave at most the file of the last
  // one; without clearing they could add up.
  EXPECT_LE(left, 1u) << "each write clears what the killed ones before it left";
  ASSERT_TRUE(linux::write_autostart(folders_, "tracker.desktop", kOff).ok());
  // Must be exactly 0, since a write that runs to its end also leaves no temporary file of its
  // own.
  const std::size_t after = norvel::testing::temporaries_in(*folders_.user).size();
  std::printf("autostart entry: 60 writes killed, %zu temporary files left, %zu after the next write\n", left, after);
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(*linux::read_autostart(folders_, "tracker.desktop"), kOff);
}

// --- On a private session bus ---

class LinuxSettingsLive : public ::testing::Test {
 protected:
  // These tests use the real gsettings and the real folder lookup. A skip returns from here, the
  // test body is then not run, and session_ and config_ stay empty.
  void SetUp() override {
    const char* session = std::getenv("NORVEL_PRIVATE_SESSION");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The configuration folder has to begin with the session folder's path, so a variable still
    // pointing at the user's own settings causes a skip. The null checks come first because a
    // string_view must not be built from a null pointer.
    if (!session || !config || !std::string_view(config).starts_with(session) || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a private session bus and scratch XDG folders (private_session.sh)";
    }
    session_ = session;
    config_ = config;
  }
  std::filesystem::path session_;
  std::filesystem::path config_;
};

TEST_F(LinuxSettingsLive, GsettingsReadWriteAndReset) {
  // A schema of our own, compiled into the scratch folder, so the test needs no desktop schemas.
  const auto schemas = session_ / "schemas";
  // The default of greeting carries its own quotes because schema defaults are written in the same
  // text form that gsettings prints.
  write_file(schemas / "app.norvel.test.gschema.xml",
        R"(<schemalist><schema id="app.norvel.test" path="/app/norvel/test/">)"
        R"(<key name="greeting" type="s"><default>'hola'</default></key>)"
        R"(<key name="animations" type="b"><default>true</default></key></schema></schemalist>)");
  // gsettings loads the compiled schemas and not the XML, so this has to succeed before the first
  // read.
  auto compiled = platform::live().run_tool({"glib-compile-schemas", schemas.string()});
  ASSERT_TRUE(compiled.ok() && compiled->exit_code == 0) << (compiled ? compiled->err : compiled.error().message);
  // The gsettings processes started below inherit this variable and find the schema through it. It
  // is removed at the end so that later tests in this process do not see it.
  ASSERT_EQ(::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1), 0);
  const RealSystem system(Platform::linux);
  const Location greeting = Location::Gsettings{"app.norvel.test", "greeting"};
  const Location animations = Location::Gsettings{"app.norvel.test", "animations"};

  // Nothing has been stored yet, so this is the schema's default.
  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'hola'")));
  ASSERT_TRUE(system.write(greeting, Observed::present(json::Value("'adi\xC3\xB3s'"))).ok());
  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'adi\xC3\xB3s'")));
  ASSERT_TRUE(system.write(animations, Observed::present(json::Value("false"))).ok());
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("false")));
  // The write landed in the scratch dconf database.
  EXPECT_TRUE(std::filesystem::exists(config_ / "dconf/user"));
  // Absent, or a value that is no text, resets.
  ASSERT_TRUE(system.write(greeting, Observed::absent()).ok());
  EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'hola'")));
  // The number 0 is not taken for false: it resets the key, which then reads true.
  ASSERT_TRUE(system.write(animations, present("0")).ok());
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("true")));
  // A schema that is not installed, a value of the wrong type.
  EXPECT_EQ(system.read(Location::Gsettings{"app.norvel.missing", "x"}).error(), AccessError::unsupported());
  // The key exists but gsettings refuses a text for a boolean, hence a failure and not
  // unsupported. The wording is the tool's own, so it only has to be there.
  auto wrong = system.write(animations, Observed::present(json::Value("'text'")));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, AccessError::Kind::failed);
  EXPECT_FALSE(wrong.error().message.empty());
  ::unsetenv("GSETTINGS_SCHEMA_DIR");
}

TEST_F(LinuxSettingsLive, AutostartEntryOffAndOnInTheUsersConfigurationFolder) {
  linux::AutostartFolders folders = linux::autostart_folders();
  // An ASSERT because the writes below go into this folder: if the lookup gave another one, they
  // would land outside the scratch folders.
  ASSERT_EQ(folders.user, config_ / "autostart");
  // Takes the place of /etc/xdg/autostart, so the result does not depend on what is installed and
  // no rights are needed there.
  folders.system = session_ / "xdg/autostart";
  write_file(folders.system / "norvel-test.desktop", kSystemEntry);
  ASSERT_TRUE(linux::write_autostart(folders, "norvel-test.desktop", kOff).ok());
  // The newline on each side makes this match a whole line.
  EXPECT_NE(read_file(config_ / "autostart/norvel-test.desktop").find("\nHidden=true\n"), std::string::npos);
  EXPECT_EQ(*linux::read_autostart(folders, "norvel-test.desktop"), kOff);
  ASSERT_TRUE(linux::write_autostart(folders, "norvel-test.desktop", kOn).ok());
  EXPECT_FALSE(std::filesystem::exists(config_ / "autostart/norvel-test.desktop"));
  EXPECT_EQ(*linux::read_autostart(folders, "norvel-test.desktop"), kOn);
}

// --- As an ordinary user whose dconf folder is read-only, on a private session bus ---
// (ordinary_user.sh runs private_session.sh as nobody when started as root.)

class LinuxSettingsReadOnly : public LinuxSettingsLive {
 protected:
  void SetUp() override {
    LinuxSettingsLive::SetUp();
    // The skip in the base class returns only from the base's SetUp, so it has to be looked for
    // here.
    if (IsSkipped()) return;
    // Root writes into a read-only folder all the same.
    if (::geteuid() == 0) GTEST_SKIP() << "needs an ordinary user, for whom a read-only folder is read-only (ordinary_user.sh)";
  }
  void TearDown() override {
    // The scratch folder's owner removes it afterwards, so it is left writable again.
    std::error_code ignored;
    // gtest calls TearDown after a skip too. If the base class skipped, config_ is empty and the
    // path would mean a dconf folder in the current directory.
    if (!config_.empty()) {
      std::filesystem::permissions(config_ / "dconf", std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
  }
  // Read-only is 0555 and writable 0755. The execute bits stay in both, since without them the
  // database in the folder could not be opened for the reads that follow a failed write. A failed
  // change of rights throws, so the test does not go on with the wrong ones.
  void set_read_only(bool read_only) {
    using std::filesystem::perms;
    std::filesystem::permissions(config_ / "dconf", read_only ? perms::owner_read | perms::owner_exec | perms::group_read |
                                                                   perms::group_exec | perms::others_read | perms::others_exec
                                                             : perms::owner_all | perms::group_read | perms::group_exec |
                                                                   perms::others_read | perms::others_exec);
  }
};

// Checks the same promise twice, first on RealSystem and then through the tweak engine on top of
// it, opening and closing the dconf folder between the steps.
TEST_F(LinuxSettingsReadOnly, NothingCountsAsWrittenThatDconfDidNotStore) {
  const auto schemas = session_ / "schemas";
  write_file(schemas / "app.norvel.test.gschema.xml",
             R"(<schemalist><schema id="app.norvel.test" path="/app/norvel/test/">)"
             R"(<key name="greeting" type="s"><default>'hola'</default></key>)"
             R"(<key name="animations" type="b"><default>true</default></key></schema></schemalist>)");
  auto compiled = platform::live().run_tool({"glib-compile-schemas", schemas.string()});
  ASSERT_TRUE(compiled.ok() && compiled->exit_code == 0) << (compiled ? compiled->err : compiled.error().message);
  ASSERT_EQ(::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1), 0);
  const RealSystem system(Platform::linux);
  const Location greeting = Location::Gsettings{"app.norvel.test", "greeting"};
  const Location animations = Location::Gsettings{"app.norvel.test", "animations"};

  // Writable, the database takes a value; read-only, a write fails and the value stays.
  ASSERT_TRUE(system.write(greeting, Observed::present(json::Value("'buenas'"))).ok());
  // The database has to exist before the folder is closed, with a value that differs from the
  // default hola, or a kept value could not be told from a reset one.
  ASSERT_TRUE(std::filesystem::exists(config_ / "dconf/user"));
  set_read_only(true);
  // A set and a reset in turn; both must fail and leave buenas in place.
  for (const Observed& wanted : {Observed::present(json::Value("'adi\xC3\xB3s'")), Observed::absent()}) {
    auto written = system.write(greeting, wanted);
    ASSERT_FALSE(written.ok()) << json::compact(json::Value(wanted));
    EXPECT_EQ(written.error().kind, AccessError::Kind::failed);
    // Only the beginning is compared, because a warning from gsettings may follow.
    EXPECT_TRUE(written.error().message.starts_with("La configuraci\xC3\xB3n del escritorio no ha guardado el cambio"))
        << written.error().message;
    EXPECT_EQ(*system.read(greeting), Observed::present(json::Value("'buenas'")));
  }

  // A tweak: applying fails and journals nothing; undo of an applied one fails and keeps its entry.
  norvel::testing::TempFolder data;
  // The engine gets a RealSystem of its own. Both work on the same dconf database, so system shows
  // what the engine really changed.
  tweaks::Tweaks engine = tweaks::Tweaks::make(Env::make(Platform::linux, session_ / "home", {}),
                                               std::make_unique<RealSystem>(Platform::linux), data.root(),
                                               machine::Machine{}, tweaks::Catalogue::none);
  auto tweak = json::decode<tweaks::Tweak>(R"({"id":"t.animations","platform":"linux","category":"performance",
      "title":{"es":"Sin animaciones","en":"No animations"},"description":{"es":"d","en":"d"},"impact":"low","actions":[
      {"kind":"gsettings","schema":"app.norvel.test","key":"animations","value":"false"}]})");
  ASSERT_TRUE(tweak.ok()) << tweak.error();
  // Added by hand to an engine made with Catalogue::none, so the run touches just this scratch
  // key.
  engine.tweaks.push_back(*tweak);
  const EventSink drop = [](Event) {};
  tweaks::TweakReport applied = engine.apply({"t.animations"}, false, drop);
  ASSERT_EQ(applied.outcomes.size(), 1u);
  EXPECT_EQ(applied.outcomes[0].status, tweaks::OutcomeStatus::failed);
  // A change that did not happen must leave nothing for an undo to act on.
  EXPECT_TRUE(engine.journal().entries.empty());
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("true")));
  EXPECT_EQ(engine.status().at(0).state, tweaks::TweakState::not_applied);

  // The failed attempt must not stand in the way: once the folder is writable, the same tweak
  // applies.
  set_read_only(false);
  applied = engine.apply({"t.animations"}, false, drop);
  ASSERT_EQ(applied.outcomes.at(0).status, tweaks::OutcomeStatus::applied);
  // Closed between apply and undo, so the key holds false and the write that should bring back
  // true fails.
  set_read_only(true);
  tweaks::TweakReport undone = engine.undo({"t.animations"}, drop);
  ASSERT_EQ(undone.outcomes.size(), 1u);
  EXPECT_EQ(undone.outcomes[0].status, tweaks::OutcomeStatus::failed);
  EXPECT_EQ(engine.journal().entries.size(), 1u) << "the change stays journalled for a later undo";
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("false")));
  set_read_only(false);
  // Works from the entry that the failed undo kept and restores true, the value from before the
  // tweak.
  undone = engine.undo({"t.animations"}, drop);
  EXPECT_EQ(undone.outcomes.at(0).status, tweaks::OutcomeStatus::undone);
  EXPECT_EQ(*system.read(animations), Observed::present(json::Value("true")));
  ::unsetenv("GSETTINGS_SCHEMA_DIR");
}

}  // namespace
}  // namespace norvel::settings
