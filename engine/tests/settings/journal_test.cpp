// The change journal: file text byte for byte, lenient loading, record and remove, and its lock
// handed on rather than taken twice. How it is written (kept aside, temporary files, concurrent
// writers) is the state stores' table (desktop/tests/state_stores_test.cpp).
#include "settings/journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/fake.h"
#include "platform/storage.h"
#include "temp_folder.h"

namespace norvel::settings::journal {
namespace {

using norvel::testing::read_file;
using norvel::testing::write_file;

using settings::Hive;
using settings::Location;
using settings::Observed;

// A directory_iterator gives its entries in no fixed order, so the names are sorted before a test
// compares them with a written-out list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One whole cycle: the hold, the reading that tells whether the file is damaged, the save.
Result<void> save_journal_file(const Journal& journal, const std::filesystem::path& file) {
  // The cycle keeps the hold while it lives, here until the function returns. A caller that
  // already holds this file can't use the helper: its second hold on the same thread throws
  // std::logic_error, as the last test of JournalFile shows.
  Result<state_store::Cycle<Journal>> held = hold(file);
  if (!held) return Error{held.error()};
  // What was read is replaced whole, not merged. The caller's journal is only copied from, so what
  // saving does to the version stays out of it.
  held->value() = journal;
  return held->save();
}

// One change goes from absent to present and the other from present to present, so the saved text
// shows both states. The first value is built with "type" before "data", but the file has "data"
// first, because the keys of a free-form value are written sorted. The accented file name is given
// as its UTF-8 bytes.
JournalEntry sample_entry() {
  json::Value reg = json::Value::object();
  reg["type"] = "dword";
  reg["data"] = 0;
  return {"gaming.dvr_off", 1700000000,
          {{Location::Registry{Hive::HKCU, "System\\GameConfigStore", "GameDVR_Enabled"}, Observed::absent(),
            Observed::present(reg)},
           {Location::Autostart{"caf\xC3\xA9.desktop"}, Observed::present(json::parse(R"({"enabled":true})").value()),
            Observed::present(json::parse(R"({"enabled":false})").value())}}};
}

// Two spaces a level, no line break after the last brace. The accented letter stands here as
// itself, so this source must stay UTF-8 or the text stops matching the bytes C3 A9 in
// sample_entry. The version is 1 although the journal saved in the test has 0: saving writes its
// own.
const char* const kSampleFile = R"({
  "version": 1,
  "entries": [
    {
      "tweak_id": "gaming.dvr_off",
      "applied_at": 1700000000,
      "changes": [
        {
          "location": {
            "kind": "registry",
            "hive": "HKCU",
            "key": "System\\GameConfigStore",
            "name": "GameDVR_Enabled"
          },
          "previous": {
            "state": "absent"
          },
          "applied": {
            "state": "present",
            "value": {
              "data": 0,
              "type": "dword"
            }
          }
        },
        {
          "location": {
            "kind": "autostart",
            "file": "café.desktop"
          },
          "previous": {
            "state": "present",
            "value": {
              "enabled": true
            }
          },
          "applied": {
            "state": "present",
            "value": {
              "enabled": false
            }
          }
        }
      ]
    }
  ]
})";

class JournalFile : public ::testing::Test {
 protected:
  // Must stay above file_: members are initialised in the order they are declared, and file_ is
  // built from this folder. The folders data/Norvel are only named here, not made.
  norvel::testing::TempFolder temp_;
  std::filesystem::path file_ = temp_ / "data/Norvel/tweaks-journal.json";
};

TEST_F(JournalFile, MissingFileIsTheEmptyJournal) {
  const state_store::Loaded<Journal> loaded = store(file_).load();
  // A missing file is told apart from a damaged one, though both give the empty journal. Its
  // version is 0, which marks a journal that came from no file.
  EXPECT_EQ(loaded.found, state_store::Found::missing);
  EXPECT_EQ(json::compact(json::Value(loaded.value)), R"({"version":0,"entries":[]})");
}

TEST_F(JournalFile, SavedTextIsIndentedWithoutAFinalLineBreak) {
  Journal journal;
  journal.record(sample_entry());
  ASSERT_TRUE(save_journal_file(journal, file_).ok());
  EXPECT_EQ(read_file(file_), kSampleFile);
  EXPECT_EQ(journal.version, 0u);  // the journal in memory keeps its version
  // After the save the lock file is still beside the journal, and no temporary file is. In sorted
  // order the shorter name comes first, since it is the beginning of the other.
  EXPECT_EQ(names_in(file_.parent_path()),
            (std::vector<std::string>{"tweaks-journal.json", "tweaks-journal.json.lock"}));
  const Journal back = Journal::load(file_);
  EXPECT_EQ(back.version, 1u);
  EXPECT_EQ(back.entries, journal.entries);
  // The first 63 characters end inside "applied_at", enough to fix the key order (version,
  // entries, tweak_id, applied_at) and the absence of blanks without repeating the whole entry.
  EXPECT_EQ(json::compact(json::Value(back)).substr(0, 63), R"({"version":1,"entries":[{"tweak_id":"gaming.dvr_off","applied_a)");
}

TEST_F(JournalFile, SavingTheEmptyJournalCreatesTheFolders) {
  // Neither data nor data/Norvel has been made by the fixture, so a save that didn't create parent
  // folders would fail here. An empty list is written as [] on one line, even in the indented
  // layout.
  ASSERT_TRUE(save_journal_file(Journal{}, file_).ok());
  EXPECT_EQ(read_file(file_), "{\n  \"version\": 1,\n  \"entries\": []\n}");
}

TEST_F(JournalFile, LoadingKeepsTheVersionAndSkipsForeignKeys) {
  // The keys come in another order than they are written, "comment" and "extra" belong to no
  // field, and blanks, a line break and a tab follow the last brace. The load accepts that, drops
  // the two foreign keys and keeps version 7 as read instead of raising or refusing it.
  write_file(file_, R"({"comment":"x","entries":[{"changes":[],"extra":[1],"applied_at":5,"tweak_id":"a"}],"version":7}  )"
               "\n\t");
  const state_store::Loaded<Journal> loaded = store(file_).load();
  EXPECT_EQ(loaded.found, state_store::Found::valid);
  EXPECT_EQ(json::compact(json::Value(loaded.value)),
            R"({"version":7,"entries":[{"tweak_id":"a","applied_at":5,"changes":[]}]})");
  // Records may also be arrays, with fields taken by position: version, entries; then tweak_id,
  // applied_at, changes; then location, previous, applied. A place starts with its kind, so
  // ["service","Fax"] is the service Fax.
  write_file(file_, R"([1,[["a",5,[[["service","Fax"],["absent",null],["present",{"start":"disabled"}]]]]]])");
  const Journal arrays = Journal::load(file_);
  ASSERT_EQ(arrays.entries.size(), 1u);
  EXPECT_EQ(arrays.entries[0].changes[0].location, Location(Location::Service{"Fax"}));
}

TEST_F(JournalFile, MalformedFilesLoadEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Loading is lenient about foreign keys, not about faults: one bad hive or state deep in a
  // single change empties the whole journal, and no entries are salvaged. Numbers must be written
  // as plain integers, so 1.0 and 1e3 are refused despite their whole values. 4294967296 is 2^32,
  // one more than an unsigned 32-bit number can hold.
  const Case cases[] = {
      {"no version", R"({"entries":[]})"},
      {"duplicate tweak_id", R"({"version":1,"entries":[{"tweak_id":"a","tweak_id":"a","applied_at":1,"changes":[]}]})"},
      {"text for a number", R"({"version":1,"entries":[{"tweak_id":"a","applied_at":"1","changes":[]}]})"},
      {"fraction", R"({"version":1.0,"entries":[]})"},
      {"exponent", R"({"version":1,"entries":[{"tweak_id":"a","applied_at":1e3,"changes":[]}]})"},
      {"negative", R"({"version":-1,"entries":[]})"},
      {"too large a version", R"({"version":4294967296,"entries":[]})"},
      {"null entries", R"({"version":1,"entries":null})"},
      {"bad observed value",
       R"({"version":1,"entries":[{"tweak_id":"a","applied_at":1,"changes":[{"location":{"kind":"service","name":"F"},"previous":{"state":"gone"},"applied":{"state":"absent"}}]}]})"},
      {"bad place",
       R"({"version":1,"entries":[{"tweak_id":"a","applied_at":1,"changes":[{"location":{"kind":"registry","hive":"hkcu","key":"k","name":"n"},"previous":{"state":"absent"},"applied":{"state":"absent"}}]}]})"},
      {"trailing text", R"({"version":1,"entries":[]} x)"},
      {"a second value", R"({"version":1,"entries":[]}{})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\":1,\"entries\":[]}"},
      {"short array", "[1]"},
  };
  for (const Case& c : cases) {
    write_file(file_, c.text);
    const state_store::Loaded<Journal> loaded = store(file_).load();
    // A damaged file is reported in three ways at once: the found state, a text saying what is
    // wrong, and a value equal to a new Journal. The case name is added because these checks let
    // the loop go on after a failure.
    EXPECT_EQ(loaded.found, state_store::Found::damaged) << c.name;
    EXPECT_FALSE(loaded.problem.empty()) << c.name;
    EXPECT_EQ(loaded.value, Journal{}) << c.name;
  }
  // The file left by the last case goes first, so that a folder can be made under the very same
  // name.
  std::filesystem::remove(file_);
  std::filesystem::create_directories(file_);
  EXPECT_EQ(store(file_).load().found, state_store::Found::damaged);  // a folder in its place
}

TEST(JournalReply, BuiltWhileLettingTheEntriesGoItIsTheJournalsValue) {
  Journal journal;
  journal.version = 7;
  journal.record(sample_entry());
  journal.record({"other", 3, sample_entry().changes});
  // Taken before into_json is called, so the comparison doesn't depend on what that call leaves in
  // the journal. Version 7 must come through unchanged, unlike in a save, which writes 1.
  const std::string expected = json::compact(json::Value(journal));
  EXPECT_EQ(json::compact(into_json(journal)), expected);
  EXPECT_EQ(json::compact(into_json(Journal{})), R"({"version":0,"entries":[]})");
}

TEST(JournalEntries, RecordRemoveAndLookUp) {
  Journal journal;
  // The list is filled directly because record couldn't build it: record drops older entries with
  // the same id, and "a" has to be here twice.
  journal.entries = {{"a", 1, sample_entry().changes}, {"b", 2, sample_entry().changes}, {"a", 3, {}}};
  // With two entries for "a" the first one answers, so the stamp is 1 and not 3. Ids are compared
  // by letter case, and an unknown id gives a null pointer.
  EXPECT_EQ(journal.entry("a")->applied_at, 1u);
  EXPECT_EQ(journal.entry("A"), nullptr);
  // Both older entries for "a" go and the new one is put at the end: a1, b2, a3 becomes b2, a9.
  journal.record({"a", 9, sample_entry().changes});
  ASSERT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(journal.entries[0].tweak_id, "b");
  EXPECT_EQ(journal.entries[1].tweak_id, "a");
  EXPECT_EQ(journal.entries[1].applied_at, 9u);
  // An entry without changes has nothing to undo. Recording it removes the older "b" and adds
  // nothing, which leaves only a9.
  journal.record({"b", 10, {}});
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].tweak_id, "a");
  // Removing an id that isn't there leaves the list alone; the next call then takes out the last
  // entry.
  journal.remove("nothing");
  journal.remove("a");
  EXPECT_TRUE(journal.entries.empty());
}

TEST(JournalClock, EntriesAreStampedWithTheClocksSecondsNow) {
  // Asked before the fake is in use, so this is the real clock. The comparison is strict because
  // the fake starts at exactly this number, which keeps the two clocks distinguishable.
  EXPECT_GT(now(), 1700000000u);
  platform::FakeClock clock;
  // Declared after the clock it points to, so it is destroyed first and the fake isn't left in use
  // once it is gone.
  platform::ScopedClock use(clock);
  EXPECT_EQ(now(), 1700000000u);
  // One second before the epoch is -1, which would wrap to a huge number in an unsigned stamp. The
  // result is held at 0 instead.
  clock.set_wall(std::chrono::system_clock::time_point{} - std::chrono::seconds(1));
  EXPECT_EQ(now(), 0u);
}

TEST(JournalPath, InTheDataFolder) {
  platform::FakeOs fake;
  platform::ScopedOs use(fake);
  // The fake knows no data folder yet, so the path falls back to .norvel under the home folder.
  // The same env gives another path once the folder is set below: the system is asked on each
  // call, not when env is made.
  const Env env = Env::make(Platform::linux, "/home/ana", {});
  EXPECT_EQ(path(env), std::filesystem::path("/home/ana/.norvel/Norvel/tweaks-journal.json"));
  fake.folders[platform::KnownFolder::data] = "/home/ana/.local/share";
  EXPECT_EQ(path(env), std::filesystem::path("/home/ana/.local/share/Norvel/tweaks-journal.json"));
}

// A holder hands its hold on (the startup switch to the tweak engine); taking the lock again on the
// same thread would wait for ever, so it stops at once instead.
TEST_F(JournalFile, ASecondHoldOnOneThreadStopsInsteadOfWaiting) {
  // Must stay a named variable: the hold has to live through both checks below.
  auto outer = hold(file_);
  ASSERT_TRUE(outer) << outer.error();
  // Taking the lock twice is a mistake in the calling code, so it comes as an exception and not as
  // the error of a Result. The cast to void discards the result on purpose.
  EXPECT_THROW((void)hold(file_), std::logic_error);
  // Another thread still finds the lock taken, so the failed second hold hasn't released the
  // first. Joining here keeps the attempt within the lifetime of outer.
  std::thread other([&] { EXPECT_FALSE(platform::FileLock::try_acquire(platform::lock_path(file_))); });
  other.join();
}

}  // namespace
}  // namespace norvel::settings::journal
