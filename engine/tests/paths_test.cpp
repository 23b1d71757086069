/*
 * Checks path functions that work on text and accept Windows and Linux spellings alike, without
 * being told the platform. Paths are taken as a root plus a list of names, and split shows that
 * form directly. Comparison, prefix tests and parent lookup are all expected to respect whole
 * components, ignore inner dots and leave dot-dot unresolved. Most tests are tables whose failure
 * message names the row.
 */
#include "paths.h"

#include <gtest/gtest.h>

namespace norvel::paths {
namespace {

TEST(PathsSame, ComparesComponentByComponent) {
  // This local struct hides the namespace's Case inside the test, which is why the insensitive
  // mode is exercised in a separate one.
  struct Case {
    const char* a;
    const char* b;
    bool same;
    const char* why;
  };
  const Case cases[] = {
      {"C:\\a\\b", "C:/a/b", true, "both separators"},
      {"C:\\a\\\\b\\", "C:\\a\\b", true, "repeated and trailing separators"},
      {"C:\\a\\.\\b", "C:\\a\\b", true, "inner dot"},
      {"c:\\a", "C:\\a", true, "drive letter in either case"},
      {"C:\\A", "C:\\a", false, "other components exact"},
      {"C:\\a\\..\\b", "C:\\b", false, "dot-dot never resolved"},
      {"./a", "a", false, "a leading dot counts"},
      {"C:a", "C:\\a", false, "bare drive differs from drive root"},
      {"\\a", "/a", true, "root written either way"},
      {"\\a", "a", false, "rooted differs from relative"},
      {"\\\\srv\\share\\x", "//srv/share/x", true, "share"},
      {"\\\\srv\\share\\x", "\\\\SRV\\share\\x", false, "share name exact"},
      {"", "", true, "empty"},
      {"/home/u/", "/home/u", true, "linux trailing separator"},
  };
  for (const auto& c : cases) EXPECT_EQ(same(c.a, c.b), c.same) << c.why;
}

TEST(PathsSame, InsensitiveModeFoldsEveryComponent) {
  EXPECT_TRUE(same("C:\\Users\\User1\\AppData\\Local", "c:/users/user1/appdata/local", Case::insensitive));
  // The bytes are UTF-8 for an accented capital and small e, in swapped positions, so folding has
  // to go beyond ASCII.
  EXPECT_TRUE(same("C:\\\xC3\x89t\xC3\xA9", "C:\\\xC3\xA9T\xC3\x89", Case::insensitive));
  EXPECT_FALSE(same("C:\\Users\\a", "C:\\Users\\b", Case::insensitive));
}

TEST(PathsStartsWith, NeedsWholeLeadingComponents) {
  struct Case {
    const char* path;
    const char* base;
    bool starts;
  };
  // "C:\\ab" has "C:\\a" as a text prefix but not as a component, so it fails. A path starts with
  // itself, and "tmp/x" fails against "/tmp" because the roots differ.
  const Case cases[] = {
      {"C:\\a\\b", "C:\\a", true},   {"C:\\a\\b", "C:\\a\\", true}, {"C:/a/b", "C:\\a", true},
      {"C:\\a", "C:\\a", true},      {"C:\\ab", "C:\\a", false},    {"C:\\a", "C:\\a\\b", false},
      {"D:\\a\\b", "C:\\a", false},  {"c:\\a\\b", "C:\\a", true},   {"/tmp/x/y", "/tmp/x", true},
      {"tmp/x", "/tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_with(c.path, c.base), c.starts) << c.path << " in " << c.base;
  EXPECT_TRUE(starts_with(std::filesystem::path("/a/b"), std::filesystem::path("/a")));
}

TEST(PathsParent, DropsTheLastComponentAndStopsAtRoots) {
  struct Case {
    const char* path;
    // No value means there is nothing above, as for roots, a bare share and empty text. An empty
    // string is the parent of a single relative name, so walking up from "a" gives "" and then
    // stops.
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"/", std::nullopt},
      {"\\\\srv\\share", std::nullopt},
      {"\\\\srv\\share\\", std::nullopt},
      {"\\\\srv\\share\\x", std::string("\\\\srv\\share\\")},
      {"C:\\a", std::string("C:\\")},
      {"C:\\a\\b\\", std::string("C:\\a")},
      {"/home/u/./x", std::string("/home/u")},
      {"a", std::string("")},
      {".", std::string("")},
      {"a/b", std::string("a")},
      {"C:\\a\\..\\b", std::string("C:\\a\\..")},
  };
  for (const auto& c : cases) EXPECT_EQ(parent(c.path), c.parent) << "parent of " << c.path;
}

TEST(PathsParentReference, FindsDotDotComponentsOnly) {
  EXPECT_TRUE(has_parent_reference("C:\\a\\..\\b"));
  EXPECT_TRUE(has_parent_reference("../x"));
  // Dots inside a longer name do not count; the names here are "a..b" and "..c".
  EXPECT_FALSE(has_parent_reference("C:\\a..b\\..c"));
}

TEST(PathsSplit, NamesTheRoot) {
  // Roots come back with forward slashes. For a share, the server and share names belong to the
  // root, which fits parent refusing to go above them.
  EXPECT_EQ(split("C:\\x").root, "C:/");
  EXPECT_EQ(split("c:x").root, "c:");
  EXPECT_EQ(split("\\\\srv\\sh\\x").root, "//srv/sh/");
  EXPECT_EQ(split("/x").root, "/");
  EXPECT_EQ(split("x/./y").names, (std::vector<std::string>{"x", "y"}));
  // A leading dot is kept as a name while an inner one is dropped, hence "./a" and "a" compare as
  // different.
  EXPECT_EQ(split("./x").names, (std::vector<std::string>{".", "x"}));
}

}  // namespace
}  // namespace norvel::paths
