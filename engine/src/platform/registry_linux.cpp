// The live registry of Linux (and every system but Windows), which has none: nothing exists,
// nothing can be created.

#include "platform/registry.h"

namespace norvel::platform {

namespace {

// Answers the whole Registry interface with fixed errors and keeps no state. Calls that need
// something to exist already, such as opening, reading, listing and deleting, fail as not found
// with code 2. The two that would make something, create_key and write_value, fail with code 50
// instead, so a caller that treats not found as plain absence still sees a failed write as an
// error.
class AbsentRegistry final : public Registry {
 public:
  OsResult<void> open_key(RegistryHive, std::string_view, RegistryAccess, RegistryView) override {
    return missing();
  }
  OsResult<void> create_key(RegistryHive, std::string_view, RegistryView) override { return refused(); }
  OsResult<void> delete_key(RegistryHive, std::string_view, RegistryView) override { return missing(); }
  OsResult<RegistryValue> read_value(RegistryHive, std::string_view, std::string_view,
                                           RegistryView) override {
    return missing();
  }
  OsResult<void> write_value(RegistryHive, std::string_view, std::string_view, const RegistryValue&,
                                   RegistryView) override {
    return refused();
  }
  OsResult<void> delete_value(RegistryHive, std::string_view, std::string_view, RegistryView) override {
    return missing();
  }
  OsResult<std::vector<std::string>> subkeys(RegistryHive, std::string_view, RegistryView) override {
    return missing();
  }
  OsResult<std::vector<RegistryEntry>> values(RegistryHive, std::string_view, RegistryView) override {
    return missing();
  }

 private:
  static OsError missing() { return {2, ErrorKind::not_found, "the registry exists only on Windows (os error 2)"}; }
  static OsError refused() { return {50, ErrorKind::other, "the registry exists only on Windows (os error 50)"}; }
};

}  // namespace

Registry& live_registry() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
  static AbsentRegistry registry;
  return registry;
}

}  // namespace norvel::platform
