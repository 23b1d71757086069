// The in-memory registry of tests: a tree of keys per hive, each with its values in the order
// they were first written and its subkeys in the registry's sorted order.
#include "platform/registry_fake.h"

#include <algorithm>
#include <optional>

namespace norvel::platform {

struct FakeRegistry::Node {
  std::string name;
  std::vector<RegistryEntry> values;
  std::vector<std::unique_ptr<Node>> children;  // sorted by folded name
};

namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// The errors the registry gives, with Windows' error numbers.
OsError not_found() { return {2, ErrorKind::not_found, "The system cannot find the file specified. (os error 2)"}; }
OsError access_denied() { return {5, ErrorKind::permission_denied, "Access is denied. (os error 5)"}; }
OsError bad_path() { return {161, ErrorKind::other, "The specified path is invalid. (os error 161)"}; }
OsError bad_parameter() { return {87, ErrorKind::other, "The parameter is incorrect. (os error 87)"}; }

// Splits a key path into its names; empty names (doubled, leading or trailing backslashes) are
// refused, as the registry refuses them.
std::optional<std::vector<std::string>> split_path(std::string_view key) {
  std::vector<std::string> parts;
  if (key.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = key.find('\\', start);
    const std::string_view part = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The 64-bit layout of a path seen through `view`: the 32-bit view of HKLM\Software lives in
// HKLM\Software\WOW6432Node.
void apply_view(RegistryHive hive, RegistryView view, std::vector<std::string>& parts) {
  if (view != RegistryView::bits32 || hive != RegistryHive::local_machine) return;
  if (parts.empty() || !same_name(parts[0], "software")) return;
  if (parts.size() >= 2 && same_name(parts[1], "wow6432node")) return;
  parts.insert(parts.begin() + 1, "WOW6432Node");
}

}  // namespace

FakeRegistry::FakeRegistry() {
  roots_[0] = std::make_unique<Node>();
  roots_[1] = std::make_unique<Node>();
}

FakeRegistry::~FakeRegistry() = default;

namespace {

template <class N>
N* child(N* node, std::string_view name) {
  for (auto& c : node->children) {
    if (same_name(c->name, name)) return c.get();
  }
  return nullptr;
}

template <class N>
N* find(N* root, const std::vector<std::string>& parts) {
  N* node = root;
  for (const auto& part : parts) {
    node = child(node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

template <class N>
N* make_child(N* node, const std::string& name) {
  if (N* existing = child(node, name)) return existing;
  auto fresh = std::make_unique<N>();
  fresh->name = name;
  N* raw = fresh.get();
  const std::string key = folded(name);
  auto at = std::find_if(node->children.begin(), node->children.end(),
                         [&](const auto& c) { return folded(c->name) > key; });
  node->children.insert(at, std::move(fresh));
  return raw;
}

template <class N>
RegistryEntry* find_value(N* node, std::string_view name) {
  for (auto& entry : node->values) {
    if (same_name(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace

bool FakeRegistry::denied(RegistryHive hive, const std::vector<std::string>& parts) const {
  for (const auto& [denied_hive, prefix] : denied_) {
    if (denied_hive != hive || prefix.size() > parts.size()) continue;
    bool below = true;
    for (std::size_t i = 0; i < prefix.size() && below; ++i) below = same_name(prefix[i], parts[i]);
    if (below) return true;
  }
  return false;
}

void FakeRegistry::deny_changes(RegistryHive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto parts = split_path(key)) denied_.emplace_back(hive, std::move(*parts));
}

OsResult<void> FakeRegistry::open_key(RegistryHive hive, std::string_view key, RegistryAccess access,
                                            RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  if (find(roots_[static_cast<int>(hive)].get(), *parts) == nullptr) return not_found();
  if (access == RegistryAccess::write && denied(hive, *parts)) return access_denied();
  return {};
}

OsResult<void> FakeRegistry::create_key(RegistryHive hive, std::string_view key, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  Node* node = roots_[static_cast<int>(hive)].get();
  if (find(node, *parts) != nullptr) return {};
  if (denied(hive, *parts)) return access_denied();
  for (const auto& part : *parts) node = make_child(node, part);
  return {};
}

OsResult<void> FakeRegistry::delete_key(RegistryHive hive, std::string_view key, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  if (parts->empty()) return bad_parameter();  // a hive's root is never deleted
  apply_view(hive, view, *parts);
  const std::string last = parts->back();
  parts->pop_back();
  Node* parent = find(roots_[static_cast<int>(hive)].get(), *parts);
  parts->push_back(last);
  if (parent == nullptr || child(parent, last) == nullptr) return not_found();
  if (denied(hive, *parts)) return access_denied();
  std::erase_if(parent->children, [&](const auto& c) { return same_name(c->name, last); });
  return {};
}

OsResult<RegistryValue> FakeRegistry::read_value(RegistryHive hive, std::string_view key,
                                                       std::string_view name, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  RegistryEntry* entry = find_value(node, name);
  if (entry == nullptr) return not_found();
  return entry->value;
}

OsResult<void> FakeRegistry::write_value(RegistryHive hive, std::string_view key, std::string_view name,
                                               const RegistryValue& value, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  if (denied(hive, *parts)) return access_denied();
  Node* node = roots_[static_cast<int>(hive)].get();
  for (const auto& part : *parts) node = make_child(node, part);
  if (RegistryEntry* entry = find_value(node, name)) {
    entry->value = value;  // keeps its place and the letter case it was first written with
  } else {
    node->values.push_back({std::string(name), value});
  }
  return {};
}

OsResult<void> FakeRegistry::delete_value(RegistryHive hive, std::string_view key, std::string_view name,
                                                RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  if (denied(hive, *parts)) return access_denied();
  if (find_value(node, name) == nullptr) return not_found();
  std::erase_if(node->values, [&](const RegistryEntry& e) { return same_name(e.name, name); });
  return {};
}

OsResult<std::vector<std::string>> FakeRegistry::subkeys(RegistryHive hive, std::string_view key,
                                                               RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  std::vector<std::string> names;
  for (const auto& c : node->children) names.push_back(c->name);
  return names;
}

OsResult<std::vector<RegistryEntry>> FakeRegistry::values(RegistryHive hive, std::string_view key,
                                                                RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = split_path(key);
  if (!parts) return bad_path();
  apply_view(hive, view, *parts);
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  return node->values;
}

}  // namespace norvel::platform
