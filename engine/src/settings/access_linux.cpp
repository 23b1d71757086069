// gsettings keys and XDG autostart entries.
#include "settings/access_linux.h"

#include "platform/state_file.h"
#include "platform/tools.h"
#include "settings/tool_errors.h"
#include "text.h"
#include "utf8.h"

namespace norvel::settings {

namespace {

// The largest entry read, and so the largest user copy written.
constexpr std::uint64_t kMaxEntryBytes = 1 << 20;

// Switched on unless absent or "enabled" is exactly false.
bool wants_on(const Observed& wanted) {
  if (wanted.is_absent()) return false;
  const json::Value& value = wanted.value();
  if (!value.is_object()) return true;
  auto found = value.find("enabled");
  return !(found != value.end() && found->is_boolean() && !found->get<bool>());
}

json::Value enabled_value(bool enabled) {
  json::Value value = json::Value::object();
  value["enabled"] = enabled;
  return value;
}

// The failure of a gsettings write that ended well but that a new read does not show.
constexpr std::string_view kNotStored = "La configuraci\xC3\xB3n del escritorio no ha guardado el cambio";

// The failure of an autostart switch after which the entry does not read as switched.
constexpr std::string_view kEntryUnchanged = "La entrada de inicio no ha quedado como se ped\xC3\xAD" "a";

// What gsettings prints for the key now, trimmed; nothing when it cannot be read.
std::optional<std::string> gsettings_text(const std::string& schema, const std::string& key) {
  std::optional<std::string> text = platform::tool_text("gsettings", {"get", schema, key});
  if (!text) return std::nullopt;
  return trim_unicode(*text);
}

// The key's default as its schema gives it: gsettings asked through the memory backend, which
// holds no stored values (`env` sets the variable for that one run; no shell).
std::optional<std::string> gsettings_default(const std::string& schema, const std::string& key) {
  std::optional<std::string> text =
      platform::tool_text("env", {"GSETTINGS_BACKEND=memory", "gsettings", "get", schema, key});
  if (!text) return std::nullopt;
  return trim_unicode(*text);
}

bool path_exists(const std::filesystem::path& path) {
  auto info = platform::os().file_info(path);
  return info.ok() || info.error().kind != platform::ErrorKind::not_found;
}

std::optional<std::string> read_entry(const std::filesystem::path& path) {
  auto content = platform::os().read_file(path, kMaxEntryBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> desktop_fields(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  bool inside = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii(line);
    if (!line.empty() && line.front() == '#') continue;
    if (!line.empty() && line.front() == '[') {
      inside = line == "[Desktop Entry]";
      continue;
    }
    if (!inside) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    if (key.find('[') != std::string_view::npos) continue;
    fields.emplace_back(std::string(trim_ascii(key)), std::string(trim_ascii(line.substr(equals + 1))));
  }
  return fields;
}

const std::string* first_entry_field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
  for (const auto& [name, value] : fields) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool autostart_enabled(std::string_view entry) {
  const auto fields = desktop_fields(entry);
  const std::string* hidden = first_entry_field(fields, "Hidden");
  if (hidden && *hidden == "true") return false;
  const std::string* gnome = first_entry_field(fields, "X-GNOME-Autostart-enabled");
  return !(gnome && *gnome == "false");
}

std::string set_hidden(std::string_view entry, bool hidden) {
  const std::string new_line = std::string("Hidden=") + (hidden ? "true" : "false");
  std::vector<std::string> kept;
  bool in_entry_group = false;
  bool placed = false;
  for (std::string_view line : text_lines(entry)) {
    const std::string trimmed = trim_unicode(utf8::lossy(line));
    if (std::string_view(trimmed).starts_with("[")) {
      if (in_entry_group && !placed) {
        kept.push_back(new_line);
        placed = true;
      }
      in_entry_group = trimmed == "[Desktop Entry]";
      kept.emplace_back(line);
      continue;
    }
    if (in_entry_group) {
      const std::size_t equals = trimmed.find('=');
      const std::string key = equals == std::string::npos ? trimmed : trim_unicode(std::string_view(trimmed).substr(0, equals));
      if (key == "Hidden") {
        if (!placed) {
          kept.push_back(new_line);
          placed = true;
        }
        continue;
      }
    }
    kept.emplace_back(line);
  }
  if (!placed) kept.push_back(new_line);
  std::string out;
  for (const std::string& line : kept) {
    out += line;
    out += '\n';
  }
  return out;
}

std::vector<std::string> without_hidden(std::string_view entry) {
  std::vector<std::string> out;
  for (std::string_view raw : text_lines(entry)) {
    const std::string_view line = trim_ascii_end(raw);
    if (line.empty()) continue;
    if (trim_ascii_start(line).starts_with("Hidden")) continue;
    out.emplace_back(line);
  }
  return out;
}

bool plain_file_name(std::string_view file) {
  if (file.empty() || file == "." || file == "..") return false;
  return file.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace linux {

AutostartFolders autostart_folders() {
  AutostartFolders in_use;
  in_use.user = folders::autostart_dir();
  return in_use;
}

AccessResult<Observed> read(const std::string& schema, const std::string& key) {
  std::optional<std::string> text = gsettings_text(schema, key);
  if (!text) return AccessError::unsupported();
  return Observed::present(json::Value(std::move(*text)));
}

AccessResult<void> write(const std::string& schema, const std::string& key, const Observed& wanted) {
  const bool setting = wanted.is_present() && wanted.value().is_string();
  // gsettings ends well also when dconf could not store the change (a read-only database folder,
  // a full disk): it only warns on standard error. So the change counts only once a new read
  // shows it.
  std::optional<std::string> before;
  if (!setting) before = gsettings_text(schema, key);
  const std::optional<std::string> schema_default = setting ? std::nullopt : gsettings_default(schema, key);
  auto ran = platform::run("gsettings", setting ? std::vector<std::string>{"set", schema, key, wanted.value().get<std::string>()}
                                      : std::vector<std::string>{"reset", schema, key});
  if (!ran) return AccessError::failed(ran.error().message);
  if (ran->exit_code != 0) return failed(*ran);
  const std::optional<std::string> after = gsettings_text(schema, key);
  const std::string warning = trim_unicode(utf8::lossy(ran->err));
  // A reset looks for the schema's default, or at least a changed value (a system database may
  // give a default of its own). Whether gsettings warns is no sign: dconf's failure may come after
  // gsettings has already ended. Without the default to compare, a reset counts when it warned of
  // nothing.
  const bool shown = setting    ? after == trim_unicode(wanted.value().get<std::string>())
                     : schema_default ? after && (after == schema_default || after != before)
                                : after && (after != before || warning.empty());
  if (shown) return done();
  std::string message(kNotStored);
  if (!warning.empty()) message += ": " + warning;
  return AccessError::failed(std::move(message));
}

namespace {

// A switched entry counts when it then reads as switched: a user copy removed in favour of a
// system copy that is itself off, for one, leaves the entry off.
AccessResult<void> autostart_shown(const AutostartFolders& folders, const std::string& file, bool on) {
  AccessResult<Observed> now = read_autostart(folders, file);
  if (now && *now == Observed::present(enabled_value(on))) return done();
  return AccessError::failed(std::string(kEntryUnchanged));
}

}  // namespace

AccessResult<Observed> read_autostart(const std::string& file) { return read_autostart(autostart_folders(), file); }

AccessResult<Observed> read_autostart(const AutostartFolders& folders, const std::string& file) {
  if (!plain_file_name(file)) return AccessError::unsupported();
  std::filesystem::path chosen = folders.system / text_path(file);
  if (folders.user && path_exists(*folders.user / text_path(file))) chosen = *folders.user / text_path(file);
  auto content = read_entry(chosen);
  if (!content) return AccessError::unsupported();
  return Observed::present(enabled_value(autostart_enabled(*content)));
}

AccessResult<void> write_autostart(const std::string& file, const Observed& wanted) {
  return write_autostart(autostart_folders(), file, wanted);
}

AccessResult<void> write_autostart(const AutostartFolders& folders, const std::string& file, const Observed& wanted) {
  if (!plain_file_name(file)) return AccessError::unsupported();
  const bool on = wants_on(wanted);
  if (!folders.user) return AccessError::unsupported();
  const std::filesystem::path user_copy = *folders.user / text_path(file);
  const std::filesystem::path system_copy = folders.system / text_path(file);
  const bool has_user_copy = path_exists(user_copy);
  auto source = read_entry(has_user_copy ? user_copy : system_copy);
  if (!source) return AccessError::unsupported();
  if (on && has_user_copy) {
    if (auto system_text = read_entry(system_copy); system_text && without_hidden(*system_text) == without_hidden(*source)) {
      if (auto removed = platform::os().remove_file(user_copy); !removed) {
        return AccessError::failed(removed.error().message);
      }
      return autostart_shown(folders, file, on);
    }
  }
  if (auto made = platform::os().create_directories(*folders.user); !made) {
    return AccessError::failed(made.error().message);
  }
  if (auto written = platform::write_state_file(user_copy, set_hidden(*source, !on), kMaxEntryBytes); !written) {
    return AccessError::failed(written.error().message);
  }
  return autostart_shown(folders, file, on);
}

}  // namespace linux

}  // namespace norvel::settings
