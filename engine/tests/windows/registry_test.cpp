// The live registry under Wine: values of every type in the program's own view and in the 32-bit
// view, enumeration, deletion and view redirection; and the same checks against the fake, so the
// fake that the Linux tests use behaves as Windows does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/registry_fake.h"
#include "registry_contract.h"
#include "wine.h"

namespace norvel {
namespace {

using platform::Registry;
using platform::RegistryHive;
using platform::RegistryView;
namespace contract = registry_contract;

// One row of the parameter table. The hive and view go into each registry call of the fixture,
// live picks the implementation, and name becomes the suffix of the test's name, as in
// Registry/RegistryFace.ValuesAndTreesAreDeleted/LiveUser32, so it must be unique in the table and
// hold only letters, digits and underscores.
struct Face {
  const char* name;
  RegistryHive hive;
  RegistryView view;
  bool live;
};

std::string face_name(const testing::TestParamInfo<Face>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Face. Without it a failure would show the struct as raw bytes.
void PrintTo(const Face& face, std::ostream* out) { *out << face.name; }

// Each test works below HKCU|HKLM\Software\NorvelTest-<pid>-<tick>, deleted afterwards.
class RegistryFace : public testing::TestWithParam<Face> {
 protected:
  // The fake must be settled before a test body runs, since registry() decides by whether fake_ is
  // set. GoogleTest builds a new fixture for each test, so every fake test starts with a
  // FakeRegistry of its own.
  void SetUp() override {
    if (!GetParam().live) fake_ = std::make_unique<platform::FakeRegistry>();
    base_ = "Software\\" + wintest::unique_name();
  }
  // The result of the deletion is dropped because a test may have removed the base key already.
  // What counts is the check after it: the base key must no longer open in the same hive and view.
  void TearDown() override {
    (void)registry().delete_key(GetParam().hive, base_, GetParam().view);
    EXPECT_FALSE(registry().open_key(GetParam().hive, base_, platform::RegistryAccess::read, GetParam().view).ok());
  }
  Registry& registry() { return fake_ ? *fake_ : platform::live_registry(); }

  // Null when the live registry is under test.
  std::unique_ptr<platform::FakeRegistry> fake_;
  std::string base_;
};

TEST_P(RegistryFace, ValuesOfEveryTypeRoundTripByteForByte) {
  contract::values_round_trip(registry(), GetParam().hive, base_, GetParam().view);
}

TEST_P(RegistryFace, RewritingChangesTheTypeAndNamesIgnoreCase) {
  contract::rewrite_and_letter_case(registry(), GetParam().hive, base_, GetParam().view);
}

TEST_P(RegistryFace, KeysAreCreatedAndEnumerated) {
  contract::keys_and_enumeration(registry(), GetParam().hive, base_, GetParam().view);
}

TEST_P(RegistryFace, MissingKeysAndValuesAreNotFound) {
  contract::missing_things(registry(), GetParam().hive, base_, GetParam().view);
}

TEST_P(RegistryFace, ValuesAndTreesAreDeleted) {
  contract::deletion(registry(), GetParam().hive, base_, GetParam().view);
}

// Six faces times five tests gives thirty runs. The live registry is tried with both hives in both
// views, the fake with one view for each hive.
INSTANTIATE_TEST_SUITE_P(
    Registry, RegistryFace,
    testing::Values(Face{"LiveUser", RegistryHive::current_user, RegistryView::standard, true},
                    Face{"LiveUser32", RegistryHive::current_user, RegistryView::bits32, true},
                    Face{"LiveMachine", RegistryHive::local_machine, RegistryView::standard, true},
                    Face{"LiveMachine32", RegistryHive::local_machine, RegistryView::bits32, true},
                    Face{"FakeUser", RegistryHive::current_user, RegistryView::standard, false},
                    Face{"FakeMachine32", RegistryHive::local_machine, RegistryView::bits32, false}),
    face_name);

// HKLM\Software seen through the 32-bit view is WOW6432Node; HKCU is shared.
class RegistryViews : public testing::TestWithParam<bool> {};

TEST_P(RegistryViews, ThirtyTwoBitViewIsRedirectedUnderMachineSoftwareOnly) {
  platform::FakeRegistry fake;
  // Both branches are lvalues, so the reference binds to the chosen object itself and nothing is
  // copied. The fake is constructed in the live run too, but is not used there.
  Registry& registry = GetParam() ? platform::live_registry() : fake;
  const std::string name = wintest::unique_name();
  contract::views(registry, name);
  // A key made under HKLM\Software through one view is not reached through the other, so both
  // views are cleaned. Under HKCU both passes name the same key and the second finds it gone,
  // which is why the results are dropped.
  for (auto view : {RegistryView::bits32, RegistryView::bits64}) {
    (void)registry.delete_key(RegistryHive::local_machine, "Software\\" + name, view);
    (void)registry.delete_key(RegistryHive::current_user, "Software\\" + name, view);
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistryViews, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Live" : "Fake"; });

// The live registry's key order: the fake lists subkeys sorted without regard to letter case, as
// the registry stores them.
TEST(LiveRegistry, SubkeysComeInTheRegistrysSortedOrder) {
  Registry& registry = platform::live_registry();
  const std::string base = "Software\\" + wintest::unique_name();
  // The names are created out of order, delta first although it is expected last, so a listing in
  // order of creation would fail.
  for (const char* name : {"delta", "Alfa", "charlie", "Bravo"}) {
    // The base key is not created by a call of its own; it comes into being as the parent of the
    // first subkey.
    ASSERT_TRUE(registry.create_key(RegistryHive::current_user, base + "\\" + name).ok());
  }
  platform::FakeRegistry fake;
  for (const char* name : {"delta", "Alfa", "charlie", "Bravo"}) {
    ASSERT_TRUE(fake.create_key(RegistryHive::current_user, base + "\\" + name).ok());
  }
  auto live = registry.subkeys(RegistryHive::current_user, base);
  auto faked = fake.subkeys(RegistryHive::current_user, base);
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(faked.ok());
  // The live order is held against a fixed list first and the fake against the live result after
  // it, so a failure shows which of the two departed.
  EXPECT_EQ(live.value(), (std::vector<std::string>{"Alfa", "Bravo", "charlie", "delta"}));
  EXPECT_EQ(faked.value(), live.value());
  // One call removes the base key together with its four subkeys.
  ASSERT_TRUE(registry.delete_key(RegistryHive::current_user, base).ok());
}

// A path starting with a backslash is refused by both faces alike.
TEST(LiveRegistry, LeadingBackslashIsRefusedLikeTheFake) {
  Registry& registry = platform::live_registry();
  platform::FakeRegistry fake;
  const std::string base = "Software\\" + wintest::unique_name();
  // Two shapes are tried: the base key itself behind a backslash, and a subkey x of it behind a
  // backslash.
  for (const std::string& bad : {"\\" + base, "\\" + base + "\\x"}) {
    SCOPED_TRACE(bad);
    auto live = registry.create_key(RegistryHive::current_user, bad);
    auto faked = fake.create_key(RegistryHive::current_user, bad);
    // The fake is measured against the live result, not against a fixed error code. The codes are
    // compared only when both calls failed, as there is no error to read otherwise.
    EXPECT_EQ(live.ok(), faked.ok());
    if (!live.ok() && !faked.ok()) {
      EXPECT_EQ(live.error().code, faked.error().code);
    }
  }
  (void)registry.delete_key(RegistryHive::current_user, base);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

TEST(LiveRegistry, IsTheRegistryInUseUnlessATestPutsAFakeInPlace) {
  // Addresses are compared, so this checks that it is the very same object.
  EXPECT_EQ(&platform::registry(), &platform::live_registry());
  platform::FakeRegistry fake;
  {
    // The inner braces end the guard while the fake still exists, so the last check can see the
    // live registry back in place and the fake is never in use after its destruction.
    platform::ScopedRegistry guard(fake);
    EXPECT_EQ(&platform::registry(), &fake);
  }
  EXPECT_EQ(&platform::registry(), &platform::live_registry());
}

}  // namespace
}  // namespace norvel
