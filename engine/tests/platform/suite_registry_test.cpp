// The engine's and the command layer's suites never change a live registry: a test that wants a
// registry puts its own fake in place. On Linux the live registry has no keys and takes no writes;
// on Windows (these suites run there under Wine) it is the user's own, which no test may read or
// change, so there the suite keeps an empty fake under every test.
#include <gtest/gtest.h>

#include <memory>

#include "platform/registry.h"
#include "platform/registry_fake.h"

namespace norvel::platform {
namespace {

#ifdef _WIN32
class EmptyRegistry : public ::testing::Environment {
 public:
  void SetUp() override { use_ = std::make_unique<ScopedRegistry>(fake_); }
  void TearDown() override { use_.reset(); }

 private:
  FakeRegistry fake_;
  std::unique_ptr<ScopedRegistry> use_;
};

[[maybe_unused]] ::testing::Environment* const kEmptyRegistry = ::testing::AddGlobalTestEnvironment(new EmptyRegistry);

TEST(SuiteRegistry, IsAnEmptyFakeUnlessATestPutsItsOwn) {
  EXPECT_NE(&registry(), &live_registry());
  EXPECT_FALSE(registry().open_key(RegistryHive::current_user, "Software", RegistryAccess::read));
  FakeRegistry own;
  {
    ScopedRegistry use(own);
    EXPECT_EQ(&registry(), &own);
  }
  EXPECT_NE(&registry(), &live_registry());
}
#else
TEST(SuiteRegistry, TheLiveOneHasNoKeysAndTakesNoWrites) {
  EXPECT_EQ(&registry(), &live_registry());
  EXPECT_FALSE(registry().open_key(RegistryHive::current_user, "Software", RegistryAccess::read));
  EXPECT_FALSE(registry().create_key(RegistryHive::current_user, "Software\\Norvel"));
}
#endif

}  // namespace
}  // namespace norvel::platform
