// The glob matcher: name tests and walks over a temporary tree.
#include "glob.h"

#include <gtest/gtest.h>

#include "cleanup/cleanup_fixture.h"
#include "env.h"
#include "portable.h"

namespace norvel {
namespace {

using cleanup_testing::TempHome;

// Compiles each pattern and matches it against one whole name, so "thumbcache_*.db" refuses
// "thumbcache_256.db-wal". Letter case counts, a leading period is nothing special, and "*" may
// stand for no characters at all.
TEST(GlobPattern, MatchesNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // In a set, a "]" directly after the opening "[" or "[!" is a member and not the end. That lets
  // a literal bracket be written: "a[[]1[]]" reads as "a", a set holding "[", "1", a set holding
  // "]", and so matches "a[1]".
  const Case cases[] = {
      {"*", ".hidden", true},
      {"*", "", true},
      {"*.log", "a.log", true},
      {"*.log", "a.LOG", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "añc", true},  // one character, two bytes
      {"[abc]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"a[[]1[]]", "a[1]", true},
      {"com.apple.*", "com.apple.Safari", true},
      {"com.apple.*", "Com.Apple.Safari", false},
      {"thumbcache_*.db", "thumbcache_256.db", true},
      {"thumbcache_*.db", "thumbcache_256.db-wal", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"Norvel", "norvel", false},
      {"**", "anything", true},
  };
  for (const Case& c : cases) {
    auto pattern = glob::Pattern::compile(c.pattern);
    // Stops the test on failure, since the next line dereferences the pattern.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
  // Two kinds of refusal: a set that is never closed ("[]" is one, as its "]" is taken as a
  // member), and a "**" that shares its path component with other characters.
  for (const char* rejected : {"[abc", "a[", "[!", "[]", "a**", "**b", "***", "a/**b"}) {
    EXPECT_FALSE(glob::Pattern::compile(rejected)) << rejected;
  }
  EXPECT_TRUE(glob::Pattern::compile("a/**/b"));
  EXPECT_FALSE(glob::Pattern::compile("abc")->has_wildcards());
  // A set counts as a wildcard even when it holds one character and can match one name only.
  EXPECT_TRUE(glob::Pattern::compile("a[b]c")->has_wildcards());
}

// Strips the temporary root and writes forward slashes, so the expected lists read the same on
// Windows. The order is left as found, which makes each comparison check the order of the walk
// too.
std::vector<std::string> relative(const TempHome& home, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.lexically_relative(home.root()).generic_string());
  return out;
}

TEST(GlobWalk, FindsMatchesInNameOrder) {
  TempHome home;
  home.file("Chrome/User Data/Profile 2/Cache/f", 1);
  home.file("Chrome/User Data/Default/Cache/f", 1);
  home.file("Chrome/User Data/.hidden/Cache/f", 1);
  home.file("Chrome/User Data/Default/Code Cache/f", 1);
  home.file("Chrome/User Data/Local State", 1);  // a file: not walked into
  home.file("Chrome/User Data/System Profile/Other/f", 1);
  auto found = glob::walk(home.text("Chrome/User Data/*/Cache"));
  ASSERT_TRUE(found);
  // Sorted by name and not by creation: "." comes before "D", and "D" before "P". "Code Cache" is
  // left out because a component has to match the whole name.
  EXPECT_EQ(relative(home, *found), (std::vector<std::string>{"Chrome/User Data/.hidden/Cache",
                                                              "Chrome/User Data/Default/Cache",
                                                              "Chrome/User Data/Profile 2/Cache"}));
  // A literal path is kept as written when it exists.
  EXPECT_EQ(relative(home, *glob::walk(home.text("Chrome//User Data/Default/./Cache"))),
            std::vector<std::string>{"Chrome/User Data/Default/Cache"});
  // A path that does not exist gives an empty list, not a failed result.
  EXPECT_TRUE(glob::walk(home.text("Chrome/missing"))->empty());
  EXPECT_TRUE(glob::walk(home.text("Chrome/*/Local State/*"))->empty());
  // The last component takes files as well as folders, so "Local State" is listed here.
  EXPECT_EQ(relative(home, *glob::walk(home.text("Chrome/User Data/*"))),
            (std::vector<std::string>{"Chrome/User Data/.hidden", "Chrome/User Data/Default",
                                      "Chrome/User Data/Local State", "Chrome/User Data/Profile 2",
                                      "Chrome/User Data/System Profile"}));
  // A malformed component fails the whole walk, which a caller can tell apart from finding
  // nothing.
  EXPECT_FALSE(glob::walk(home.text("Chrome/[abc")));
  EXPECT_TRUE(glob::walk("")->empty());
}

TEST(GlobWalk, EscapedVariableValuesMatchOnlyThemselves) {
  TempHome home;
  // A "*" cannot be part of a Windows name: there the brackets alone show the escape.
  const std::string odd = platform::kWindowsPaths ? "Data[1]" : "Data[1]*";
  // Unescaped, "Data[1]*" would read as "Data", a set holding "1", then anything: it would find
  // "Data1a" and miss the folder of that very name.
  const std::string decoy = platform::kWindowsPaths ? "Data1" : "Data1a";
  home.file(odd + "/x.log", 1);
  home.file(decoy + "/x.log", 1);
  Env env = cleanup_testing::linux_env(home.root(), {{"DATA", home.text(odd)}});
  // Only the variable's value is escaped; the "*" written in the pattern itself still works as a
  // wildcard.
  auto pattern = env.expand("$DATA/*.log", true);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(relative(home, *glob::walk(*pattern)), std::vector<std::string>{odd + "/x.log"});
}

TEST(GlobWalk, AFolderThatCannotBeReadIsPassedOver) {
  TempHome home;
  home.file("a/Cache/x", 1);
  home.file("b/Cache/x", 1);
  home.file("c/Cache/x", 1);
  platform::FakeOs fake;
  fake.listing_errors[home.text("b/Cache")] = platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  fake.listing_errors[home.text("c")] = platform::fake_error(platform::ErrorKind::permission_denied, "Permission denied", 13);
  platform::ScopedOs use(fake);
  // b/Cache cannot be listed; c is never listed, its literal "Cache" is looked up directly.
  EXPECT_EQ(relative(home, *glob::walk(home.text("*/Cache/*"))), (std::vector<std::string>{"a/Cache/x", "c/Cache/x"}));
  // Finding b/Cache does not need its contents, so the error set on listing it has no effect here.
  EXPECT_EQ(relative(home, *glob::walk(home.text("*/Cache"))),
            (std::vector<std::string>{"a/Cache", "b/Cache", "c/Cache"}));
  // Here c itself has to be listed, and the error leaves an empty result instead of a failed one.
  EXPECT_TRUE(glob::walk(home.text("c/*"))->empty());
}

TEST(GlobWalk, EntersLinkedFoldersAndRecursesWithDoubleStar) {
  NORVEL_NEEDS_SYMLINKS();
  TempHome home;
  home.file("real/GPUCache/a", 1);
  home.link("profiles/Default", home / "real");
  home.file("tree/a/b/c.db", 1);
  home.file("tree/c.db", 1);
  home.file("tree/a/x.txt", 1);
  // The result keeps the path through the link, not the target's path under "real".
  EXPECT_EQ(relative(home, *glob::walk(home.text("profiles/*/GPUCache"))),
            std::vector<std::string>{"profiles/Default/GPUCache"});
  // "**" also stands for no folder at all, which finds tree/c.db, and that match comes before the
  // deeper one.
  EXPECT_EQ(relative(home, *glob::walk(home.text("tree/**/*.db"))),
            (std::vector<std::string>{"tree/c.db", "tree/a/b/c.db"}));
}

}  // namespace
}  // namespace norvel
