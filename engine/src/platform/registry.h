// Registry access: keys and values of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, read and written
// with their registry type and raw bytes, in the program's own view or an explicit 32/64-bit view.
// Faces: the live Windows registry (registry_windows.cpp), an in-memory fake for tests
// (registry_fake.h) and, off Windows, a live registry that has no keys and refuses writes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvel::platform {

// The two registry roots the program reads and changes.
enum class RegistryHive { current_user, local_machine };

// Which registry view a call sees. `standard` passes no view flag (a 64-bit program sees the
// 64-bit view); `bits32` and `bits64` pass KEY_WOW64_32KEY and KEY_WOW64_64KEY. Through the 32-bit
// view, keys below HKLM\Software are redirected to HKLM\Software\WOW6432Node; HKCU\Software is
// shared by both views.
enum class RegistryView { standard, bits32, bits64 };

// Registry type numbers, as the registry stores them.
namespace registry_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t string = 1;         // REG_SZ
inline constexpr std::uint32_t expand_string = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t binary = 3;         // REG_BINARY
inline constexpr std::uint32_t dword = 4;          // REG_DWORD (little-endian)
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t link = 6;
inline constexpr std::uint32_t multi_string = 7;   // REG_MULTI_SZ
inline constexpr std::uint32_t resource_list = 8;
inline constexpr std::uint32_t full_resource_descriptor = 9;
inline constexpr std::uint32_t resource_requirements_list = 10;
inline constexpr std::uint32_t qword = 11;         // REG_QWORD (little-endian)
}  // namespace registry_type

// One value as the registry holds it: its type number and its bytes, unchanged.
struct RegistryValue {
  std::uint32_t type = registry_type::none;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A named value of a key, as enumeration gives it. The empty name is the key's default value.
struct RegistryEntry {
  std::string name;
  RegistryValue value;
  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

// Failures are OsError records (platform.h): kind not_found when the key or value does not exist
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), permission_denied when the system refused the
// access (ERROR_ACCESS_DENIED), other for anything else; the message is the system's error text
// followed by " (os error N)".

// What a key is opened for by `open_key`.
enum class RegistryAccess { read, write };

// Registry access. Keys are paths below the hive's root with backslash separators
// ("Software\Microsoft\Windows"); the empty path is the root itself. Key and value names are
// UTF-8 here and UTF-16 in the registry; names compare without regard to letter case, as the
// registry does. Every call opens what it needs and closes it before returning, so one object
// may be used from any thread; nothing guards against other writers in between.
class Registry {
 public:
  virtual ~Registry() = default;

  // Succeeds when the key exists and may be opened for `access` (KEY_READ, or KEY_SET_VALUE).
  virtual OsResult<void> open_key(RegistryHive hive, std::string_view key, RegistryAccess access,
                                        RegistryView view = RegistryView::standard) = 0;
  // Creates the key and any missing parent keys (non-volatile); succeeds when it already exists.
  virtual OsResult<void> create_key(RegistryHive hive, std::string_view key,
                                          RegistryView view = RegistryView::standard) = 0;
  // Deletes the key with all its subkeys and values. not_found when the key does not exist; the
  // empty path (a hive's root) is refused. When a subkey refuses deletion, the registry stops
  // part way and the error is returned.
  virtual OsResult<void> delete_key(RegistryHive hive, std::string_view key,
                                          RegistryView view = RegistryView::standard) = 0;

  // Reads one value with its type and bytes; any type number, any length, as stored.
  // not_found when the key or the value does not exist.
  virtual OsResult<RegistryValue> read_value(RegistryHive hive, std::string_view key,
                                                   std::string_view name,
                                                   RegistryView view = RegistryView::standard) = 0;
  // Sets one value, replacing an earlier value of that name whatever its type; creates the key
  // and missing parents first.
  virtual OsResult<void> write_value(RegistryHive hive, std::string_view key, std::string_view name,
                                           const RegistryValue& value,
                                           RegistryView view = RegistryView::standard) = 0;
  // Deletes one value. not_found when the key or the value does not exist.
  virtual OsResult<void> delete_value(RegistryHive hive, std::string_view key, std::string_view name,
                                            RegistryView view = RegistryView::standard) = 0;

  // The names of the key's direct subkeys, in the registry's order.
  virtual OsResult<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key,
                                                           RegistryView view = RegistryView::standard) = 0;
  // The key's values with their types and bytes, in the registry's order.
  virtual OsResult<std::vector<RegistryEntry>> values(RegistryHive hive, std::string_view key,
                                                            RegistryView view = RegistryView::standard) = 0;
};

// The registry in use: the live one unless a test put another in place with ScopedRegistry.
// Feature code calls platform::registry(); any thread.
Registry& registry();

// The registry of the running system. On Windows the real one; elsewhere a registry without
// keys: reads and enumerations answer not_found, writes and creations fail ("the registry exists
// only on Windows"). The object lives for the whole process; any thread.
Registry& live_registry();

// Puts `face` (a FakeRegistry) in place of the live registry until the guard ends, then restores
// what was there. Guards nest. Tests only; not meant to be switched while other threads call
// registry().
class ScopedRegistry {
 public:
  explicit ScopedRegistry(Registry& face);
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  Registry* previous_;
};

// Encoders and decoders of the common value types, shared by every face so that the bytes are
// the ones Windows stores.

// REG_SZ / REG_EXPAND_SZ data: the text in UTF-16LE followed by one NUL (two zero bytes).
// Invalid UTF-8 sequences become U+FFFD.
std::vector<std::uint8_t> string_bytes(std::string_view utf8);
// REG_MULTI_SZ data: each text in UTF-16LE followed by one NUL, then one more NUL. An empty list
// gives a single NUL.
std::vector<std::uint8_t> multi_string_bytes(const std::vector<std::string>& texts);
// REG_DWORD / REG_QWORD data, little-endian.
std::vector<std::uint8_t> dword_bytes(std::uint32_t number);
std::vector<std::uint8_t> qword_bytes(std::uint64_t number);

// The text of REG_SZ / REG_EXPAND_SZ data: UTF-16LE code units (a last odd byte is dropped),
// unpaired surrogates replaced by U+FFFD, every NUL at the end removed. Inner NULs are kept.
std::string decode_string(std::span<const std::uint8_t> bytes);
// The texts of REG_MULTI_SZ data: decoded as above, split at every NUL, empty pieces dropped.
std::vector<std::string> decode_multi_string(std::span<const std::uint8_t> bytes);

}  // namespace norvel::platform
