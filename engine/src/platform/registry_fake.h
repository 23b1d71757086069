// An in-memory registry for tests: the same contract as the live one, with the 32-bit view's
// redirection of HKLM\Software, names compared without regard to letter case (Latin, Greek and
// Cyrillic letters), subkeys listed in the registry's sorted order, and keys that can be made to
// refuse changes the way HKLM does for a standard user.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace norvel::platform {

class FakeRegistry final : public Registry {
 public:
  FakeRegistry();
  ~FakeRegistry() override;

  OsResult<void> open_key(RegistryHive hive, std::string_view key, RegistryAccess access,
                                RegistryView view = RegistryView::standard) override;
  OsResult<void> create_key(RegistryHive hive, std::string_view key,
                                  RegistryView view = RegistryView::standard) override;
  OsResult<void> delete_key(RegistryHive hive, std::string_view key,
                                  RegistryView view = RegistryView::standard) override;
  OsResult<RegistryValue> read_value(RegistryHive hive, std::string_view key, std::string_view name,
                                           RegistryView view = RegistryView::standard) override;
  OsResult<void> write_value(RegistryHive hive, std::string_view key, std::string_view name,
                                   const RegistryValue& value, RegistryView view = RegistryView::standard) override;
  OsResult<void> delete_value(RegistryHive hive, std::string_view key, std::string_view name,
                                    RegistryView view = RegistryView::standard) override;
  OsResult<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key,
                                                   RegistryView view = RegistryView::standard) override;
  OsResult<std::vector<RegistryEntry>> values(RegistryHive hive, std::string_view key,
                                                    RegistryView view = RegistryView::standard) override;

  // From now on, every change at or below `key` (in the 64-bit view's layout: a 32-bit key of
  // HKLM\Software is "Software\WOW6432Node\...") fails with access denied: creating keys,
  // writing, deleting values and keys, and opening for writing. Deleting a key that holds such a
  // key fails too, and deletes nothing. Reads still work.
  void deny_changes(RegistryHive hive, std::string_view key);

 private:
  struct Node;

  std::mutex mutex_;
  std::unique_ptr<Node> roots_[2];
  std::vector<std::pair<RegistryHive, std::vector<std::string>>> denied_;

  bool denied(RegistryHive hive, const std::vector<std::string>& parts) const;
  bool holds_denied(RegistryHive hive, const std::vector<std::string>& parts) const;
};

}  // namespace norvel::platform
