// The Windows registry inventory.
#include "apps/inventory_windows.h"

#include <optional>

#include "apps/inventory.h"
#include "apps/leftovers.h"
#include "paths.h"
#include "platform/registry.h"
#include "text.h"

namespace norvel::apps::windows {
namespace {

using platform::RegistryHive;

// The two hive fields carry the same fact in two forms: `hive` goes to the registry calls, while
// `hive_name` only becomes the front of an application's id. A row must therefore keep them in
// agreement.
struct Source {
  RegistryHive hive;
  const char* hive_name;
  const char* key;
};

// The order of the rows matters. When two keys hold an entry with the same name and version, the
// one met first is listed, so a per-user registration wins over a machine-wide one.
constexpr Source kSources[] = {
    {RegistryHive::current_user, "HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryHive::local_machine, "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryHive::local_machine, "HKLM", "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// A text value (REG_SZ, REG_EXPAND_SZ as stored, REG_MULTI_SZ joined by line feeds), or nothing.
std::optional<std::string> read_text(RegistryHive hive, const std::string& key, std::string_view name) {
  // Missing values and values of a non-text type both come back as nothing, so a DisplayName
  // stored as a number makes list() skip the entry.
  auto value = platform::registry().read_value(hive, key, name);
  if (!value) return std::nullopt;
  switch (value->type) {
    case platform::registry_type::string:
    case platform::registry_type::expand_string:
      return platform::decode_string(value->bytes);
    case platform::registry_type::multi_string: {
      std::string joined;
      for (const auto& piece : platform::decode_multi_string(value->bytes)) {
        // The separator is added only once some text is there, so empty pieces at the start leave
        // no leading line feed.
        if (!joined.empty()) joined += '\n';
        joined += piece;
      }
      return joined;
    }
    default:
      return std::nullopt;
  }
}

// A REG_DWORD or REG_DWORD_BIG_ENDIAN of exactly four bytes, or nothing.
std::optional<std::uint32_t> read_number(RegistryHive hive, const std::string& key, std::string_view name) {
  auto value = platform::registry().read_value(hive, key, name);
  // The size is checked before any byte is indexed below; a value cut short or too long counts as
  // absent, not as zero.
  if (!value || value->bytes.size() != 4) return std::nullopt;
  const auto& b = value->bytes;
  if (value->type == platform::registry_type::dword) {
    // Lowest byte first: 01 00 00 00 gives 1.
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }
  if (value->type == platform::registry_type::dword_big_endian) {
    // Highest byte first: 00 00 00 01 gives 1.
    return std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[0]} << 24;
  }
  return std::nullopt;
}

// Makes an empty text equal to a missing one. Because of this an empty ParentKeyName does not hide
// an entry, and an empty DisplayVersion compares equal to an absent one in the repeat check.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The last component of a folder text, split at "\" and "/".
std::optional<std::string> last_component(std::string_view folder) {
  // "C:\Tools\Editor" gives "Editor"; a bare root has no names and gives nothing, so no drive ends
  // up among the searched names.
  paths::Parts parts = paths::split(folder);
  if (parts.names.empty()) return std::nullopt;
  return parts.names.back();
}

}  // namespace

// Quotes go before backslashes because in "C:\Tools\" with quotes around it the last backslash is
// at the end only once the quote is gone. A bare "C:\" becomes "C:".
std::string clean_install_location(std::string_view location) {
  while (!location.empty() && location.front() == '"') location.remove_prefix(1);
  while (!location.empty() && location.back() == '"') location.remove_suffix(1);
  while (!location.empty() && location.back() == '\\') location.remove_suffix(1);
  return std::string(location);
}

std::size_t component_count(std::string_view path) {
  paths::Parts parts = paths::split(path);
  std::size_t count = parts.names.size();
  const std::string& root = parts.root;
  // A drive root is told apart by the colon in second place; "C:" alone adds one and "C:\" adds
  // two.
  if (root.size() >= 2 && root[1] == ':') {
    count += 1;                                 // the drive
    if (root.size() > 2) count += 1;            // and its root
  } else if (!root.empty()) {
    count += 1;                                 // "/" or a share
  }
  return count;
}

bool runs_inside(const std::string& folder, const std::vector<std::filesystem::path>& running) {
  // The minimum of three keeps a broad folder from claiming unrelated processes: "C:\Tools" counts
  // 3 and is compared, while "C:\" counts 2 and would match everything started from that drive.
  if (folder.empty() || component_count(folder) < 3) return false;
  for (const auto& executable : running) {
    if (paths::starts_with(path_text(executable), folder)) return true;
  }
  return false;
}

// Works in two passes. The first walks the registry and fills `found` and `searched` side by side,
// the second looks for leftovers, which needs the names of all the other entries. Both vectors
// must grow together, since the second pass pairs them by index.
std::vector<AppInfo> list(const Env& env) {
  const std::vector<std::filesystem::path> running = running_executables();
  std::vector<AppInfo> found;
  // Per listed entry: its install folder (empty without one) and its leftover names.
  std::vector<std::pair<std::string, std::vector<std::string>>> searched;
  for (const auto& source : kSources) {
    // A key that cannot be opened only drops its own source, and the walk goes on with the next
    // one.
    if (!platform::registry().open_key(source.hive, source.key, platform::RegistryAccess::read)) continue;
    auto names = platform::registry().subkeys(source.hive, source.key);
    if (!names) continue;
    for (const auto& subkey : *names) {
      const std::string key = std::string(source.key) + "\\" + subkey;
      if (!platform::registry().open_key(source.hive, key, platform::RegistryAccess::read)) continue;
      std::optional<std::string> display_name = read_text(source.hive, key, "DisplayName");
      if (!display_name || display_name->empty()) continue;
      // Both sides are optionals, so a missing value, a text value or any number other than 1 lets
      // the entry through.
      if (read_number(source.hive, key, "SystemComponent") == std::optional<std::uint32_t>(1)) continue;
      if (non_empty(read_text(source.hive, key, "ParentKeyName"))) continue;
      std::optional<std::uint32_t> estimated = read_number(source.hive, key, "EstimatedSize");
      std::optional<std::string> version = non_empty(read_text(source.hive, key, "DisplayVersion"));
      bool repeat = false;
      for (const auto& listed : found) {
        // Two absent versions compare equal, so entries of the same name without a version are
        // also repeats.
        if (listed.name == *display_name && listed.version == version) repeat = true;
      }
      if (repeat) continue;

      std::optional<std::string> folder;
      if (auto location = non_empty(read_text(source.hive, key, "InstallLocation"))) {
        folder = clean_install_location(*location);
      }
      // For "Photo Studio 12.0.3" in "C:\Tools\PStudio" the names are "Photo Studio 12.0.3",
      // "Photo Studio" and "PStudio".
      std::vector<std::string> search{*display_name, base_display_name(*display_name)};
      if (folder) {
        if (auto last = last_component(*folder)) search.push_back(*last);
      }
      // Only neighbours are compared, which covers a display name without a version, where the
      // first two names are the same.
      std::vector<std::string> names_once;
      for (const auto& name : search) {
        if (names_once.empty() || names_once.back() != name) names_once.push_back(name);
      }

      AppInfo app;
      app.id = std::string(source.hive_name) + "\\" + source.key + "\\" + subkey;
      app.name = *display_name;
      app.version = version;
      app.publisher = non_empty(read_text(source.hive, key, "Publisher"));
      app.path = folder ? *folder : app.id;
      // The estimate is in KiB. It is widened to 64 bits before the multiplication, as 4194304 KiB
      // would already overflow 32 bits.
      app.bytes = std::uint64_t{estimated.value_or(0)} * 1024;
      app.is_running = folder && runs_inside(*folder, running);
      std::optional<std::string> uninstall = non_empty(read_text(source.hive, key, "UninstallString"));
      app.removable = uninstall.has_value();
      // The quiet command is only a fallback to show; `removable` depends on UninstallString
      // alone.
      app.uninstall_command = uninstall ? uninstall : non_empty(read_text(source.hive, key, "QuietUninstallString"));
      app.source = AppSource::registry;
      found.push_back(std::move(app));
      // Pushed right after the entry itself, so that index i means the same application in both
      // vectors.
      searched.emplace_back(folder.value_or(std::string()), std::move(names_once));
    }
  }
  // Leftovers once every entry is known: a data folder that is an entry's own install folder, or
  // that holds the data of another listed program (a vendor's folder shared by its programs), is
  // not this entry's to offer.
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Names of every entry but this one; own_leftovers takes out those this entry shares with
    // another.
    std::vector<std::string> others;
    for (std::size_t j = 0; j < found.size(); ++j) {
      if (j != i) others.insert(others.end(), searched[j].second.begin(), searched[j].second.end());
    }
    const auto& [folder, names] = searched[i];
    found[i].leftovers = own_leftovers(env, windows_leftovers(env, names), folder, names, others);
    for (const auto& leftover : found[i].leftovers) found[i].leftovers_bytes += leftover.bytes;
  }
  return found;
}

}  // namespace norvel::apps::windows
