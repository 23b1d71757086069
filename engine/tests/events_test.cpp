/*
 * Pins the exact JSON text that event_text writes for the event types, with key order and nulls
 * included, and checks that an EventSink can be called through a reference. Each table row pairs
 * an event with its full expected text, so a renamed or reordered key shows up as a failure here.
 * The name from event_name labels a failing row and is also what the sink test records.
 */
#include "events.h"

#include <gtest/gtest.h>

namespace norvel {
namespace {

TEST(EventJson, EachVariantIsWrittenWithItsKeysInOrder) {
  struct Case {
    Event event;
    const char* text;
  };
  // The values sit at the edges: 18446744073709551615 is the largest unsigned 64-bit number and
  // must appear in full, an absent total or detail is written as null rather than left out, and
  // non-ASCII UTF-8 stays as raw bytes.
  const Case cases[] = {
      {RuleStarted{"browser.chrome", 2, 15}, R"j({"event":"rule_started","rule_id":"browser.chrome","index":2,"total":15})j"},
      {RuleFinished{"system.temp_files", 0, 15, 123456789012ull, 7},
       R"j({"event":"rule_finished","rule_id":"system.temp_files","index":0,"total":15,"bytes":123456789012,"item_count":7})j"},
      {ItemRemoved{"files", "C:\\Users\\u\\a.tmp", 10},
       R"j({"event":"item_removed","rule_id":"files","path":"C:\\Users\\u\\a.tmp","bytes":10})j"},
      {ItemFailed{"system.temp_files", "/tmp/x", "Permission denied (os error 13)"},
       R"j({"event":"item_failed","rule_id":"system.temp_files","path":"/tmp/x","error":"Permission denied (os error 13)"})j"},
      {TaskProgress{"lens", 120, std::nullopt, std::nullopt},
       R"j({"event":"progress","task":"lens","done":120,"total":null,"detail":null})j"},
      {TaskProgress{"duplicates", 3, 500, "partial"},
       R"j({"event":"progress","task":"duplicates","done":3,"total":500,"detail":"partial"})j"},
      {TaskProgress{"apps", 18446744073709551615ull, 1, "Caf\xC3\xA9"},
       "{\"event\":\"progress\",\"task\":\"apps\",\"done\":18446744073709551615,\"total\":1,\"detail\":\"Caf\xC3\xA9\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_text(c.event), c.text) << event_name(c.event);
}

TEST(EventJson, InvalidUtf8IsWrittenWithReplacementCharacters) {
  // The byte FF can't occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, so the text stays
  // valid but no longer holds the exact file name.
  EXPECT_EQ(event_text(ItemRemoved{"r", "/tmp/\xFF", 1}),
            "{\"event\":\"item_removed\",\"rule_id\":\"r\",\"path\":\"/tmp/\xEF\xBF\xBD\",\"bytes\":1}");
}

TEST(EventSinkUse, IsACallableTakenByReference) {
  std::vector<std::string> seen;
  // The lambda captures seen by reference, so seen must outlive the sink.
  EventSink sink = [&](Event event) { seen.push_back(event_name(event)); };
  EventSink& borrowed = sink;
  borrowed(RuleStarted{"a", 0, 1});
  borrowed(RuleFinished{"a", 0, 1, 0, 0});
  EXPECT_EQ(seen, (std::vector<std::string>{"rule_started", "rule_finished"}));
}

}  // namespace
}  // namespace norvel
