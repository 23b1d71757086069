// The cleanup rule catalogue: the built-in file, its records and their JSON both ways.
#include "cleanup/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue.h"

namespace norvel {
namespace {

using cleanup::Category;
using cleanup::Disposal;
using cleanup::Mode;
using cleanup::Rule;
using cleanup::Safety;

// Keeps the order of the list, so comparing the result checks the sequence of the rules as well as
// which ones are there.
std::vector<std::string> ids(const std::vector<Rule>& list) {
  std::vector<std::string> out;
  for (const Rule& rule : list) out.push_back(rule.id);
  return out;
}

// Checks the raw text of the catalogue first (size, line ends, indentation) and then its parsed
// form (key order, no defaults written out), neither of which shows once the file has been decoded
// into rules.
TEST(RulesCatalogue, FileIsTheStatedText) {
  std::string_view text = catalogue_text("cleanup.json");
  // Counts bytes, not characters, so an accented letter adds more than one. Any edit of the
  // catalogue that changes its length needs the new number here.
  EXPECT_EQ(text.size(), 12707u);
  // Stops the test on an empty text, for which back() below would be undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  // Two-space indentation: every line is indented by an even number of spaces, one step deeper at most.
  std::size_t previous = 0;
  std::size_t start = 0;
  // Relies on the final newline checked above: every search for a line end then succeeds, and
  // after the last line start equals text.size(), which ends the loop.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    // An empty line, or one of spaces only, gives npos. That is an odd number, so such a line
    // fails the check for even indentation.
    std::size_t indent = line.find_first_not_of(' ');
    EXPECT_EQ(indent % 2, 0u) << line;
    // Going deeper is limited, coming back is not: from 2 to 4 passes and from 6 to 0 passes, but
    // from 2 to 6 fails.
    EXPECT_LE(indent, previous + 2) << line;
    previous = indent;
    start = end + 1;
  }

  auto value = json::parse(text);
  // Everything below dereferences the parsed value, so a text that does not parse ends the test
  // here with the parser's message.
  ASSERT_TRUE(value.ok()) << value.error();
  std::vector<std::string> top;
  // The expected order is not alphabetical, so this also depends on the parser handing out keys in
  // the order of the file.
  for (const auto& [key, item] : value->items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"version", "notes", "rules"}));
  EXPECT_TRUE(json::same((*value)["version"], json::Value(1)));
  EXPECT_EQ((*value)["notes"],
            "Order matters: a rule listed earlier claims its paths, and later rules skip anything inside, equal "
            "to, or containing a claimed path. Patterns use '/' on every OS. '~' is the home folder; $VAR, ${VAR} "
            "and %VAR% read the environment (XDG defaults are filled in on Linux).");

  // Each rule writes its seven leading keys, then only the keys whose value differs from the default,
  // in declaration order.
  const std::vector<std::string> order = {"id",     "category",         "title",    "description",
                                          "targets", "mode",            "safety",   "default_selected",
                                          "disposal", "min_age_days",   "requires_closed", "exclude"};
  // The last five keys of the order above. A rule may leave out its mode too when it is decoded,
  // but the catalogue writes it each time, so it belongs to the seven leading keys and has no
  // entry here.
  const json::Value defaults = {{"default_selected", true},
                                {"disposal", "delete"},
                                {"min_age_days", 0},
                                {"requires_closed", json::Value::array()},
                                {"exclude", json::Value::array()}};
  for (const json::Value& rule : (*value)["rules"]) {
    std::vector<std::string> keys;
    for (const auto& [key, item] : rule.items()) {
      keys.push_back(key);
      if (defaults.contains(key)) {
        // A key may appear only with a value of its own: a min_age_days of 2 passes, while a
        // written 0 fails because leaving it out means the same.
        EXPECT_FALSE(json::same(item, defaults[key])) << rule["id"] << " " << key;
      }
    }
    // The comparison below reads the first seven keys, so a shorter rule has to stop the test
    // before it.
    ASSERT_GE(keys.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
              std::vector<std::string>(order.begin(), order.begin() + 7));
    // Position of the previous key in the declaration order; positions may skip ahead but not go
    // back. Safety (6), disposal (8), exclude (11) passes, while exclude (11) followed by disposal
    // (8) fails.
    std::size_t last = 0;
    for (const std::string& key : keys) {
      std::size_t at = std::find(order.begin(), order.end(), key) - order.begin();
      // A key that is not in the list gives the end position, 12, so a misspelt or new key stops
      // the test here by name.
      ASSERT_LT(at, order.size()) << key;
      EXPECT_GE(at, last) << rule["id"] << " " << key;
      last = at;
    }
    std::vector<std::string> localized;
    for (const auto& [key, item] : rule["title"].items()) localized.push_back(key);
    EXPECT_EQ(localized, (std::vector<std::string>{"es", "en"}));
  }
}

// The sequence is part of what is checked: the catalogue lets an earlier rule claim paths before a
// later one, so moving a rule can change which of them reports a folder.
TEST(RulesCatalogue, BuiltinHoldsTheTwentyTwoRulesInOrder) {
  std::vector<Rule> list = cleanup::builtin();
  EXPECT_EQ(ids(list), (std::vector<std::string>{
                           "ai.huggingface", "ai.ollama", "ai.lmstudio", "browser.chrome", "browser.edge",
                           "browser.firefox", "browser.chromium", "dev.xcode_derived_data", "dev.xcode_device_support",
                           "dev.simulator_caches", "dev.npm_cache", "dev.cargo_cache", "dev.gradle_caches",
                           "dev.pip_cache", "dev.nuget_cache", "system.user_caches", "system.user_logs",
                           "system.temp_files", "system.crash_reports", "system.shader_caches",
                           "system.thumbnail_cache", "trash.user"}));
  struct Case {
    Platform platform;
    std::vector<std::string> listed;
  };
  // Filtering drops the rules without a pattern for the platform and keeps the others in catalogue
  // order: 15 for Windows, 12 for Linux and 14 for macOS. These lists have to agree with the
  // pattern counts above zero in the table of effective values further down.
  const Case cases[] = {
      {Platform::windows,
       {"ai.huggingface", "ai.ollama", "ai.lmstudio", "browser.chrome", "browser.edge", "browser.firefox",
        "dev.npm_cache", "dev.cargo_cache", "dev.gradle_caches", "dev.pip_cache", "dev.nuget_cache",
        "system.temp_files", "system.crash_reports", "system.shader_caches", "system.thumbnail_cache"}},
      {Platform::linux,
       {"ai.huggingface", "ai.ollama", "ai.lmstudio", "browser.chrome", "browser.edge", "browser.firefox",
        "browser.chromium", "dev.npm_cache", "dev.cargo_cache", "dev.gradle_caches", "system.user_caches",
        "trash.user"}},
      {Platform::macos,
       {"ai.huggingface", "ai.ollama", "ai.lmstudio", "browser.chrome", "browser.edge", "dev.xcode_derived_data",
        "dev.xcode_device_support", "dev.simulator_caches", "dev.npm_cache", "dev.cargo_cache",
        "dev.gradle_caches", "system.user_caches", "system.user_logs", "trash.user"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(cleanup::with_targets(list, c.platform)), c.listed) << platform_name(c.platform);
  }
  // Parsed afresh each time, equal each time.
  EXPECT_EQ(cleanup::builtin(), list);
}

// The lists are simply joined: a rule without programs adds nothing, a name required by two rules
// appears twice, and spellings that differ in case stay apart.
TEST(RulesCatalogue, ClosableAppsAreEveryRulesProgramsInOrder) {
  // Makes a rule with nothing but its programs set, as the other fields have no part in the
  // result.
  auto rule = [](std::vector<std::string> requires_closed) {
    Rule made;
    made.requires_closed = std::move(requires_closed);
    return made;
  };
  EXPECT_EQ(cleanup::closable_apps({rule({"chrome", "Chrome.exe"}), rule({}), rule({"firefox", "chrome"})}),
            (std::vector<std::string>{"chrome", "Chrome.exe", "firefox", "chrome"}));
  EXPECT_TRUE(cleanup::closable_apps({}).empty());
  // The built-in catalogue's browsers are what the close command accepts.
  const std::vector<std::string> builtin = cleanup::closable_apps(cleanup::builtin());
  // Looks for the exact spelling, so another form such as chrome.exe would not satisfy the check
  // for chrome.
  for (const char* browser : {"chrome", "msedge", "firefox"}) {
    EXPECT_NE(std::find(builtin.begin(), builtin.end(), browser), builtin.end()) << browser;
  }
}

// Holds each built-in rule, as decoded, against a table written out by hand, including the
// defaults that the catalogue leaves unwritten. Patterns are counted for every rule and compared
// in full only for the selected ones at the end.
TEST(RulesCatalogue, EffectiveValuesOfEveryRule) {
  struct Row {
    const char* id;
    Category category;
    Mode mode;
    Safety safety;
    bool default_selected;
    // The trailing underscore is there because delete is a C++ keyword; in JSON the value is plain
    // "delete".
    Disposal disposal;
    std::uint32_t min_age_days;
    std::vector<std::string> requires_closed;
    std::vector<std::string> exclude;
    // A zero means that the rule is not offered on that platform: browser.firefox with 0, 1, 3 has
    // no macOS patterns, one for Windows and three for Linux.
    std::size_t macos, windows, linux;  // number of patterns
  };
  // Rows are matched to rules by position and not by id, so a rule added to the catalogue needs
  // its row at the same place; otherwise every row after it is compared with the wrong rule.
  const Row table[] = {
      {"ai.huggingface", Category::ai, Mode::item, Safety::review, false, Disposal::trash, 0, {}, {}, 1, 1, 1},
      {"ai.ollama", Category::ai, Mode::item, Safety::review, false, Disposal::trash, 0, {"ollama", "Ollama"}, {}, 1, 1, 1},
      {"ai.lmstudio", Category::ai, Mode::item, Safety::review, false, Disposal::trash, 0,
       {"LM Studio", "lm-studio", "LM Studio.exe"}, {}, 2, 2, 2},
      {"browser.chrome", Category::browser, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"Google Chrome", "chrome", "chrome.exe"}, {}, 2, 3, 3},
      {"browser.edge", Category::browser, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"Microsoft Edge", "msedge", "msedge.exe"}, {}, 2, 3, 3},
      {"browser.firefox", Category::browser, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"firefox", "firefox-esr", "firefox.exe"}, {}, 0, 1, 3},
      {"browser.chromium", Category::browser, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"chromium"}, {}, 0, 0, 3},
      {"dev.xcode_derived_data", Category::developer, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"Xcode"}, {}, 1, 0, 0},
      {"dev.xcode_device_support", Category::developer, Mode::contents, Safety::review, false, Disposal::delete_, 0,
       {}, {}, 2, 0, 0},
      {"dev.simulator_caches", Category::developer, Mode::contents, Safety::safe, true, Disposal::delete_, 0, {}, {}, 1, 0, 0},
      {"dev.npm_cache", Category::developer, Mode::item, Safety::safe, true, Disposal::delete_, 0, {}, {}, 1, 1, 1},
      {"dev.cargo_cache", Category::developer, Mode::contents, Safety::safe, true, Disposal::delete_, 0,
       {"cargo", "cargo.exe"}, {}, 1, 1, 1},
      {"dev.gradle_caches", Category::developer, Mode::item, Safety::review, false, Disposal::delete_, 0, {}, {}, 1, 1, 1},
      {"dev.pip_cache", Category::developer, Mode::item, Safety::safe, true, Disposal::delete_, 0, {}, {}, 0, 1, 0},
      {"dev.nuget_cache", Category::developer, Mode::item, Safety::safe, true, Disposal::delete_, 0, {}, {}, 0, 1, 0},
      {"system.user_caches", Category::system_junk, Mode::contents, Safety::safe, true, Disposal::delete_, 0, {},
       {"com.apple.*", "CloudKit", "app.norvel.*", "norvel", "Norvel", "mesa_shader_cache*"}, 1, 0, 1},
      {"system.user_logs", Category::system_junk, Mode::contents, Safety::safe, true, Disposal::delete_, 0, {},
       {"Norvel"}, 1, 0, 0},
      {"system.temp_files", Category::system_junk, Mode::contents, Safety::safe, true, Disposal::delete_, 2, {}, {}, 0, 1, 0},
      {"system.crash_reports", Category::system_junk, Mode::contents, Safety::safe, true, Disposal::delete_, 0, {}, {}, 0, 3, 0},
      {"system.shader_caches", Category::system_junk, Mode::contents, Safety::safe, true, Disposal::delete_, 0, {}, {}, 0, 4, 0},
      {"system.thumbnail_cache", Category::system_junk, Mode::item, Safety::review, false, Disposal::delete_, 0, {}, {}, 0, 1, 0},
      {"trash.user", Category::trash, Mode::trash, Safety::safe, true, Disposal::delete_, 0, {}, {}, 1, 0, 1},
  };
  std::vector<Rule> list = cleanup::builtin();
  // The loop uses one index for both lists, so unequal lengths have to end the test before it
  // reads past the table.
  ASSERT_EQ(list.size(), std::size(table));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Rule& rule = list[i];
    const Row& row = table[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(rule.id, row.id);
    EXPECT_EQ(rule.category, row.category);
    EXPECT_EQ(rule.mode, row.mode);
    EXPECT_EQ(rule.safety, row.safety);
    EXPECT_EQ(rule.default_selected, row.default_selected);
    EXPECT_EQ(rule.disposal, row.disposal);
    EXPECT_EQ(rule.min_age_days, row.min_age_days);
    EXPECT_EQ(rule.requires_closed, row.requires_closed);
    EXPECT_EQ(rule.exclude, row.exclude);
    EXPECT_EQ(rule.targets.macos.size(), row.macos);
    EXPECT_EQ(rule.targets.windows.size(), row.windows);
    EXPECT_EQ(rule.targets.linux.size(), row.linux);
    // Only checks that some text is there, in one language for each field; exact wording is
    // compared for a few rules below.
    EXPECT_FALSE(rule.title.es.empty());
    EXPECT_FALSE(rule.description.en.empty());
  }
  // From here on rules are picked by their position: 0 is ai.huggingface, 3 to 6 are Chrome, Edge,
  // Firefox and Chromium, 17 the temporary files, 20 the thumbnails and 21 the Trash. A rule
  // inserted before one of them shifts these numbers.
  EXPECT_EQ(list[0].targets.windows, std::vector<std::string>{"%USERPROFILE%/.cache/huggingface/hub"});
  EXPECT_EQ(list[0].targets.linux, std::vector<std::string>{"${XDG_CACHE_HOME}/huggingface/hub"});
  EXPECT_EQ(list[3].targets.windows,
            (std::vector<std::string>{"%LOCALAPPDATA%/Google/Chrome/User Data/*/Cache",
                                      "%LOCALAPPDATA%/Google/Chrome/User Data/*/Code Cache",
                                      "%LOCALAPPDATA%/Google/Chrome/User Data/*/GPUCache"}));
  // On Linux both browsers keep their HTTP and code caches under the cache folder, and only the
  // GPU cache beside the profile.
  EXPECT_EQ(list[3].targets.linux,
            (std::vector<std::string>{"${XDG_CACHE_HOME}/google-chrome/*/Cache",
                                      "${XDG_CACHE_HOME}/google-chrome/*/Code Cache",
                                      "~/.config/google-chrome/*/GPUCache"}));
  EXPECT_EQ(list[4].targets.linux,
            (std::vector<std::string>{"${XDG_CACHE_HOME}/microsoft-edge/*/Cache",
                                      "${XDG_CACHE_HOME}/microsoft-edge/*/Code Cache",
                                      "~/.config/microsoft-edge/*/GPUCache"}));
  // Firefox keeps its caches under the cache folder, one folder per profile; Chromium as Chrome.
  EXPECT_EQ(list[5].targets.linux,
            (std::vector<std::string>{"${XDG_CACHE_HOME}/mozilla/firefox/*/cache2",
                                      "${XDG_CACHE_HOME}/mozilla/firefox/*/startupCache",
                                      "${XDG_CACHE_HOME}/mozilla/firefox/*/thumbnails"}));
  EXPECT_EQ(list[6].targets.linux,
            (std::vector<std::string>{"${XDG_CACHE_HOME}/chromium/*/Cache", "${XDG_CACHE_HOME}/chromium/*/Code Cache",
                                      "~/.config/chromium/*/GPUCache"}));
  EXPECT_EQ(list[17].targets.windows, std::vector<std::string>{"%TEMP%"});
  // The star stands inside a file name here, where the browser patterns use it for a whole profile
  // folder.
  EXPECT_EQ(list[20].targets.windows,
            std::vector<std::string>{"%LOCALAPPDATA%/Microsoft/Windows/Explorer/thumbcache_*.db"});
  EXPECT_EQ(list[21].targets.linux, std::vector<std::string>{"${XDG_DATA_HOME}/Trash"});
  EXPECT_EQ(list[1].title, (Localized{"Modelos de Ollama", "Ollama models"}));
  // The text names the age in words of its own, so it has to be changed together with the rule's
  // min_age_days, which is 2 in the table above.
  EXPECT_EQ(list[17].description.es, "Archivos temporales con más de 2 días.");
}

TEST(RulesJson, WrittenRuleHasAllTwelveKeys) {
  std::vector<Rule> list = cleanup::builtin();
  // The writer is the opposite of the catalogue file in one respect: min_age_days and exclude are
  // at their defaults for this rule and are written all the same, so a reader of the output needs
  // no knowledge of the defaults.
  EXPECT_EQ(json::compact(json::Value(list[1])),
            R"({"id":"ai.ollama","category":"ai","title":{"es":"Modelos de Ollama","en":"Ollama models"},)"
            R"("description":{"es":"Modelos de lenguaje locales de Ollama. Revísalos antes de borrarlos.",)"
            R"("en":"Local language models from Ollama. Review them before you remove them."},)"
            R"("targets":{"macos":["~/.ollama/models"],"windows":["%USERPROFILE%/.ollama/models"],)"
            R"("linux":["~/.ollama/models"]},"mode":"item","safety":"review","default_selected":false,)"
            R"("disposal":"trash","min_age_days":0,"requires_closed":["ollama","Ollama"],"exclude":[]})");
  // Defaults are written back in full.
  auto minimal = json::decode<Rule>(
      R"({"id":"x","category":"trash","title":{"es":"a","en":"b"},"description":["c","d"],"targets":{},"safety":"safe"})");
  // The input holds only the six keys without a default. Its description is given as a list of two
  // texts, which is accepted as Spanish first and English second.
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  // The description comes back as an object with es and en although it was read as a list, and the
  // missing platforms come back as empty lists.
  EXPECT_EQ(json::compact(json::Value(*minimal)),
            R"({"id":"x","category":"trash","title":{"es":"a","en":"b"},"description":{"es":"c","en":"d"},)"
            R"("targets":{"macos":[],"windows":[],"linux":[]},"mode":"contents","safety":"safe",)"
            R"("default_selected":true,"disposal":"delete","min_age_days":0,"requires_closed":[],"exclude":[]})");
  // Written and read again, every rule is the same.
  for (const Rule& rule : list) {
    // Goes through the written text and not just the JSON value, so quoting and accented letters
    // are part of the round trip.
    auto again = json::decode<Rule>(json::compact(json::Value(rule)));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, rule);
  }
}

// One text carries something unknown at each level: a version of 2 and notes that are an object, a
// third language in the title, a further platform in the targets and an extra key in the rule.
// None of it may stop the reading or change the known fields.
TEST(RulesJson, LenientAboutUnknownKeysAtEveryLevel) {
  auto list = cleanup::parse(R"({"version":2,"notes":{"any":[1,2]},"rules":[
    {"id":"x","category":"ai","title":{"es":"a","en":"b","fr":"c"},"description":{"es":"c","en":"d"},
     "targets":{"linux":["~/x"],"android":["y"]},"safety":"review","colour":"red"}]})");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].targets.linux, std::vector<std::string>{"~/x"});
  // A platform that is not mentioned reads as an empty list and not as an error; only the targets
  // key itself is required.
  EXPECT_TRUE((*list)[0].targets.windows.empty());
  EXPECT_EQ((*list)[0].mode, Mode::contents);
  EXPECT_TRUE((*list)[0].default_selected);
}

// Each row: a change to one valid rule and the reader's message for the whole catalogue.
TEST(RulesJson, InvalidCatalogues) {
  auto catalogue = [](const std::string& rule) { return "{\"rules\":[\n" + rule + "\n]}"; };
  // 86 characters without braces, and the expected columns build on that: the opening brace, these
  // 86, 16 for the safety key with its comma, and the closing brace make 104, where the missing
  // targets are reported. Changing a letter count here moves nearly every column below.
  const std::string head = R"("id":"x","category":"ai","title":{"es":"a","en":"b"},"description":{"es":"c","en":"d"})";
  // The two remaining required keys, 28 characters. Brace, head, comma and tail end at column 116,
  // so the repeated "safety" key, with its comma, ends at 125, where the duplicate is reported.
  const std::string tail = R"("targets":{},"safety":"safe")";
  struct Case {
    const char* name;
    std::string text;
    // The position is part of the expected text. A missing field is reported at the closing brace
    // of its object, a wrong number or text at its last character, and an object in place of the
    // list just before its brace, hence column 9.
    std::string message;
  };
  // The age rows surround the range of 32 bits: -1 lies just below it and 4294967296, which is
  // 2^32, just above the largest value. A fraction is refused as a wrong type, not as a wrong
  // value.
  const Case cases[] = {
      {"no targets", catalogue("{" + head + R"(,"safety":"safe"})"), "missing field `targets` at line 2 column 104"},
      {"no rules", R"({"version":1})", "missing field `rules` at line 1 column 13"},
      {"Localized without en",
       catalogue(R"({"id":"x","category":"ai","title":{"es":"a"},"description":{"es":"c","en":"d"},)" + tail + "}"),
       "missing field `en` at line 2 column 44"},
      {"Safe in capitals", catalogue("{" + head + R"(,"targets":{},"safety":"Safe"})"),
       "unknown variant `Safe`, expected `safe` or `review` at line 2 column 116"},
      {"Item in capitals", catalogue("{" + head + "," + tail + R"(,"mode":"Item"})"),
       "unknown variant `Item`, expected one of `contents`, `item`, `trash` at line 2 column 130"},
      {"unknown category", catalogue(R"({"id":"x","category":"games"})"),
       "unknown variant `games`, expected one of `system_junk`, `browser`, `developer`, `ai`, `trash` at line 2 "
       "column 28"},
      {"same key twice with equal values", catalogue("{" + head + "," + tail + R"(,"safety":"safe"})"),
       "duplicate field `safety` at line 2 column 125"},
      {"negative age", catalogue("{" + head + "," + tail + R"(,"min_age_days":-1})"),
       "invalid value: integer `-1`, expected u32 at line 2 column 134"},
      {"fractional age", catalogue("{" + head + "," + tail + R"(,"min_age_days":1.5})"),
       "invalid type: floating point `1.5`, expected u32 at line 2 column 135"},
      {"age beyond 32 bits", catalogue("{" + head + "," + tail + R"(,"min_age_days":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 2 column 142"},
      {"pattern not a text", catalogue("{" + head + R"(,"targets":{"windows":[1]},"safety":"safe"})"),
       "invalid type: integer `1`, expected a string at line 2 column 111"},
      {"flag as text", catalogue("{" + head + "," + tail + R"(,"default_selected":"yes"})"),
       "invalid type: string \"yes\", expected a boolean at line 2 column 141"},
      {"trailing text", catalogue("{" + head + "," + tail + "}") + " x", "trailing characters at line 3 column 4"},
      {"rules not a list", R"({"rules":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
  };
  for (const Case& c : cases) {
    auto list = cleanup::parse(c.text);
    // The message can be compared only when the reading failed, so a catalogue that is wrongly
    // accepted stops the test with the name of its case.
    ASSERT_FALSE(list.ok()) << c.name;
    EXPECT_EQ(list.error(), c.message) << c.name;
  }
  // An invalid built-in catalogue stops the operation with a message naming the file.
  try {
    // Where parse hands the error back, load throws. The rule has neither targets nor safety, and
    // the first one missing is named, at the closing brace: 1 + 86 + 1 = column 88.
    cleanup::load(catalogue("{" + head + "}"));
    // Reached only when load returns normally; without this line a catalogue accepted by mistake
    // would pass unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "rules/cleanup.json is valid; see the rules tests: missing field `targets` at line 2 column 88");
  }
  // The same rule without the faults reads.
  EXPECT_TRUE(cleanup::parse(catalogue("{" + head + "," + tail + "}")).ok());
}

}  // namespace
}  // namespace norvel
