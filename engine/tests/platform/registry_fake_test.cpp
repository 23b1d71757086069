// The in-memory registry that Windows logic is tested with on Linux: the same behaviour checks
// that the Windows tests run against the live registry under Wine, plus refused changes, the
// value encoders and decoders, and the live registry of a system that has none.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_fake.h"
#include "platform/windows/registry_contract.h"

namespace norvel::platform {
namespace {

namespace contract = registry_contract;

// One way into the registry: a hive together with the view it is opened through. The name becomes
// part of the test's name, so it may hold only letters and digits.
struct Face {
  const char* name;
  RegistryHive hive;
  RegistryView view;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Face's namespace; without
// it a failure would print the struct's raw bytes.
void PrintTo(const Face& face, std::ostream* out) { *out << face.name; }

// GoogleTest builds a new fixture for each test, so every one begins with an empty registry and
// none depends on what another wrote.
class FakeRegistryContract : public ::testing::TestWithParam<Face> {
 protected:
  FakeRegistry registry_;
  // The path lies below Software because that is where the machine hive redirects the 32-bit view,
  // so the Machine32 face goes through the redirection.
  const std::string base_ = "Software\\NorvelTest";
};

// The checks take the registry, hive, path and view as arguments and know nothing of the fake,
// which lets the same code run against another Registry.
TEST_P(FakeRegistryContract, ValuesOfEveryTypeRoundTripByteForByte) {
  contract::values_round_trip(registry_, GetParam().hive, base_, GetParam().view);
}

TEST_P(FakeRegistryContract, RewritingChangesTheTypeAndNamesIgnoreCase) {
  contract::rewrite_and_letter_case(registry_, GetParam().hive, base_, GetParam().view);
}

TEST_P(FakeRegistryContract, KeysAreCreatedAndEnumerated) {
  contract::keys_and_enumeration(registry_, GetParam().hive, base_, GetParam().view);
}

TEST_P(FakeRegistryContract, MissingKeysAndValuesAreNotFound) {
  contract::missing_things(registry_, GetParam().hive, base_, GetParam().view);
}

TEST_P(FakeRegistryContract, ValuesAndTreesAreDeleted) {
  // The fake starts empty, so Software, the parent of base_, is made in the same hive and view
  // before the deletion checks start.
  ASSERT_TRUE(registry_.create_key(GetParam().hive, "Software", GetParam().view).ok());
  contract::deletion(registry_, GetParam().hive, base_, GetParam().view);
}

// Five faces times the five tests above give 25 tests. A face added here runs through all of them,
// and its name must differ from the others.
INSTANTIATE_TEST_SUITE_P(Hives, FakeRegistryContract,
                         ::testing::Values(Face{"User", RegistryHive::current_user, RegistryView::standard},
                                         Face{"User32", RegistryHive::current_user, RegistryView::bits32},
                                         Face{"Machine", RegistryHive::local_machine, RegistryView::standard},
                                         Face{"Machine32", RegistryHive::local_machine, RegistryView::bits32},
                                         Face{"Machine64", RegistryHive::local_machine, RegistryView::bits64}),
                         [](const ::testing::TestParamInfo<Face>& info) { return info.param.name; });

TEST(FakeRegistry, ThirtyTwoBitViewIsRedirectedUnderMachineSoftwareOnly) {
  FakeRegistry registry;
  contract::views(registry, "NorvelTest");
}

TEST(FakeRegistry, SubkeysAreListedInTheRegistrysSortedOrder) {
  FakeRegistry registry;
  // The names are created in the order delta, Alfa, charlie, Bravo, so a listing in order of
  // creation would fail. Software and T are not created first: create_key makes the missing
  // parents.
  for (const char* name : {"delta", "Alfa", "charlie", "Bravo"}) {
    ASSERT_TRUE(registry.create_key(RegistryHive::current_user, std::string("Software\\T\\") + name).ok());
  }
  auto names = registry.subkeys(RegistryHive::current_user, "Software\\T");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Alfa", "Bravo", "charlie", "delta"}));
}

TEST(FakeRegistry, ValuesKeepTheOrderAndSpellingOfTheirFirstWrite) {
  FakeRegistry registry;
  const RegistryValue one{registry_type::dword, dword_bytes(1)};
  const RegistryValue two{registry_type::dword, dword_bytes(2)};
  ASSERT_TRUE(registry.write_value(RegistryHive::current_user, "K", "Zeta", one).ok());
  ASSERT_TRUE(registry.write_value(RegistryHive::current_user, "K", "alfa", one).ok());
  // ZETA matches Zeta without regard to case, so this write replaces the data with two but leaves
  // the first spelling and the first place. Values are not sorted as subkeys are, or alfa would
  // come first.
  ASSERT_TRUE(registry.write_value(RegistryHive::current_user, "K", "ZETA", two).ok());
  auto listed = registry.values(RegistryHive::current_user, "K");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), (std::vector<RegistryEntry>{{"Zeta", two}, {"alfa", one}}));
}

TEST(FakeRegistry, RefusedChangesAreDeniedAndChangeNothing) {
  FakeRegistry registry;
  const RegistryValue one{registry_type::dword, dword_bytes(1)};
  // This write has to come before deny_changes, which would refuse it too; it leaves a value whose
  // survival can be checked afterwards.
  ASSERT_TRUE(registry.write_value(RegistryHive::local_machine, "Software\\Policies\\X", "v", one).ok());
  registry.deny_changes(RegistryHive::local_machine, "Software\\Policies");

  struct Case {
    const char* what;
    OsResult<void> result;
  };
  // The calls run while the table is being built, from top to bottom, so all the changes have been
  // tried before the first result is checked.
  Case cases[] = {
      {"write", registry.write_value(RegistryHive::local_machine, "Software\\Policies\\X", "w", one)},
      {"write below, other letter case",
       registry.write_value(RegistryHive::local_machine, "SOFTWARE\\policies\\Y\\Z", "w", one)},
      {"delete value", registry.delete_value(RegistryHive::local_machine, "Software\\Policies\\X", "v")},
      {"create key", registry.create_key(RegistryHive::local_machine, "Software\\Policies\\New")},
      {"delete key", registry.delete_key(RegistryHive::local_machine, "Software\\Policies\\X")},
      {"open for writing",
       registry.open_key(RegistryHive::local_machine, "Software\\Policies\\X", RegistryAccess::write)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.error().kind, ErrorKind::permission_denied);
    // Code 5 is the Windows error for denied access, so the fake's refusal carries the number that
    // Windows itself would give.
    EXPECT_EQ(c.result.error().code, 5);
    EXPECT_EQ(c.result.error().message, "Access is denied. (os error 5)");
  }
  // A refusal must also leave no trace: v still holds its old value, and neither the value w nor
  // the key New has appeared.
  auto read = registry.read_value(RegistryHive::local_machine, "Software\\Policies\\X", "v");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), one);
  EXPECT_FALSE(registry.read_value(RegistryHive::local_machine, "Software\\Policies\\X", "w").ok());
  EXPECT_FALSE(registry.open_key(RegistryHive::local_machine, "Software\\Policies\\New", RegistryAccess::read).ok());
  // Only changes are denied. The key that could not be opened for writing above still opens for
  // reading.
  EXPECT_TRUE(registry.open_key(RegistryHive::local_machine, "Software\\Policies\\X", RegistryAccess::read).ok());
  EXPECT_TRUE(registry.write_value(RegistryHive::local_machine, "Software\\Other", "v", one).ok())
      << "keys beside the refused one still change";
  EXPECT_TRUE(registry.write_value(RegistryHive::current_user, "Software\\Policies\\X", "v", one).ok())
      << "the other hive is not affected";

  // Software itself is not denied, but deleting it would take Software\Policies along. The refusal
  // has to come before anything is removed, so Software\Other, written just above, must still be
  // there.
  auto parent = registry.delete_key(RegistryHive::local_machine, "Software");
  ASSERT_FALSE(parent.ok()) << "a key holding a refused key is not deleted";
  EXPECT_EQ(parent.error().kind, ErrorKind::permission_denied);
  EXPECT_TRUE(registry.read_value(RegistryHive::local_machine, "Software\\Other", "v").ok()) << "nothing was deleted";
  EXPECT_TRUE(registry.read_value(RegistryHive::local_machine, "Software\\Policies\\X", "v").ok());
}

TEST(FakeRegistry, ThirtyTwoBitKeysAreRefusedThroughTheirRedirectedPath) {
  FakeRegistry registry;
  // The denial is given by the path where the key is really kept. A 32-bit write to
  // Software\Vendor lands in Software\WOW6432Node\Vendor and is refused, so the check has to come
  // after the redirection.
  registry.deny_changes(RegistryHive::local_machine, "Software\\WOW6432Node\\Vendor");
  const RegistryValue one{registry_type::dword, dword_bytes(1)};
  EXPECT_EQ(registry.write_value(RegistryHive::local_machine, "Software\\Vendor", "v", one, RegistryView::bits32)
                .error()
                .kind,
            ErrorKind::permission_denied);
  // In the standard view the same path names a different key, which is outside the denied one.
  EXPECT_TRUE(registry.write_value(RegistryHive::local_machine, "Software\\Vendor", "v", one).ok());
}

TEST(FakeRegistry, LeadingBackslashIsRefusedAndEmptyNamesArePassedOver) {
  FakeRegistry registry;
  auto leading = registry.create_key(RegistryHive::current_user, "\\Software");
  ASSERT_FALSE(leading.ok());
  // A path with a leading backslash is malformed, which is told apart from a key that does not
  // exist.
  EXPECT_EQ(leading.error().kind, ErrorKind::other);
  EXPECT_FALSE(
      registry.write_value(RegistryHive::current_user, "\\Software", "v", {registry_type::dword, dword_bytes(1)}).ok());
  // An empty path names the root of the hive, so an empty list here means that neither refused
  // call left a key behind.
  auto root = registry.subkeys(RegistryHive::current_user, "");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root.value().empty()) << "nothing was created";

  // In the path itself these are two backslashes in a row; the empty name between them is skipped,
  // as is the one after a final backslash. The keys are therefore plain Doble and Final, with no
  // unnamed key between.
  ASSERT_TRUE(registry.create_key(RegistryHive::current_user, "Software\\\\Doble").ok());
  ASSERT_TRUE(registry.create_key(RegistryHive::current_user, "Software\\Final\\").ok());
  auto names = registry.subkeys(RegistryHive::current_user, "Software");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Doble", "Final"}));
}

TEST(FakeRegistry, LetterCaseIsIgnoredBeyondAscii) {
  FakeRegistry registry;
  const RegistryValue one{registry_type::dword, dword_bytes(1)};
  struct Case {
    const char* written;
    const char* read;
  };
  // The pairs need real case mapping: Ÿ is U+0178 and ÿ is U+00FF, so no fixed distance between
  // the cases would do. In ΕΛΛΆς the last letter stays ς, since that letter is not matched with Σ.
  const Case cases[] = {
      {"Año", "AÑO"},     {"Ÿ", "ÿ"},           {"Łódź", "ŁÓDŹ"}, {"Σοφία", "ΣΟΦΊΑ"},
      {"Ελλάς", "ΕΛΛΆς"}, {"Москва", "МОСКВА"}, {"Ёж", "ёЖ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Each text serves as key name and as value name, so both lookups have to ignore case.
    ASSERT_TRUE(registry.write_value(RegistryHive::current_user, std::string("K\\") + c.written, c.written, one).ok());
    EXPECT_TRUE(registry.read_value(RegistryHive::current_user, std::string("K\\") + c.read, c.read).ok());
  }
  // Año was written above, so this would succeed if ñ were reduced to n.
  EXPECT_FALSE(registry.read_value(RegistryHive::current_user, "K\\Ano", "Ano").ok()) << "letters are not stripped";
  EXPECT_FALSE(registry.read_value(RegistryHive::current_user, "K\\Ελλάσ", "Ελλάσ").ok())
      << "final and medial sigma are different letters";
}

TEST(FakeRegistry, ConcurrentWritersAllLand) {
  FakeRegistry registry;
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&registry, t] {
      for (int i = 0; i < 50; ++i) {
        // The thread number makes each name unique, as in 3-17, so no write replaces another. The
        // keys are shared instead: i % 5 sends all eight threads to the same five keys.
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        (void)registry.write_value(RegistryHive::current_user, "Software\\Hilos\\" + std::to_string(i % 5), name,
                                   {registry_type::dword, dword_bytes(static_cast<std::uint32_t>(i))});
      }
    });
  }
  // All threads must end before the values are counted, and before the registry they hold by
  // reference is destroyed.
  for (auto& w : writers) w.join();
  std::size_t total = 0;
  for (int k = 0; k < 5; ++k) {
    auto listed = registry.values(RegistryHive::current_user, "Software\\Hilos\\" + std::to_string(k));
    ASSERT_TRUE(listed.ok());
    total += listed.value().size();
  }
  // Each of the five keys should hold 80 values, 10 from each thread. A lost write shows as a
  // smaller total, which is why the writers need not check their results.
  EXPECT_EQ(total, 8u * 50u);
}

TEST(ScopedRegistry, PutsAFakeInPlaceAndNests) {
  // What was in place before: the live registry, or on Windows the suite's empty fake.
  Registry* before = &registry();
  EXPECT_EQ(before == &live_registry(), !kWindowsPaths);
  FakeRegistry outer;
  {
    // The destructor puts back what was in place before, so the blocks decide when each fake
    // leaves. Each fake is declared outside the block of its ScopedRegistry and so outlives its
    // time in place.
    ScopedRegistry use_outer(outer);
    EXPECT_EQ(&registry(), &outer);
    ASSERT_TRUE(registry().write_value(RegistryHive::current_user, "K", "v", {registry_type::dword, dword_bytes(9)}).ok());
    FakeRegistry inner;
    {
      ScopedRegistry use_inner(inner);
      EXPECT_EQ(&registry(), &inner);
      EXPECT_FALSE(registry().read_value(RegistryHive::current_user, "K", "v").ok()) << "fakes are separate";
    }
    EXPECT_EQ(&registry(), &outer);
  }
  EXPECT_EQ(&registry(), before);
  // Taking a fake out of use does not clear it; what was written through registry() can still be
  // read from the object itself.
  EXPECT_TRUE(outer.read_value(RegistryHive::current_user, "K", "v").ok());
}

// On Windows the body is compiled out and the test passes without touching the live registry.
TEST(LiveRegistryOffWindows, HasNoKeysAndRefusesChanges) {
#ifndef _WIN32
  Registry& registry = live_registry();
  auto read = registry.read_value(RegistryHive::current_user, "Software", "x");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, ErrorKind::not_found);
  // Even the root of a hive, which the fake lists as empty, is reported as not found here.
  EXPECT_EQ(registry.subkeys(RegistryHive::local_machine, "").error().kind, ErrorKind::not_found);
  auto written = registry.write_value(RegistryHive::current_user, "Software\\X", "x",
                                      {registry_type::dword, dword_bytes(1)});
  ASSERT_FALSE(written.ok());
  // A change fails with another kind than a read does, so a registry that cannot be changed is not
  // mistaken for a missing key.
  EXPECT_EQ(written.error().kind, ErrorKind::other);
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_FALSE(registry.create_key(RegistryHive::current_user, "Software\\X").ok());
#endif
}

// --- Encoders and decoders ---

using Bytes = std::vector<std::uint8_t>;

TEST(RegistryEncoding, TextsAreUtf16LittleEndianWithOneNul) {
  struct Case {
    const char* what;
    Bytes bytes;
    Bytes expected;
  };
  // Each unit is stored low byte first, so ✓, U+2713, becomes 13 27. For 😀, U+1F600, 0x10000 is
  // subtracted, leaving 0xF600: its upper ten bits give D83D and its lower ten DE00. An empty list
  // and an empty text give the same two bytes, so only the value's type tells them apart.
  const Case cases[] = {
      {"ASCII", string_bytes("ab"), {'a', 0, 'b', 0, 0, 0}},
      {"empty", string_bytes(""), {0, 0}},
      {"two-byte UTF-8", string_bytes("ñ"), {0xF1, 0x00, 0, 0}},
      {"three-byte UTF-8", string_bytes("✓"), {0x13, 0x27, 0, 0}},
      {"outside the BMP: a surrogate pair", string_bytes("😀"), {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
      {"invalid UTF-8 becomes U+FFFD", string_bytes("a\xFF"), {'a', 0, 0xFD, 0xFF, 0, 0}},
      {"multi: each text and a final NUL", multi_string_bytes({"a", "bc"}), {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
      {"multi: empty list is one NUL", multi_string_bytes({}), {0, 0}},
      {"dword little-endian", dword_bytes(0x01020304), {4, 3, 2, 1}},
      {"qword little-endian", qword_bytes(0x0102030405060708ULL), {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bytes, c.expected);
  }
}

TEST(RegistryEncoding, TextsDecodeWithoutTrailingNuls) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  // Five bytes hold two whole units, so the fifth is dropped. An unpaired surrogate becomes U+FFFD
  // without swallowing the unit after it, so the "a" survives. The length 3 is needed because a
  // plain literal would end at its inner NUL, and the split literal keeps "a" from being read as
  // part of the hex escape.
  const Case cases[] = {
      {"one NUL", {'a', 0, 'b', 0, 0, 0}, "ab"},
      {"several NULs at the end", {'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}, "ab"},
      {"no NUL", {'a', 0, 'b', 0}, "ab"},
      {"a last odd byte is dropped", {'a', 0, 'b', 0, 'c'}, "ab"},
      {"an inner NUL is kept", {'a', 0, 0, 0, 'b', 0}, std::string("a\0b", 3)},
      {"empty", {}, ""},
      {"only NULs", {0, 0, 0, 0}, ""},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "😀"},
      {"unpaired high surrogate", {0x3D, 0xD8, 'a', 0}, "\xEF\xBF\xBD" "a"},
      {"unpaired low surrogate", {0x00, 0xDE}, "\xEF\xBF\xBD"},
      {"round trip of non-ASCII", string_bytes("Configuración ✓"), "Configuración ✓"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_string(c.bytes), c.expected);
  }
}

TEST(RegistryEncoding, MultiTextsSplitAtNulsAndDropEmptyEntries) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> expected;
  };
  // An empty entry does not end the list: a, NUL, NUL, b still gives both texts, and a last text
  // without its NUL counts too. The price is that empty texts do not survive a round trip: {"a",
  // "", "b"} comes back as {"a", "b"}.
  const Case cases[] = {
      {"two texts", multi_string_bytes({"uno", "dos"}), {"uno", "dos"}},
      {"empty entry in the middle", {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}, {"a", "b"}},
      {"no final NULs", {'a', 0, 0, 0, 'b', 0}, {"a", "b"}},
      {"empty list", multi_string_bytes({}), {}},
      {"nothing at all", {}, {}},
      {"leading NUL", {0, 0, 'a', 0, 0, 0}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_multi_string(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace norvel::platform
