// The live registry under Wine: values of every type in the program's own view and in the 32-bit
// view, enumeration, deletion and view redirection; and the same checks against the fake, so the
// fake that the Linux tests use behaves as Windows does.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Face {
  const char* name;
  RegistryHive hive;
  RegistryView view;
  bool live;
};

std::string face_name(const testing::TestParamInfo<Face>& info) { return info.param.name; }
void PrintTo(const Face& face, std::ostream* out) { *out << face.name; }

// Each test works below HKCU|HKLM\Software\NorvelTest-<pid>-<tick>, deleted afterwards.
class RegistryFace : public testing::TestWithParam<Face> {
 protected:
  void SetUp() override {
    if (!GetParam().live) fake_ = std::make_unique<platform::FakeRegistry>();
    base_ = "Software\\" + wintest::unique_name();
  }
  void TearDown() override {
    (void)registry().delete_key(GetParam().hive, base_, GetParam().view);
    EXPECT_FALSE(registry().open_key(GetParam().hive, base_, platform::RegistryAccess::read, GetParam().view).ok());
  }
  Registry& registry() { return fake_ ? *fake_ : platform::live_registry(); }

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
  Registry& registry = GetParam() ? platform::live_registry() : fake;
  const std::string name = wintest::unique_name();
  contract::views(registry, name);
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
  for (const char* name : {"delta", "Alfa", "charlie", "Bravo"}) {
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
  EXPECT_EQ(live.value(), (std::vector<std::string>{"Alfa", "Bravo", "charlie", "delta"}));
  EXPECT_EQ(faked.value(), live.value());
  ASSERT_TRUE(registry.delete_key(RegistryHive::current_user, base).ok());
}

// Odd paths: a leading backslash is refused, doubled and trailing ones are passed over; the
// fake does as the registry does.
TEST(LiveRegistry, OddPathsAreHandledLikeTheFake) {
  Registry& registry = platform::live_registry();
  platform::FakeRegistry fake;
  const std::string base = "Software\\" + wintest::unique_name();
  struct Case {
    std::string written;
    std::string clean;
  };
  const Case cases[] = {
      {"\\" + base + "\\Inicio", base + "\\Inicio"},
      {base + "\\\\Doble", base + "\\Doble"},
      {base + "\\Final\\", base + "\\Final"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto live = registry.create_key(RegistryHive::current_user, c.written);
    auto faked = fake.create_key(RegistryHive::current_user, c.written);
    ASSERT_EQ(live.ok(), faked.ok());
    if (!live.ok()) {
      EXPECT_EQ(live.error().code, faked.error().code);
      continue;
    }
    EXPECT_TRUE(registry.open_key(RegistryHive::current_user, c.clean, platform::RegistryAccess::read).ok());
    EXPECT_TRUE(fake.open_key(RegistryHive::current_user, c.clean, platform::RegistryAccess::read).ok());
  }
  auto live = registry.subkeys(RegistryHive::current_user, base);
  auto faked = fake.subkeys(RegistryHive::current_user, base);
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(faked.ok());
  EXPECT_EQ(live.value(), faked.value());
  (void)registry.delete_key(RegistryHive::current_user, base);
}

// Names match without regard to letter case beyond ASCII, in the registry as in the fake.
TEST(LiveRegistry, LetterCaseBeyondAsciiMatchesTheFake) {
  Registry& registry = platform::live_registry();
  platform::FakeRegistry fake;
  const std::string base = "Software\\" + wintest::unique_name();
  const platform::RegistryValue one{platform::registry_type::dword, platform::dword_bytes(1)};
  struct Case {
    const char* written;
    const char* read;
  };
  const Case cases[] = {
      {"Año", "AÑO"},     {"Ÿ", "ÿ"},    {"Łódź", "ŁÓDŹ"}, {"Σοφία", "ΣΟΦΊΑ"}, {"Ελλάς", "ΕΛΛΆς"},
      {"ς", "σ"},         {"Москва", "МОСКВА"}, {"Ёж", "ёЖ"},     {"Ano", "Año"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string key = base + "\\" + c.written;
    ASSERT_TRUE(registry.write_value(RegistryHive::current_user, key, c.written, one).ok());
    ASSERT_TRUE(fake.write_value(RegistryHive::current_user, key, c.written, one).ok());
    const std::string other = base + "\\" + c.read;
    const bool live = registry.read_value(RegistryHive::current_user, other, c.read).ok();
    EXPECT_EQ(fake.read_value(RegistryHive::current_user, other, c.read).ok(), live);
    (void)registry.delete_key(RegistryHive::current_user, key);
    (void)fake.delete_key(RegistryHive::current_user, key);
  }
  (void)registry.delete_key(RegistryHive::current_user, base);
}

// Subkeys come sorted without regard to letter case, and the fake's order is the same. (Windows
// orders by the upper-case forms, Wine by the lower-case ones; the two differ only for the
// characters between 'Z' and 'a', such as '_', which these names leave out. Callers that need an
// order sort the names themselves.)
TEST(LiveRegistry, SubkeyOrderMatchesTheFake) {
  Registry& registry = platform::live_registry();
  platform::FakeRegistry fake;
  const std::string base = "Software\\" + wintest::unique_name();
  const std::vector<std::string> names = {"aab", "a-b", "aZb", "Ñu", "nz", "Zeta", "éxito", "Ωmega", "1x", "~", "a b"};
  for (const auto& name : names) {
    ASSERT_TRUE(registry.create_key(RegistryHive::current_user, base + "\\" + name).ok());
    ASSERT_TRUE(fake.create_key(RegistryHive::current_user, base + "\\" + name).ok());
  }
  auto live = registry.subkeys(RegistryHive::current_user, base);
  auto faked = fake.subkeys(RegistryHive::current_user, base);
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(faked.ok());
  EXPECT_EQ(faked.value(), live.value());
  (void)registry.delete_key(RegistryHive::current_user, base);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

TEST(LiveRegistry, IsTheRegistryInUseUnlessATestPutsAFakeInPlace) {
  EXPECT_EQ(&platform::registry(), &platform::live_registry());
  platform::FakeRegistry fake;
  {
    platform::ScopedRegistry guard(fake);
    EXPECT_EQ(&platform::registry(), &fake);
  }
  EXPECT_EQ(&platform::registry(), &platform::live_registry());
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// Keys the system itself keeps, as the program reads them: the Windows version texts and the
// start types of services.
TEST(LiveRegistry, ReadsTheSystemsOwnKeys) {
  Registry& registry = platform::live_registry();
  const std::string version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  auto product = registry.read_value(RegistryHive::local_machine, version, "ProductName");
  ASSERT_TRUE(product.ok()) << product.error().message;
  EXPECT_EQ(product.value().type, platform::registry_type::string);
  EXPECT_NE(platform::decode_string(product.value().bytes).find("Windows"), std::string::npos);

  const std::string services = "SYSTEM\\CurrentControlSet\\Services";
  auto names = registry.subkeys(RegistryHive::local_machine, services);
  ASSERT_TRUE(names.ok()) << names.error().message;
  ASSERT_FALSE(names.value().empty());
  int with_start = 0;
  for (const auto& name : names.value()) {
    auto start = registry.read_value(RegistryHive::local_machine, services + "\\" + name, "Start");
    if (!start.ok()) continue;
    EXPECT_EQ(start.value().type, platform::registry_type::dword) << name;
    EXPECT_EQ(start.value().bytes.size(), 4u) << name;
    ++with_start;
  }
  EXPECT_GT(with_start, 0) << "services keep their start type in the registry";
  auto roots = registry.subkeys(RegistryHive::current_user, "");
  ASSERT_TRUE(roots.ok()) << "the empty path is the hive's root";
  EXPECT_NE(std::find(roots.value().begin(), roots.value().end(), "Software"), roots.value().end());
  auto user = registry.values(RegistryHive::current_user, "Environment");
  EXPECT_TRUE(user.ok() || user.error().kind == platform::ErrorKind::not_found);
}

}  // namespace
}  // namespace norvel
