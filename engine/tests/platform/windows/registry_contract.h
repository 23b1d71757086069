// The behaviour every registry face must show, written once: the Linux tests run it against the
// fake, the Windows tests against the live registry under Wine and against the fake there too, so
// the fake is held to what Windows does. Each check works below `base`, a key it may fill and that
// the caller deletes afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace norvel::platform {

// Readable failure output: "type 1: 61 00 62 00".
inline void PrintTo(const RegistryValue& value, std::ostream* out) {
  // Indexed by a nibble: for the byte 0x61, b >> 4 gives 6 and b & 15 gives 1, so it prints as
  // "61". The elements must be unsigned 8-bit values, or the shifted index could leave the table.
  static const char* digits = "0123456789abcdef";
  *out << "type " << value.type << ":";
  // The space goes before the pair, so a value with no bytes prints just its type and the colon.
  for (auto b : value.bytes) *out << ' ' << digits[b >> 4] << digits[b & 15];
}
// GoogleTest finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the types they print. This one serves the comparison of entry lists in
// values_round_trip.
inline void PrintTo(const RegistryEntry& entry, std::ostream* out) {
  *out << '"' << entry.name << "\" ";
  // Delegates to the overload above, so an entry shows its bytes in the same form as a lone value.
  PrintTo(entry.value, out);
}

}  // namespace norvel::platform

namespace norvel::registry_contract {

using platform::OsResult;
using platform::Registry;
using platform::RegistryEntry;
using platform::RegistryHive;
using platform::RegistryValue;
using platform::RegistryView;
namespace type = platform::registry_type;

// One row of the table below: `what` labels a failure in the test output, `name` is the value name
// in the registry, and `value` holds the type and raw bytes to store.
struct ValueCase {
  const char* what;
  std::string name;
  RegistryValue value;
};

// A value of every type the program reads and writes, and the odd shapes that other programs leave.
inline std::vector<ValueCase> value_cases() {
  using platform::dword_bytes;
  using platform::multi_string_bytes;
  using platform::qword_bytes;
  using platform::string_bytes;
  // The rows are all written into one key, so their names must differ by more than letter case; a
  // clash would overwrite a row and break the final list comparison. Shapes a helper would not
  // produce are spelled as UTF-16LE bytes. "Hueco", for example, is 'a' NUL, NUL, 'b' NUL, NUL:
  // the entries "a", "" and "b", then the list terminator. The rows whose size does not fit their
  // type check that bytes are stored as given, without padding or trimming.
  return {
      {"REG_SZ", "Texto", {type::string, string_bytes("C:\\Archivos de programa\\Norvel")}},
      {"REG_SZ non-ASCII", "Unicode", {type::string, string_bytes("Ñandú ✓ 😀")}},
      {"REG_SZ empty", "Vacio", {type::string, string_bytes("")}},
      {"REG_SZ several trailing NULs", "Ceros", {type::string, {'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}}},
      {"REG_SZ without NUL", "SinCero", {type::string, {'a', 0, 'b', 0}}},
      {"REG_EXPAND_SZ kept unexpanded", "Expandible", {type::expand_string, string_bytes("%SystemRoot%\\System32")}},
      {"REG_MULTI_SZ", "Lista", {type::multi_string, multi_string_bytes({"uno", "dos", "tres"})}},
      {"REG_MULTI_SZ empty list", "ListaVacia", {type::multi_string, multi_string_bytes({})}},
      {"REG_MULTI_SZ inner empty entry", "Hueco", {type::multi_string, {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
      {"REG_DWORD", "Numero", {type::dword, dword_bytes(0xDEADBEEF)}},
      {"REG_DWORD zero", "Cero", {type::dword, dword_bytes(0)}},
      {"REG_DWORD of 8 bytes", "Largo", {type::dword, qword_bytes(0x1122334455667788ULL)}},
      {"REG_DWORD of 2 bytes", "Corto", {type::dword, {0x34, 0x12}}},
      {"REG_QWORD", "Grande", {type::qword, qword_bytes(0xFEDCBA9876543210ULL)}},
      {"REG_BINARY", "Binario", {type::binary, {0x00, 0xFF, 0x10, 0x80, 0x00}}},
      {"REG_BINARY empty", "BinarioVacio", {type::binary, {}}},
      {"REG_NONE", "Nada", {type::none, {1, 2, 3}}},
      {"REG_DWORD_BIG_ENDIAN", "BigEndian", {type::dword_big_endian, {0, 0, 0, 2}}},
      {"default value", "", {type::string, string_bytes("predeterminado")}},
  };
}

// Takes a copy, so the caller's list keeps its order. The order is by byte, which puts capitals
// before small letters: "Alfa" comes before "beta", and "beta" would come after "Zeta".
inline std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Sorting by name alone is enough, because names within one key are unique; two entries with equal
// names would have no fixed order.
inline std::vector<RegistryEntry> sorted(std::vector<RegistryEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

// For "No such key (os error 2)" the suffix is found at 11 and the message passes. A message that
// is nothing but the suffix fails on at > 0, because some readable text must come first. back() is
// reached only once the suffix was found, so the string is not empty there. What stands between
// the marker and the closing bracket is not examined.
inline bool ends_with_os_error(const std::string& message) {
  const auto at = message.rfind(" (os error ");
  return at != std::string::npos && at > 0 && message.back() == ')';
}

// Every value reads back with its type and exact bytes, and enumeration lists them all.
inline void values_round_trip(Registry& registry, RegistryHive hive, const std::string& base, RegistryView view) {
  // This check uses its own key below base, so the round-trip listing is not mixed with what the
  // other checks leave there. The key is not created first; the first write does that.
  const std::string key = base + "\\Valores";
  std::vector<RegistryEntry> expected;
  // Everything is written before anything is read, so a write that disturbs an earlier value shows
  // up in the second loop.
  for (const auto& c : value_cases()) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT returns from the enclosing function, which must therefore return void. It
    // ends this check but does not stop the caller.
    ASSERT_TRUE(registry.write_value(hive, key, c.name, c.value, view).ok());
    expected.push_back({c.name, c.value});
  }
  for (const auto& c : value_cases()) {
    SCOPED_TRACE(c.what);
    auto read = registry.read_value(hive, key, c.name, view);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value().type, c.value.type);
    EXPECT_EQ(read.value().bytes, c.value.bytes);
  }
  auto listed = registry.values(hive, key, view);
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  // Enumeration order is not part of the contract, so both sides are sorted. Comparing whole lists
  // also catches a missing, extra or duplicated value.
  EXPECT_EQ(sorted(listed.value()), sorted(expected));
}

// A value written again takes the new type, whatever the old one; names ignore letter case.
inline void rewrite_and_letter_case(Registry& registry, RegistryHive hive, const std::string& base,
                                    RegistryView view) {
  const std::string key = base + "\\Cambio";
  ASSERT_TRUE(registry.write_value(hive, key, "Valor", {type::dword, platform::dword_bytes(7)}, view).ok());
  const RegistryValue text{type::string, platform::string_bytes("siete")};
  // The second write changes both the type and the spelling of the name, so it has to find "Valor"
  // as the same value and replace it.
  ASSERT_TRUE(registry.write_value(hive, key, "VALOR", text, view).ok());
  // The key path and the value name are both spelled differently from the writes, which tests the
  // two lookups together.
  auto read = registry.read_value(hive, base + "\\CAMBIO", "valor", view);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value(), text);
  auto listed = registry.values(hive, key, view);
  ASSERT_TRUE(listed.ok());
  // One entry proves that "VALOR" replaced "Valor" instead of standing beside it. Which spelling
  // survives is deliberately left unchecked here.
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].value, text);
  EXPECT_TRUE(registry.open_key(hive, base + "\\cambio", platform::RegistryAccess::read, view).ok());

  ASSERT_TRUE(registry.write_value(hive, base + "\\Configuración Ñandú", "Año", text, view).ok());
  // Folds in both directions: the stored "Ñ" is looked up as "ñ" and the stored "ó" as "Ó". An
  // implementation that folds just A to Z finds neither the key nor the value.
  auto unicode = registry.read_value(hive, base + "\\CONFIGURACIÓN ñANDÚ", "AÑO", view);
  ASSERT_TRUE(unicode.ok()) << "letter case is ignored beyond ASCII too";
  EXPECT_EQ(unicode.value(), text);
}

// Keys are created with their parents, listed by name (non-ASCII kept), and opened for reading
// and writing.
inline void keys_and_enumeration(Registry& registry, RegistryHive hive, const std::string& base, RegistryView view) {
  const std::string tree = base + "\\Arbol";
  ASSERT_TRUE(registry.create_key(hive, tree + "\\beta", view).ok());
  ASSERT_TRUE(registry.create_key(hive, tree + "\\Alfa", view).ok());
  // One call has to make three levels, none of which exists yet.
  ASSERT_TRUE(registry.create_key(hive, tree + "\\Configuración ✓\\Profundo\\Más", view).ok());
  ASSERT_TRUE(registry.create_key(hive, tree + "\\beta", view).ok()) << "creating an existing key succeeds";
  ASSERT_TRUE(registry.write_value(hive, tree + "\\gamma", "x", {type::dword, platform::dword_bytes(1)}, view).ok())
      << "writing a value creates its key";

  auto names = registry.subkeys(hive, tree, view);
  ASSERT_TRUE(names.ok()) << names.error().message;
  // Listing returns direct children, so "Profundo" and "Más" must not appear. The expected names
  // go through sorted() too, which spares the author from knowing the byte order.
  EXPECT_EQ(sorted(names.value()), sorted(std::vector<std::string>{"Alfa", "Configuración ✓", "beta", "gamma"}));
  auto deep = registry.subkeys(hive, tree + "\\Configuración ✓\\Profundo", view);
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep.value(), std::vector<std::string>{"Más"});
  // A key without children or values gives a successful empty list. That differs from a missing
  // key, which missing_things expects to fail with not_found.
  auto leaf = registry.subkeys(hive, tree + "\\Alfa", view);
  ASSERT_TRUE(leaf.ok());
  EXPECT_TRUE(leaf.value().empty());
  auto no_values = registry.values(hive, tree + "\\Alfa", view);
  ASSERT_TRUE(no_values.ok());
  EXPECT_TRUE(no_values.value().empty());

  EXPECT_TRUE(registry.open_key(hive, tree + "\\Alfa", platform::RegistryAccess::read, view).ok());
  EXPECT_TRUE(registry.open_key(hive, tree + "\\Alfa", platform::RegistryAccess::write, view).ok());
}

// What is missing says so with kind not_found and the system's error text.
inline void missing_things(Registry& registry, RegistryHive hive, const std::string& base, RegistryView view) {
  // Nothing in this check may create this key, since every later step relies on its absence.
  const std::string gone = base + "\\NoExiste";
  auto read = registry.read_value(hive, gone, "x", view);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, platform::ErrorKind::not_found);
  EXPECT_TRUE(ends_with_os_error(read.error().message)) << read.error().message;

  ASSERT_TRUE(registry.create_key(hive, base + "\\Existe", view).ok());
  // A missing value in an existing key reports the same kind as a missing key, so the kind alone
  // does not tell the two apart.
  auto no_value = registry.read_value(hive, base + "\\Existe", "x", view);
  ASSERT_FALSE(no_value.ok());
  EXPECT_EQ(no_value.error().kind, platform::ErrorKind::not_found);

  // Opening for writing must fail as well: unlike write_value and create_key, open_key does not
  // create the key.
  for (auto access : {platform::RegistryAccess::read, platform::RegistryAccess::write}) {
    auto opened = registry.open_key(hive, gone, access, view);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, platform::ErrorKind::not_found);
  }
  auto keys = registry.subkeys(hive, gone, view);
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.error().kind, platform::ErrorKind::not_found);
  auto values = registry.values(hive, gone, view);
  ASSERT_FALSE(values.ok());
  EXPECT_EQ(values.error().kind, platform::ErrorKind::not_found);
  // Repeated at the end on purpose: it would now succeed if one of the reads, opens or listings
  // above had created the key.
  EXPECT_FALSE(registry.open_key(hive, gone, platform::RegistryAccess::read, view).ok())
      << "reading never creates a key";
}

// Deleting values and whole trees; deleting what is not there is not_found; a hive's root is
// never deleted.
inline void deletion(Registry& registry, RegistryHive hive, const std::string& base, RegistryView view) {
  const std::string key = base + "\\Borrar";
  const RegistryValue one{type::dword, platform::dword_bytes(1)};
  ASSERT_TRUE(registry.write_value(hive, key, "a", one, view).ok());
  ASSERT_TRUE(registry.write_value(hive, key, "b", one, view).ok());
  // Gives the key a child and a grandchild, so the later delete_key has to remove a key that still
  // has subkeys, which the plain Windows RegDeleteKey call refuses to do.
  ASSERT_TRUE(registry.write_value(hive, key + "\\Hijo\\Nieto", "c", one, view).ok());

  // Deletes "a" under the name "A", so letter case is ignored when deleting too.
  ASSERT_TRUE(registry.delete_value(hive, key, "A", view).ok());
  EXPECT_EQ(registry.read_value(hive, key, "a", view).error().kind, platform::ErrorKind::not_found);
  EXPECT_TRUE(registry.read_value(hive, key, "b", view).ok()) << "the other value stays";
  auto again = registry.delete_value(hive, key, "a", view);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, platform::ErrorKind::not_found);
  // A missing key and a missing value give the same kind when a value is deleted.
  auto in_missing_key = registry.delete_value(hive, key + "\\NoExiste", "a", view);
  ASSERT_FALSE(in_missing_key.ok());
  EXPECT_EQ(in_missing_key.error().kind, platform::ErrorKind::not_found);

  // The path is in small letters while the key was created as "Hijo"; the whole branch goes,
  // including "Nieto" and its value.
  ASSERT_TRUE(registry.delete_key(hive, key + "\\hijo", view).ok());
  EXPECT_EQ(registry.open_key(hive, key + "\\Hijo", platform::RegistryAccess::read, view).error().kind,
            platform::ErrorKind::not_found);
  EXPECT_EQ(registry.read_value(hive, key + "\\Hijo\\Nieto", "c", view).error().kind,
            platform::ErrorKind::not_found);
  EXPECT_TRUE(registry.read_value(hive, key, "b", view).ok()) << "the parent keeps its values";
  auto children = registry.subkeys(hive, key, view);
  ASSERT_TRUE(children.ok());
  EXPECT_TRUE(children.value().empty());

  auto twice = registry.delete_key(hive, key + "\\Hijo", view);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().kind, platform::ErrorKind::not_found);

  // An empty path stands for the hive's root. The call must fail, but the kind of error is left
  // open.
  auto root = registry.delete_key(hive, "", view);
  EXPECT_FALSE(root.ok());
  // Shows that the refused call removed nothing at the top level. It needs a "Software" key in the
  // hive, so a fake has to provide one.
  EXPECT_TRUE(registry.open_key(hive, "Software", platform::RegistryAccess::read, view).ok());
}

// The 32-bit view of HKLM\Software is HKLM\Software\WOW6432Node of the 64-bit view, while HKCU
// is shared by both views. `name` is a key name unique to the caller, created directly below
// Software of both hives; the caller deletes both.
inline void views(Registry& registry, const std::string& name) {
  // The two texts differ so that a read shows which view's key it reached.
  const RegistryValue v32{type::string, platform::string_bytes("32")};
  const RegistryValue v64{type::string, platform::string_bytes("64")};
  const std::string key = "Software\\" + name;
  const std::string redirected = "Software\\WOW6432Node\\" + name;
  auto machine = RegistryHive::local_machine;
  // On live Windows, writing below HKLM\Software normally needs administrator rights.
  ASSERT_TRUE(registry.write_value(machine, key, "Vista", v32, RegistryView::bits32).ok());
  auto through64 = registry.read_value(machine, redirected, "Vista", RegistryView::bits64);
  ASSERT_TRUE(through64.ok()) << through64.error().message;
  EXPECT_EQ(through64.value(), v32);
  // Must run before the 64-bit write below, and needs a name not yet present there; otherwise the
  // value would be found.
  EXPECT_EQ(registry.read_value(machine, key, "Vista", RegistryView::bits64).error().kind,
            platform::ErrorKind::not_found);
  EXPECT_EQ(registry.read_value(machine, key, "Vista", RegistryView::standard).error().kind,
            platform::ErrorKind::not_found)
      << "a 64-bit program's own view is the 64-bit one";

  ASSERT_TRUE(registry.write_value(machine, key, "Vista", v64, RegistryView::bits64).ok());
  // The same path now holds two separate values, "32" and "64", and the later write must not have
  // changed the earlier one.
  EXPECT_EQ(registry.read_value(machine, key, "Vista", RegistryView::bits32).value(), v32);
  EXPECT_EQ(registry.read_value(machine, key, "Vista", RegistryView::standard).value(), v64);
  auto listed32 = registry.subkeys(machine, "Software", RegistryView::bits32);
  ASSERT_TRUE(listed32.ok());
  // Searches for the name instead of comparing the whole list, because a live Software key holds
  // other programs' keys as well.
  EXPECT_NE(std::find(listed32.value().begin(), listed32.value().end(), name), listed32.value().end());

  auto user = RegistryHive::current_user;
  ASSERT_TRUE(registry.write_value(user, key, "Vista", v32, RegistryView::bits32).ok());
  auto shared = registry.read_value(user, key, "Vista", RegistryView::bits64);
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(shared.value(), v32);

  // Removes the 32-bit key alone. The 64-bit key and the HKCU key are still there on return, for
  // the caller to delete.
  ASSERT_TRUE(registry.delete_key(machine, key, RegistryView::bits32).ok());
  EXPECT_EQ(registry.open_key(machine, redirected, platform::RegistryAccess::read, RegistryView::bits64).error().kind,
            platform::ErrorKind::not_found);
  EXPECT_TRUE(registry.read_value(machine, key, "Vista", RegistryView::bits64).ok())
      << "deleting the 32-bit key leaves the 64-bit one";
}

}  // namespace norvel::registry_contract
