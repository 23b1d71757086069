// The removal journal's file text.
#include "apps/debloat.h"

#include <gtest/gtest.h>

namespace norvel::apps {
namespace {

// An empty list stays on one line, and the text ends without a line break. A missing package or
// path is written as null instead of being left out, and backslashes in paths are doubled as JSON
// requires.
TEST(JournalText, EmptyAndFullLayouts) {
  EXPECT_EQ(journal_text({}), "{\n  \"entries\": []\n}");
  Removed journal;
  journal.entries.push_back({"A_1", std::string("A_1.0_x64"), std::string("C:\\Apps\\A"), 1700000000});
  journal.entries.push_back({"B_2", std::nullopt, std::nullopt, 0});
  EXPECT_EQ(journal_text(journal),
            "{\n  \"entries\": [\n    {\n      \"id\": \"A_1\",\n      \"package\": \"A_1.0_x64\",\n"
            "      \"path\": \"C:\\\\Apps\\\\A\",\n      \"removed_at\": 1700000000\n    },\n    {\n"
            "      \"id\": \"B_2\",\n      \"package\": null,\n      \"path\": null,\n      \"removed_at\": 0\n"
            "    }\n  ]\n}");
}

}  // namespace
}  // namespace norvel::apps
