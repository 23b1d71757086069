// The preinstalled-app list with its journal, and removal and restore, through the PowerShell
// runner of a fake platform.
#include "apps/debloat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "apps/debloat_fixture.h"
#include "fake_home.h"
#include "platform/clock.h"
#include "platform/fake.h"
#include "processes.h"
#include "temp_folder.h"
#include "text.h"
#include "utf8.h"

namespace norvel::apps {
namespace {

namespace fs = std::filesystem;
using platform::OsResult;
using platform::ToolOutput;
using testing::kNewsAndKing;

// The script a powershell.exe argument vector carries (its -EncodedCommand, decoded).
std::string script_of(const std::vector<std::string>& argv) {
  // The encoded script is the last of seven arguments. Anything else gives a marker text, which
  // shows up in the failed comparison of a test.
  if (argv.size() != 7 || argv[0] != "powershell.exe" || argv[5] != "-EncodedCommand") return "<not powershell>";
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  // Base64 decoding: each character adds 6 bits, and a byte is taken from the top as soon as 8 are
  // held, so 4 characters give 3 bytes. Bits already used stay in the buffer and are masked off by
  // 0xff.
  for (char c : argv[6]) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  std::u16string units;
  // PowerShell expects the encoded script in UTF-16 with the low byte first: the bytes 0x19 0x20
  // make U+2019. The casts to unsigned char keep bytes from 0x80 up from turning negative and
  // spoiling the high half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return utf8::from_utf16(units);
}

using testing::read_file;

using testing::write_file;

// A Windows machine whose PowerShell answers through `answer` (script in, standard output out).
class DebloatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends the journal into the temporary folder; journal() below spells out the resulting path.
    fake_.folders[platform::KnownFolder::data] = temp_.root() / "data";
    fake_.tool_handler = [this](const std::vector<std::string>& argv) -> OsResult<ToolOutput> {
      const std::string script = script_of(argv);
      // Recorded before answering, so an attempt that fails to start is counted in scripts_ as
      // well.
      scripts_.push_back(script);
      // An empty answer_ stands for a machine where PowerShell cannot be started.
      if (!answer_) return platform::fake_error(platform::ErrorKind::not_found, "not found", 2);
      return ToolOutput{0, answer_(script), ""};
    };
  }

  Env windows() const { return Env::make(Platform::windows, temp_.root() / "home", {}); }
  // Shares the home and data folder with windows(), so the tests can work on the same journal
  // without PowerShell taking part.
  Env linux_env() const { return Env::make(Platform::linux, temp_.root() / "home", {}); }
  fs::path journal() const { return temp_.root() / "data" / "Norvel" / "debloat-journal.json"; }

  // PowerShell lists `listing`, and answers every other script with `other`.
  void powershell(std::string listing, std::string other = "OK") {
    // Both texts are captured by copy, because the function outlives this call.
    answer_ = [listing, other](const std::string& script) {
      return script == kListingScript ? listing : other;
    };
  }

  testing::TempFolder temp_;
  platform::FakeOs fake_;
  platform::ScopedOs use_{fake_};
  std::function<std::string(const std::string&)> answer_;
  std::vector<std::string> scripts_;
};

// Even with nothing to list, the call saves the journal, so the file exists afterwards.
TEST_F(DebloatTest, LinuxListsNothingAndLeavesTheEmptyJournal) {
  auto report = preinstalled(linux_env());
  ASSERT_TRUE(report);
  EXPECT_EQ(json::compact(json::Value(*report)), R"({"apps":[]})");
  EXPECT_EQ(read_file(journal()), "{\n  \"entries\": []\n}");
  EXPECT_TRUE(scripts_.empty());
}

// Three kinds of journal entry: News is installed again and is dropped; Clipchamp is not installed
// but has a list row, so it is shown as removed; Gone.App_1 matches no row, so it is kept but not
// shown.
TEST_F(DebloatTest, ListingPrunesAppsInstalledAgainAndListsTheRest) {
  write_file(journal(),
             R"({"entries":[{"id":"Microsoft.BingNews_8wekyb3d8bbwe","removed_at":5},)"
             R"({"id":"Clipchamp.Clipchamp_yxz","package":"Clipchamp.Clipchamp_2","path":"C:\\A","removed_at":6},)"
             R"({"id":"Gone.App_1","removed_at":7}]})");
  powershell(kNewsAndKing);
  auto report = preinstalled(windows());
  ASSERT_TRUE(report);
  // News, two King games and Clipchamp. The calculator is installed but matches no row.
  ASSERT_EQ(report->apps.size(), 4u);
  // Recommended first ("Juegos de King" twice, then "Noticias"), then Clipchamp from the journal.
  EXPECT_EQ(report->apps[0].title.es, "Juegos de King (Candy Crush…)");
  EXPECT_EQ(report->apps[0].id, "king.com.CandyCrushSaga_kgqvnymyfvs32");
  EXPECT_EQ(report->apps[1].id, "king.com.FarmHeroesSaga_kgqvnymyfvs32");
  EXPECT_EQ(report->apps[2].id, "Microsoft.BingNews_8wekyb3d8bbwe");
  EXPECT_TRUE(report->apps[2].installed);
  // Title, note and recommendation come from the list row, package and path from the journal
  // entry.
  EXPECT_EQ(json::compact(json::Value(report->apps[3])),
            R"({"id":"Clipchamp.Clipchamp_yxz","title":{"es":"Clipchamp","en":"Clipchamp"},)"
            R"("note":{"es":"Editor de vídeo en la nube.","en":"Editor de vídeo en la nube."},"recommended":false,)"
            R"("installed":false,"removed_by_norvel":true,"bytes":null,"path":"C:\\A","package":"Clipchamp.Clipchamp_2",)"
            R"("reinstall_url":"ms-windows-store://pdp/?PFN=Clipchamp.Clipchamp_yxz"})");
  // News left the journal; the entry with no list row stays.
  EXPECT_EQ(read_file(journal()),
            "{\n  \"entries\": [\n    {\n      \"id\": \"Clipchamp.Clipchamp_yxz\",\n"
            "      \"package\": \"Clipchamp.Clipchamp_2\",\n      \"path\": \"C:\\\\A\",\n      \"removed_at\": 6\n"
            "    },\n    {\n      \"id\": \"Gone.App_1\",\n      \"package\": null,\n      \"path\": null,\n"
            "      \"removed_at\": 7\n    }\n  ]\n}");
  // One listing serves both the pruning and the report.
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0], kListingScript);
}

// A listing that could not be made says nothing about what is installed, so no entry may be pruned
// on its account: News stays in the journal and is reported as removed.
TEST_F(DebloatTest, WithoutPowerShellTheJournalKeepsEveryEntry) {
  write_file(journal(), R"({"entries":[{"id":"Microsoft.BingNews_8wekyb3d8bbwe","removed_at":5}]})");
  auto report = preinstalled(windows());  // no answer: PowerShell cannot start
  ASSERT_TRUE(report);
  ASSERT_EQ(report->apps.size(), 1u);
  EXPECT_TRUE(report->apps[0].removed_by_norvel);
  EXPECT_NE(read_file(journal()).find("Microsoft.BingNews_8wekyb3d8bbwe"), std::string::npos);
}

// The listing arrives in another order than the result. Recommended rows come first, by the bytes
// of the Spanish title: "3" (0x33), "B" (0x42), "C" (0x43). Clipchamp is not recommended and so
// comes last.
TEST_F(DebloatTest, SortsByRecommendationThenSpanishTitleBytes) {
  powershell(
      R"([{"Name":"Clipchamp.Clipchamp","PackageFullName":"c","PackageFamilyName":"c"},)"
      R"({"Name":"Microsoft.WindowsFeedbackHub","PackageFullName":"f","PackageFamilyName":"f"},)"
      R"({"Name":"Microsoft.BingSearch","PackageFullName":"b","PackageFamilyName":"b"},)"
      R"({"Name":"Microsoft.3DBuilder","PackageFullName":"d","PackageFamilyName":"d"}])");
  auto report = preinstalled(windows());
  ASSERT_TRUE(report);
  std::vector<std::string> titles;
  for (const auto& app : report->apps) titles.push_back(app.title.es);
  EXPECT_EQ(titles, (std::vector<std::string>{"3D Builder", "Búsqueda de Bing", "Centro de opiniones", "Clipchamp"}));
}

// Text that is no JSON and JSON of the wrong shape are treated alike: one bad entry makes the
// whole journal count as damaged. The user still gets a report, and the old text survives under
// .bad.
TEST_F(DebloatTest, ADamagedJournalIsKeptAsideAndReplaced) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"not JSON", "{entries"},
      {"an entry without removed_at", R"({"entries":[{"id":"x"}]})"},
      {"a negative time", R"({"entries":[{"id":"x","removed_at":-1}]})"},
      {"a fractional time", R"({"entries":[{"id":"x","removed_at":1.5}]})"},
      {"no entries", R"({"list":[]})"},
  };
  for (const auto& c : cases) {
    write_file(journal(), c.text);
    // Drops the copy of the round before, so the check below sees this round's text.
    fs::remove(journal().string() + ".bad");
    // Checked before preinstalled, which replaces the file with an empty journal and so hides the
    // damage.
    EXPECT_EQ(removed_store(linux_env()).load().found, state_store::Found::damaged) << c.name;
    ASSERT_TRUE(preinstalled(linux_env())) << c.name;
    EXPECT_EQ(read_file(journal()), "{\n  \"entries\": []\n}") << c.name;
    EXPECT_EQ(read_file(journal().string() + ".bad"), c.text) << c.name;
  }
}

// A missing package or path is allowed, unlike a missing removed_at. The unknown key "extra" is
// ignored and is lost at the next save.
TEST_F(DebloatTest, AnEntryWithoutPackageOrPathIsWrittenBackWithNulls) {
  write_file(journal(), R"({"entries":[{"id":"Gone.App_1","removed_at":7,"extra":true}]})");
  ASSERT_TRUE(preinstalled(linux_env()));
  EXPECT_EQ(read_file(journal()),
            "{\n  \"entries\": [\n    {\n      \"id\": \"Gone.App_1\",\n      \"package\": null,\n"
            "      \"path\": null,\n      \"removed_at\": 7\n    }\n  ]\n}");
  // No copy is set aside, so the file was not taken for damaged.
  EXPECT_FALSE(fs::exists(journal().string() + ".bad"));
}

TEST_F(DebloatTest, AJournalThatCannotBeWrittenIsReported) {
  // A folder with something in it at the journal's name: the lock is taken, the save cannot
  // replace it.
  write_file(journal() / "inside", "in the way");
  // Linux has no applications to list, so saving is the step that fails, and that failure takes
  // the place of the whole report.
  auto report = preinstalled(linux_env());
  ASSERT_FALSE(report);
  // The list's own words, then the system's.
  const std::string prefix = "No se pudo guardar la lista de apps quitadas: ";
  EXPECT_TRUE(report.error().starts_with(prefix)) << report.error();
  // Longer than the prefix, so a reason from the system does follow it.
  EXPECT_GT(report.error().size(), prefix.size());
}

// Three outcomes in one call: removed, failed, and an id the listing does not hold. They come back
// in the order asked.
TEST_F(DebloatTest, RemovalRunsTheQuotedScriptAndJournalsSuccesses) {
  powershell(R"([{"Name":"Microsoft.BingNews","PackageFullName":"News'1’2","PackageFamilyName":"News_8w",)"
             R"("InstallLocation":"C:\\Apps\\News"},{"Name":"Disney.Plus","PackageFullName":"D","PackageFamilyName":"D_1"}])");
  // Wraps the answer set by powershell(). The capture copies the old function before the
  // assignment; calling answer_ itself in here would recurse without end.
  answer_ = [inner = answer_](const std::string& script) {
    if (script.find("-Package 'D'") != std::string::npos) return std::string("ERR:ERR:Acceso denegado.\r\n");
    return inner(script);
  };
  DebloatReport report = remove(windows(), {"News_8w", "D_1", "Missing_1"});
  // The error has lost both ERR: markers and the final line break.
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"outcomes":[{"id":"News_8w","status":"removed"},{"id":"D_1","status":"failed","error":"Acceso denegado."},)"
            R"({"id":"Missing_1","status":"not_found"}]})");
  // The listing and two removals. Missing_1 has no package name to remove, so no script runs for
  // it.
  ASSERT_EQ(scripts_.size(), 3u);
  // PowerShell takes the curly quote ’ for a single quote as well, so both kinds are doubled;
  // otherwise either would end the quoted name early.
  EXPECT_EQ(scripts_[1],
            "try { Remove-AppxPackage -Package 'News''1’’2' -ErrorAction Stop; 'OK' } catch { 'ERR:' + "
            "$_.Exception.Message }");
  const std::string text = read_file(journal());
  EXPECT_NE(text.find("\"id\": \"News_8w\",\n      \"package\": \"News'1’2\",\n      \"path\": \"C:\\\\Apps\\\\News\""),
            std::string::npos)
      << text;
  // A failed removal leaves the application in place, so it gets no journal entry.
  EXPECT_EQ(text.find("D_1"), std::string::npos);
}

// The time comes from the platform clock, so with the fake clock installed the stamp is a known
// number.
TEST_F(DebloatTest, RemovalIsStampedWithThePlatformClock) {
  platform::FakeClock clock;
  platform::ScopedClock use_clock(clock);
  powershell(R"([{"Name":"Microsoft.BingNews","PackageFullName":"News_1","PackageFamilyName":"News_8w"}])");
  DebloatReport report = remove(windows(), {"News_8w"});
  ASSERT_EQ(json::compact(json::Value(report)), R"({"outcomes":[{"id":"News_8w","status":"removed"}]})");
  const std::string text = read_file(journal());
  // The line break in the searched text makes sure the number ends there and is not the start of a
  // longer one.
  EXPECT_NE(text.find("\"removed_at\": 1700000000\n"), std::string::npos) << text;
}

// Success means that OK is the whole output. Otherwise the output, less its leading ERR: markers,
// becomes the error text.
TEST_F(DebloatTest, RemovalOutputOtherThanOkFails) {
  const struct {
    const char* name;
    const char* output;
    const char* error;
  } cases[] = {
      {"another line before OK", "warning\nOK", "warning\nOK"},
      {"only markers", "ERR:ERR:", ""},
      {"no marker", "boom", "boom"},
  };
  for (const auto& c : cases) {
    // A lone object instead of an array: PowerShell's JSON conversion prints a single piped item
    // without brackets, and the listing has to accept that.
    powershell(R"({"Name":"Disney.Plus","PackageFullName":"D","PackageFamilyName":"D_1"})", c.output);
    DebloatReport report = remove(windows(), {"D_1"});
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].status, DebloatStatus::failed) << c.name;
    // The fallback text tells an empty error, as expected for "only markers", from no error at
    // all.
    EXPECT_EQ(report.outcomes[0].error.value_or("<none>"), c.error) << c.name;
  }
  // Without a listing the id cannot be found, so the outcome is not_found rather than failed.
  answer_ = nullptr;
  DebloatReport none = remove(windows(), {"D_1"});
  EXPECT_EQ(json::compact(json::Value(none)), R"({"outcomes":[{"id":"D_1","status":"not_found"}]})")
      << "no PowerShell: nothing listed";
}

// An empty listing text counts as no packages, and the journal is saved even though nothing was
// asked for.
TEST_F(DebloatTest, RemovalWithoutIdsStillListsAndSaves) {
  powershell("");
  DebloatReport report = remove(windows(), {});
  EXPECT_EQ(json::compact(json::Value(report)), R"({"outcomes":[]})");
  EXPECT_EQ(read_file(journal()), "{\n  \"entries\": []\n}");
  EXPECT_EQ(scripts_.size(), 1u);
}

TEST_F(DebloatTest, RemovalRefusesAPackageNameWithALineBreak) {
  // The \n is a JSON escape, so the decoded package name holds a real line break. Doubling quotes
  // does not cover that, and the name is refused before a removal script is made.
  powershell(R"({"Name":"Disney.Plus","PackageFullName":"D'\n; Remove-Item C:\\","PackageFamilyName":"D_1"})");
  DebloatReport report = remove(windows(), {"D_1"});
  EXPECT_EQ(json::compact(json::Value(report)), R"({"outcomes":[{"id":"D_1","status":"failed","error":"unsafe value"}]})");
  EXPECT_EQ(scripts_.size(), 1u) << "only the listing ran";
}

// News has its manifest on disk and is registered again. Disney's folder is gone, so the Store is
// opened. Unlisted_1 has neither a folder nor a list row to make a link from, and "Nothing" is not
// in the journal.
TEST_F(DebloatTest, RestoreRegistersFromTheManifestOrOpensTheStore) {
  const fs::path kept = temp_.folder("apps/News");
  write_file(kept / "AppxManifest.xml", "<Package/>");
  // Built as a value rather than written as text, so that the backslashes of Windows paths are
  // escaped by the JSON writer.
  json::Value doc = {{"entries", json::Value::array()}};
  doc["entries"].push_back({{"id", "Microsoft.BingNews_8w"}, {"path", path_text(kept)}, {"removed_at", 1}});
  doc["entries"].push_back({{"id", "Disney.Plus_1"}, {"path", path_text(temp_.root() / "gone")}, {"removed_at", 2}});
  doc["entries"].push_back({{"id", "Unlisted_1"}, {"removed_at", 3}});
  write_file(journal(), json::compact(doc));
  powershell("", "OK");
  // News is asked for twice: the first restore takes its entry out of the journal, so the second
  // finds none.
  DebloatReport report = restore(windows(), {"Microsoft.BingNews_8w", "Microsoft.BingNews_8w", "Disney.Plus_1",
                                             "Unlisted_1", "Nothing"});
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"outcomes":[{"id":"Microsoft.BingNews_8w","status":"restored"},)"
            R"({"id":"Microsoft.BingNews_8w","status":"not_found"},{"id":"Disney.Plus_1","status":"store_opened"},)"
            R"({"id":"Unlisted_1","status":"failed","error":"no store link"},{"id":"Nothing","status":"not_found"}]})");
  // Only News reaches PowerShell, and restoring works from the journal without a listing.
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0], "try { Add-AppxPackage -DisableDevelopmentMode -Register '" +
                             path_text(kept / "AppxManifest.xml") + "' -ErrorAction Stop; 'OK' } catch { 'ERR' }");
  const auto calls = fake_.calls();
  // The Store link is handed to explorer.exe as a detached program, so it appears here and not
  // among the scripts.
  ASSERT_EQ(calls.detached.size(), 1u);
  EXPECT_EQ(calls.detached[0], (std::vector<std::string>{"explorer.exe", "ms-windows-store://pdp/?PFN=Disney.Plus_1"}));
  // Only the restored application leaves the journal. Opening the Store does not mean that it was
  // installed, so Disney.Plus_1 stays, as does the failed Unlisted_1.
  const std::string text = read_file(journal());
  EXPECT_EQ(text.find("Microsoft.BingNews_8w"), std::string::npos);
  EXPECT_NE(text.find("Disney.Plus_1"), std::string::npos);
  EXPECT_NE(text.find("Unlisted_1"), std::string::npos);
}

TEST_F(DebloatTest, RestoreThatOpensNothingFails) {
  write_file(journal(), R"({"entries":[{"id":"Disney.Plus_1","removed_at":2}]})");
  // Starting explorer.exe fails, and with no path in the entry there is no manifest to try first.
  fake_.start_handler = [](const std::string&, const std::vector<std::string>&) -> OsResult<int> {
    return platform::fake_error(platform::ErrorKind::not_found, "explorer missing", 2);
  };
  DebloatReport report = restore(windows(), {"Disney.Plus_1"});
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_EQ(report.outcomes[0].status, DebloatStatus::failed);
  EXPECT_EQ(report.outcomes[0].error.value_or(""), "store not opened: explorer missing (os error 2)");
  // The entry is still in the journal after the failure above, so this is a failure on Linux and
  // not a not_found.
  DebloatReport on_linux = restore(linux_env(), {"Disney.Plus_1"});
  EXPECT_EQ(on_linux.outcomes[0].status, DebloatStatus::failed);
}

// Quotes are legal in folder names and get doubled. Line breaks and other control characters are
// refused outright, and such an entry fails without falling back to the Store.
TEST_F(DebloatTest, RestoreQuotesJournalPathsAndRefusesControlCharacters) {
  const fs::path odd = temp_.folder("apps/it's ‘here’");
  write_file(odd / "AppxManifest.xml", "<Package/>");
  json::Value doc = {{"entries", json::Value::array()}};
  doc["entries"].push_back({{"id", "Microsoft.BingNews_8w"}, {"path", path_text(odd)}, {"removed_at", 1}});
  doc["entries"].push_back({{"id", "Disney.Plus_1"}, {"path", "C:\\x'\r\nStop-Computer"}, {"removed_at", 2}});
  // The literal is split because "\x01b" would be read as the single character 0x1b.
  doc["entries"].push_back({{"id", "Facebook.Insta_1"}, {"path", std::string("C:\\a\x01") + "b"}, {"removed_at", 3}});
  write_file(journal(), json::compact(doc));
  // Answering ERR makes the registration fail, so News falls back to the Store although its
  // manifest exists.
  powershell("", "ERR");
  DebloatReport report = restore(windows(), {"Microsoft.BingNews_8w", "Disney.Plus_1", "Facebook.Insta_1"});
  EXPECT_EQ(json::compact(json::Value(report)),
            R"({"outcomes":[{"id":"Microsoft.BingNews_8w","status":"store_opened"},)"
            R"({"id":"Disney.Plus_1","status":"failed","error":"unsafe value"},)"
            R"({"id":"Facebook.Insta_1","status":"failed","error":"unsafe value"}]})");
  // The two refused paths never got as far as a script.
  ASSERT_EQ(scripts_.size(), 1u);
  const std::string quoted = path_text(odd / "AppxManifest.xml");
  // Works out the quoted form independently of the code under test: a single quote on each side
  // and every quote inside doubled.
  std::string expected = "'";
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    expected.push_back(quoted[i]);
    if (quoted[i] == '\'') expected.push_back('\'');
    // A curly quote takes three bytes in UTF-8. Its first byte is already copied, so the other two
    // are added, then the whole character again, six bytes in all; i skips the two bytes just
    // handled.
    if (quoted.compare(i, 3, "‘") == 0 || quoted.compare(i, 3, "’") == 0) {
      expected.append(quoted, i + 1, 2);
      expected.append(quoted, i, 3);
      i += 2;
    }
  }
  expected += "'";
  EXPECT_NE(scripts_[0].find("-Register " + expected + " -ErrorAction"), std::string::npos) << scripts_[0];
}

// Each removal loads the journal, adds its entry and saves. If both started from the same text,
// the later save would lose the entry of the other.
TEST_F(DebloatTest, OverlappingRemovalsBothLand) {
  // A package leaves the listing once it is removed, as on a real machine.
  std::mutex mutex;
  std::set<std::string> gone;
  answer_ = [&](const std::string& script) {
    // Both threads can reach this function, so the lock guards the set of removed names.
    std::lock_guard lock(mutex);
    if (script == kListingScript) {
      std::string rows;
      for (std::string name : {"A", "B"}) {
        if (gone.count(name)) continue;
        if (!rows.empty()) rows += ",";
        rows += R"({"Name":"Disney.)" + name + R"(","PackageFullName":")" + name + R"(","PackageFamilyName":")" + name + R"(_1"})";
      }
      return "[" + rows + "]";
    }
    // The package name stands in single quotes in the removal script, so 'A' tells which of the
    // two is going.
    gone.insert(script.find("'A'") != std::string::npos ? "A" : "B");
    return std::string("OK");
  };
  std::thread first([&] { (void)remove(windows(), {"A_1"}); });
  std::thread second([&] { (void)remove(windows(), {"B_1"}); });
  first.join();
  second.join();
  // Either thread may come first; what counts is that both entries are there at the end.
  const std::string text = read_file(journal());
  EXPECT_NE(text.find("\"A_1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"B_1\""), std::string::npos) << text;
}

#ifndef _WIN32  // processes of their own come from fork, Linux's own (the Windows lock: tests/platform/windows/storage_test)
// Two running instances removing apps at the same time keep every journal entry of both: the
// journal's lock spans each removal from its listing to its last save.
TEST_F(DebloatTest, TwoProcessesRemovingAtOnceKeepEveryEntry) {
  constexpr int kEach = 50;
  // p is 0 or 1, so the names run from P0N0 to P0N49 and from P1N0 to P1N49. No id repeats, and a
  // lost entry shows in the final count.
  EXPECT_TRUE(testing::in_processes(2, [&](int p) {
    bool removed = true;
    for (int i = 0; i < kEach; ++i) {
      // Only the app about to go is installed; the other process's removals are not listed.
      const std::string name = "P" + std::to_string(p) + "N" + std::to_string(i);
      // Each process has its own copy of the fixture after the fork, so this changes only its own
      // listing. The journal file is what they share.
      powershell(R"([{"Name":"Disney.)" + name + R"(","PackageFullName":")" + name + R"(","PackageFamilyName":")" +
                 name + R"(_1"}])");
      const DebloatReport report = remove(windows(), {name + "_1"});
      // The earlier result is joined in last, so one failed round makes the whole process report
      // failure while the remaining rounds still run.
      removed = report.outcomes.size() == 1 && report.outcomes[0].status == DebloatStatus::removed &&
                !report.outcomes[0].error && removed;
    }
    return removed;
  }));
  // Read back by the parent after both processes are done. A half-written file would show as
  // damaged.
  const state_store::Loaded<Removed> loaded = removed_store(windows()).load();
  EXPECT_NE(loaded.found, state_store::Found::damaged);
  // 2 processes with 50 removals each make 100 entries.
  EXPECT_EQ(loaded.value.entries.size(), 2u * kEach);
}
#endif

}  // namespace
}  // namespace norvel::apps
