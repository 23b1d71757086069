// The in-memory registry of tests: a tree of keys per hive, each with its values in the order
// they were first written and its subkeys in the registry's sorted order.
#include "platform/registry_fake.h"
#include "utf8.h"

#include <algorithm>
#include <optional>

namespace norvel::platform {

// Keeps a registry tree in memory, one root per hive, and answers the Registry operations from it.
// An operation locks mutex_, turns its key text into a list of names in the 64-bit layout, then
// walks the tree from the hive's root by folded name. Operations that change something also
// compare that list with the denied_ prefixes, and do so before they touch the tree, so a refused
// call leaves it as it was. Children are owned by their parent, so dropping a node drops its whole
// subtree.
struct FakeRegistry::Node {
  std::string name;
  std::vector<RegistryEntry> values;
  std::vector<std::unique_ptr<Node>> children;  // sorted by folded name
};

namespace {

// Names compare as the registry compares them: by their upper-case forms, so without regard to
// letter case, also outside ASCII. The fake maps Latin (with Latin-1 and Latin Extended-A), Greek
// and Cyrillic letters, which covers the names the program uses.
char16_t fold_unit(char16_t c) {
  // ASCII letters return here, and the next line passes the rest below 0xE0 through unchanged, so
  // the later ranges only see units from 0xE0 up.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  // In these three blocks the capital lies 0x20 below the small letter: 0xE9 becomes 0xC9 and
  // 0x430 becomes 0x410. 0xF7 is the division sign and 0x3C2 the final sigma; both stay as they
  // are.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c == 0xFF) return 0x178;
  switch (c) {  // Greek vowels with tonos
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    default: break;
  }
  // These Cyrillic letters have their capitals 0x50 lower, not 0x20: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  // In Latin Extended-A capital and small letter are neighbours, but which of the two is even
  // changes along the block. 0x138 and 0x149 lie in neither range and so stay unchanged.
  const bool even_pairs = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (even_pairs && c % 2 == 1) return static_cast<char16_t>(c - 1);
  if (odd_pairs && c % 2 == 0) return static_cast<char16_t>(c - 1);
  return c;
}

// Folds unit by unit after the conversion to UTF-16, so the result serves both for equality and,
// in make_child, for the order of siblings.
std::u16string folded(std::string_view text) {
  std::u16string units = utf8::to_utf16(text);
  for (auto& c : units) c = fold_unit(c);
  return units;
}

bool same_name(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// The errors the registry gives, with Windows' error numbers.
OsError not_found() { return {2, ErrorKind::not_found, "The system cannot find the file specified. (os error 2)"}; }
OsError access_denied() { return {5, ErrorKind::permission_denied, "Access is denied. (os error 5)"}; }
OsError bad_path() { return {161, ErrorKind::other, "The specified path is invalid. (os error 161)"}; }
OsError bad_parameter() { return {87, ErrorKind::other, "The parameter is incorrect. (os error 87)"}; }

// Splits a key path into its names. As the registry does, doubled and trailing backslashes are
// passed over, while a path that starts with a backslash is refused.
std::optional<std::vector<std::string>> split_path(std::string_view key) {
  std::vector<std::string> parts;
  // No value means a refused path. An empty key gives an empty list instead, which stands for the
  // hive's root.
  if (!key.empty() && key.front() == '\\') return std::nullopt;
  std::size_t start = 0;
  while (start < key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    // Empty pieces are dropped: "Software\\\\App\\" with its doubled and trailing backslashes
    // gives just "Software" and "App".
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The 64-bit layout of a path seen through `view`: the 32-bit view of HKLM\Software lives in
// HKLM\Software\WOW6432Node.
void apply_view(RegistryHive hive, RegistryView view, std::vector<std::string>& parts) {
  if (view != RegistryView::bits32 || hive != RegistryHive::local_machine) return;
  if (parts.empty() || !same_name(parts[0], "software")) return;
  // A path that already names the node is left alone, so the redirection is not applied twice.
  if (parts.size() >= 2 && same_name(parts[1], "wow6432node")) return;
  // "Software\App" becomes "Software\WOW6432Node\App", and "Software" alone becomes
  // "Software\WOW6432Node". The list is not empty at this point, so begin() + 1 is a valid place.
  parts.insert(parts.begin() + 1, "WOW6432Node");
}

// The names of a key path as they lie in the 64-bit layout, or nothing for a refused path.
std::optional<std::vector<std::string>> viewed_path(RegistryHive hive, std::string_view key, RegistryView view) {
  auto parts = split_path(key);
  if (parts) apply_view(hive, view, *parts);
  return parts;
}

}  // namespace

FakeRegistry::FakeRegistry() {
  // The roots are indexed by the hive's numeric value, so the enumerators of RegistryHive used
  // here have to be 0 and 1. Both roots exist from the start, which lets an empty path be found.
  roots_[0] = std::make_unique<Node>();
  roots_[1] = std::make_unique<Node>();
}

// Defined here because the header only declares Node, and destroying a unique_ptr to it needs the
// complete type.
FakeRegistry::~FakeRegistry() = default;

namespace {

// Node is a private type of FakeRegistry, which these free functions may not name; as templates
// they deduce it from the argument.
template <class N>
N* child(N* node, std::string_view name) {
  for (auto& c : node->children) {
    if (same_name(c->name, name)) return c.get();
  }
  return nullptr;
}

// Returns the root itself for an empty list, and null as soon as one name on the way is missing.
template <class N>
N* find(N* root, const std::vector<std::string>& parts) {
  N* node = root;
  for (const auto& part : parts) {
    node = child(node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Returns the existing child when one matches, which then keeps the letter case it was created
// with. Otherwise it inserts a new one, so siblings never differ by letter case alone.
template <class N>
N* make_child(N* node, const std::string& name) {
  if (N* existing = child(node, name)) return existing;
  auto fresh = std::make_unique<N>();
  fresh->name = name;
  N* raw = fresh.get();
  const std::u16string key = folded(name);
  // Inserting before the first sibling with a greater folded name keeps the children sorted;
  // subkeys relies on this and does no sorting of its own.
  auto at = std::find_if(node->children.begin(), node->children.end(),
                         [&](const auto& c) { return folded(c->name) > key; });
  node->children.insert(at, std::move(fresh));
  // The pointer stays good after the move, since the vector holds owning pointers and the node
  // itself does not move.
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

// True when a denied key is the given key or one of its ancestors: denying "Software\App" covers
// "Software\App\Sub" but not "Software". An empty prefix covers the whole hive. The caller must
// already hold mutex_, as the function does not lock it.
bool FakeRegistry::denied(RegistryHive hive, const std::vector<std::string>& parts) const {
  for (const auto& [denied_hive, prefix] : denied_) {
    if (denied_hive != hive || prefix.size() > parts.size()) continue;
    bool below = true;
    for (std::size_t i = 0; i < prefix.size() && below; ++i) below = same_name(prefix[i], parts[i]);
    if (below) return true;
  }
  return false;
}

// The reverse of denied: true when a denied key is the given key or lies below it. delete_key
// needs this because removing "Software" would take a denied "Software\App" with it. The caller
// holds mutex_ here too.
bool FakeRegistry::holds_denied(RegistryHive hive, const std::vector<std::string>& parts) const {
  for (const auto& [denied_hive, prefix] : denied_) {
    if (denied_hive != hive || prefix.size() < parts.size()) continue;
    bool above = true;
    for (std::size_t i = 0; i < parts.size() && above; ++i) above = same_name(prefix[i], parts[i]);
    if (above) return true;
  }
  return false;
}

void FakeRegistry::deny_changes(RegistryHive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  // Uses split_path and not viewed_path, so the key is taken as already written in the 64-bit
  // layout. A path that starts with a backslash adds no entry.
  if (auto parts = split_path(key)) denied_.emplace_back(hive, std::move(*parts));
}

OsResult<void> FakeRegistry::open_key(RegistryHive hive, std::string_view key, RegistryAccess access,
                                            RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  if (find(roots_[static_cast<int>(hive)].get(), *parts) == nullptr) return not_found();
  // Checked after the lookup, so a missing key reports not found even below a denied one.
  if (access == RegistryAccess::write && denied(hive, *parts)) return access_denied();
  return {};
}

OsResult<void> FakeRegistry::create_key(RegistryHive hive, std::string_view key, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  Node* node = roots_[static_cast<int>(hive)].get();
  // An existing key is a success even where changes are denied, since nothing would change.
  if (find(node, *parts) != nullptr) return {};
  // Must come before the loop, which creates missing parents one by one; a refusal then leaves no
  // half-made path behind.
  if (denied(hive, *parts)) return access_denied();
  for (const auto& part : *parts) node = make_child(node, part);
  return {};
}

OsResult<void> FakeRegistry::delete_key(RegistryHive hive, std::string_view key, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  if (parts->empty()) return bad_parameter();  // a hive's root is never deleted
  // A copy, because pop_back destroys the original. The shortened list finds the parent, and the
  // name is put back so that the denial checks see the full path.
  const std::string last = parts->back();
  parts->pop_back();
  Node* parent = find(roots_[static_cast<int>(hive)].get(), *parts);
  parts->push_back(last);
  if (parent == nullptr || child(parent, last) == nullptr) return not_found();
  if (denied(hive, *parts) || holds_denied(hive, *parts)) return access_denied();
  // Erasing the child frees its values and all keys below it.
  std::erase_if(parent->children, [&](const auto& c) { return same_name(c->name, last); });
  return {};
}

OsResult<RegistryValue> FakeRegistry::read_value(RegistryHive hive, std::string_view key,
                                                       std::string_view name, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  RegistryEntry* entry = find_value(node, name);
  if (entry == nullptr) return not_found();
  return entry->value;
}

OsResult<void> FakeRegistry::write_value(RegistryHive hive, std::string_view key, std::string_view name,
                                               const RegistryValue& value, RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  // Unlike in create_key, this comes before any lookup: writing into an existing key is a change
  // as well. Missing keys on the way are created only after it.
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
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  // Comes before the search for the value, so deleting a missing value from a denied key gives
  // access denied and not not found.
  if (denied(hive, *parts)) return access_denied();
  if (find_value(node, name) == nullptr) return not_found();
  std::erase_if(node->values, [&](const RegistryEntry& e) { return same_name(e.name, name); });
  return {};
}

OsResult<std::vector<std::string>> FakeRegistry::subkeys(RegistryHive hive, std::string_view key,
                                                               RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  std::vector<std::string> names;
  for (const auto& c : node->children) names.push_back(c->name);
  return names;
}

OsResult<std::vector<RegistryEntry>> FakeRegistry::values(RegistryHive hive, std::string_view key,
                                                                RegistryView view) {
  std::lock_guard lock(mutex_);
  auto parts = viewed_path(hive, key, view);
  if (!parts) return bad_path();
  Node* node = find(roots_[static_cast<int>(hive)].get(), *parts);
  if (node == nullptr) return not_found();
  // Values stand in the order of their first write; one that was deleted and written again moves
  // to the end.
  return node->values;
}

}  // namespace norvel::platform
