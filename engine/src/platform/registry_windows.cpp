// The live Windows registry: every call opens its key under HKCU or HKLM in the asked view, does
// one thing, and closes it again.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/wide.h"
#include "utf8.h"

namespace norvel::platform {

namespace {

// Carries the Registry operations out through the Win32 registry functions. Names arrive as UTF-8,
// are checked for NULs and converted to wide strings, while the view becomes a flag added to the
// access rights. A Key owns the opened handle for the length of one call, so early returns close
// it too. The object holds no state between calls, so other processes may change a key between two
// steps, and the loops that read values and listings allow for data growing meanwhile.
HKEY root_of(RegistryHive hive) { return hive == RegistryHive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The standard view adds no flag, which leaves the choice to the system: a 32-bit process then
// gets the 32-bit view and a 64-bit process the 64-bit one.
REGSAM view_flag(RegistryView view) {
  switch (view) {
    case RegistryView::bits32: return KEY_WOW64_32KEY;
    case RegistryView::bits64: return KEY_WOW64_64KEY;
    case RegistryView::standard: break;
  }
  return 0;
}


// Registry functions return their error code directly and do not report it through GetLastError,
// so the status is what gets converted.
OsError error_of(LSTATUS status) { return os_error(static_cast<int>(status)); }

// A key or value name is handed to the system as a C string, which a NUL would cut short.
bool holds_nul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// An open key, closed when it goes out of scope.
class Key {
 public:
  Key() = default;
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  // Lets an opening call fill in the handle. One already held is not closed first, so a Key serves
  // for a single open.
  HKEY* out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

// Asks for just the rights its caller needs, since a key may grant reading but refuse more. The
// converted name is a temporary that lives until the system call has returned.
LSTATUS open(RegistryHive hive, std::string_view key, REGSAM access, RegistryView view, Key& out) {
  return RegOpenKeyExW(root_of(hive), to_wide(key).c_str(), 0, access | view_flag(view), out.out());
}

class WindowsRegistry final : public Registry {
 public:
  OsResult<void> open_key(RegistryHive hive, std::string_view key, RegistryAccess access,
                                RegistryView view) override {
    if (holds_nul(key)) return nul_in_path();
    Key handle;
    // The handle is dropped at once, so the call only tells whether the key exists and grants
    // these rights. For writing that is the right to set values.
    const REGSAM rights = access == RegistryAccess::read ? KEY_READ : KEY_SET_VALUE;
    if (LSTATUS status = open(hive, key, rights, view, handle); status != ERROR_SUCCESS) return error_of(status);
    return {};
  }

  OsResult<void> create_key(RegistryHive hive, std::string_view key, RegistryView view) override {
    if (holds_nul(key)) return nul_in_path();
    Key handle;
    // Also creates missing keys along the path, and succeeds without changes when the key exists
    // already. The access rights apply to the returned handle, which is closed unused.
    const LSTATUS status = RegCreateKeyExW(root_of(hive), to_wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_READ | view_flag(view), nullptr, handle.out(), nullptr);
    if (status != ERROR_SUCCESS) return error_of(status);
    return {};
  }

  OsResult<void> delete_key(RegistryHive hive, std::string_view key, RegistryView view) override {
    if (holds_nul(key)) return nul_in_path();
    // A hive's root is never deleted.
    if (key.empty()) return error_of(ERROR_INVALID_PARAMETER);
    {
      // The inner block closes this handle before the key itself is deleted below.
      Key handle;
      // RegDeleteTreeW needs the rights to delete, enumerate and query, and the right to set
      // values when the key has values to remove.
      const REGSAM rights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
      if (LSTATUS status = open(hive, key, rights, view, handle); status != ERROR_SUCCESS) return error_of(status);
      // With a null subkey name this removes the subkeys and values but leaves the key itself.
      if (LSTATUS status = RegDeleteTreeW(handle.get(), nullptr); status != ERROR_SUCCESS) return error_of(status);
    }
    // RegDeleteKeyExW refuses a key that still has subkeys, which is why the tree is emptied
    // first. It opens the key by path again, so it needs the view flag once more to reach the same
    // key.
    const LSTATUS status = RegDeleteKeyExW(root_of(hive), to_wide(key).c_str(), view_flag(view), 0);
    if (status != ERROR_SUCCESS) return error_of(status);
    return {};
  }

  OsResult<RegistryValue> read_value(RegistryHive hive, std::string_view key, std::string_view name,
                                           RegistryView view) override {
    if (holds_nul(key) || holds_nul(name)) return nul_in_path();
    Key handle;
    if (LSTATUS status = open(hive, key, KEY_QUERY_VALUE, view, handle); status != ERROR_SUCCESS) {
      return error_of(status);
    }
    const std::wstring value_name = to_wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only reports the size. A missing value fails here, skips the loop
    // and is returned as an error at the end.
    LSTATUS status = RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<std::uint8_t> bytes;
    // The value may grow between the two calls: ask again until the buffer holds it.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      // After ERROR_MORE_DATA, size holds the length now needed: if 8 bytes were announced and the
      // value has grown to 20, the next round asks with 20.
      bytes.resize(size);
      status = RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, bytes.empty() ? nullptr : bytes.data(),
                                &size);
      if (status == ERROR_SUCCESS) {
        // The value may also have shrunk, so the buffer is cut to the bytes really delivered.
        bytes.resize(size);
        return RegistryValue{static_cast<std::uint32_t>(type), std::move(bytes)};
      }
    }
    return error_of(status);
  }

  OsResult<void> write_value(RegistryHive hive, std::string_view key, std::string_view name,
                                   const RegistryValue& value, RegistryView view) override {
    if (holds_nul(key) || holds_nul(name)) return nul_in_path();
    // The system takes the length as a DWORD; this check keeps the cast below from losing bits.
    if (value.bytes.size() > MAXDWORD) return error_of(ERROR_INVALID_PARAMETER);
    Key handle;
    // Creates the key and its missing parents, so a value can be written without calling
    // create_key first.
    LSTATUS status = RegCreateKeyExW(root_of(hive), to_wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | view_flag(view), nullptr, handle.out(), nullptr);
    if (status != ERROR_SUCCESS) return error_of(status);
    // For the text types the system looks one UTF-16 unit past the data and, when the data does
    // not end in NUL but that unit is NUL, stores the NUL too. A copy followed by non-zero bytes
    // keeps the stored bytes exactly those given and the look-ahead inside our buffer.
    std::vector<std::uint8_t> padded(value.bytes);
    // The length passed below is still that of value.bytes, so the four bytes are never stored: 41
    // 00 is handed over as 41 00 FF FF FF FF with length 2.
    padded.insert(padded.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    status = RegSetValueExW(handle.get(), to_wide(name).c_str(), 0, value.type, padded.data(),
                            static_cast<DWORD>(value.bytes.size()));
    if (status != ERROR_SUCCESS) return error_of(status);
    return {};
  }

  OsResult<void> delete_value(RegistryHive hive, std::string_view key, std::string_view name,
                                    RegistryView view) override {
    if (holds_nul(key) || holds_nul(name)) return nul_in_path();
    Key handle;
    // Deleting a value needs the right to set values, not DELETE, which concerns the key itself.
    if (LSTATUS status = open(hive, key, KEY_SET_VALUE, view, handle); status != ERROR_SUCCESS) {
      return error_of(status);
    }
    if (LSTATUS status = RegDeleteValueW(handle.get(), to_wide(name).c_str()); status != ERROR_SUCCESS) {
      return error_of(status);
    }
    return {};
  }

  OsResult<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key,
                                                   RegistryView view) override {
    if (holds_nul(key)) return nul_in_path();
    Key handle;
    if (LSTATUS status = open(hive, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, view, handle);
        status != ERROR_SUCCESS) {
      return error_of(status);
    }
    DWORD longest = 0;
    if (LSTATUS status = RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
        status != ERROR_SUCCESS) {
      return error_of(status);
    }
    // The reported longest length leaves out the terminating NUL, hence one more unit.
    std::vector<wchar_t> buffer(longest + 1);
    std::vector<std::string> names;
    for (DWORD index = 0;;) {
      // The call reads the buffer's size from length and overwrites it with the name's length, so
      // it has to be set anew each round.
      DWORD length = static_cast<DWORD>(buffer.size());
      const LSTATUS status =
          RegEnumKeyExW(handle.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) {  // a longer name was added meanwhile
        buffer.resize(buffer.size() * 2);
        // The index stays the same, so the subkey that did not fit is asked for again: a buffer of
        // 8 units grows to 16 for a name of 10.
        continue;
      }
      if (status != ERROR_SUCCESS) return error_of(status);
      names.push_back(from_wide(std::wstring_view(buffer.data(), length)));
      ++index;
    }
    return names;
  }

  OsResult<std::vector<RegistryEntry>> values(RegistryHive hive, std::string_view key,
                                                    RegistryView view) override {
    if (holds_nul(key)) return nul_in_path();
    Key handle;
    if (LSTATUS status = open(hive, key, KEY_QUERY_VALUE, view, handle); status != ERROR_SUCCESS) {
      return error_of(status);
    }
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    if (LSTATUS status = RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &longest_name, &longest_data, nullptr, nullptr);
        status != ERROR_SUCCESS) {
      return error_of(status);
    }
    std::vector<wchar_t> name(longest_name + 1);
    // The extra byte keeps the buffer non-empty, so data() points to real storage even when all
    // values are empty.
    std::vector<std::uint8_t> data(longest_data + 1);
    std::vector<RegistryEntry> entries;
    for (DWORD index = 0;;) {
      // Both lengths are in-out parameters and shrink to the size of the last entry, so they are
      // reset for each call.
      DWORD name_length = static_cast<DWORD>(name.size());
      DWORD data_length = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LSTATUS status =
          RegEnumValueW(handle.get(), index, name.data(), &name_length, nullptr, &type, data.data(), &data_length);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) {  // a longer name or value was written meanwhile
        name.resize(name.size() * 2);
        // The status does not tell which buffer was too small, so both grow. With 9 bytes of space
        // and a reported length of 40 the data buffer goes to 40; with a smaller reported length
        // it doubles to 18.
        data.resize(std::max<std::size_t>(data.size() * 2, data_length));
        continue;
      }
      if (status != ERROR_SUCCESS) return error_of(status);
      // The buffers are reused and may hold leftovers of earlier entries, so only the reported
      // lengths are copied out.
      entries.push_back({from_wide(std::wstring_view(name.data(), name_length)),
                         RegistryValue{static_cast<std::uint32_t>(type),
                                       std::vector<std::uint8_t>(data.begin(), data.begin() + data_length)}});
      ++index;
    }
    return entries;
  }
};

}  // namespace

Registry& live_registry() {
  // One shared instance, created on the first call and alive until the program ends.
  static WindowsRegistry registry;
  return registry;
}

}  // namespace norvel::platform
