// Start at login through the platform's own place for it.
#include "autostart.h"

#include <string>
#include <system_error>

#include "folders.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "state_store.h"

namespace norvel::autostart {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kName(folders::kProductName);
// The startup listing reads entries up to this size; the entry is a few hundred bytes.
constexpr std::size_t kMaxEntryBytes = 1 << 20;

// A desktop-entry Exec argument: quoted when it holds a reserved character, with `"`, "`", "$"
// and "\" escaped; "%" doubled.
std::string exec_argument(const std::string& text) {
  bool plain = text.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%%";
    else if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += std::string("\\") + c;
    else out += c;
  }
  if (plain) return out;
  // The desktop-entry format escapes "\" once more in string values.
  std::string escaped;
  for (char c : "\"" + out + "\"") {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

Result<std::string> program() {
  auto exe = platform::os().executable_path();
  if (!exe) return platform::to_result(exe.error());
  return platform::path_to_utf8(*exe);
}

}  // namespace

std::optional<std::filesystem::path> entry_path() { return folders::autostart_entry(); }

std::string entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Norvel\n"
         "Comment=Abre Norvel al iniciar sesión\n"
         "Exec=" + exec_argument(program) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

Result<bool> is_enabled() {
  if (platform::kSystem == platform::System::windows) {
    auto value = platform::registry().read_value(platform::RegistryHive::current_user, kRunKey, kName);
    if (value) return true;
    if (value.error().kind == platform::ErrorKind::not_found) return false;
    return platform::to_result(value.error());
  }
  auto path = entry_path();
  if (!path) return false;
  std::error_code ec;
  bool exists = std::filesystem::is_regular_file(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return make_error(platform::error_text(ec.value()));
  return exists;
}

Result<void> enable() {
  auto exe = program();
  if (!exe) return Error{exe.error()};
  if (platform::kSystem == platform::System::windows) {
    platform::RegistryValue value{platform::registry_type::string, platform::string_bytes("\"" + *exe + "\"")};
    auto written = platform::registry().write_value(platform::RegistryHive::current_user, kRunKey, kName, value);
    return platform::to_result(written);
  }
  auto path = entry_path();
  if (!path) return make_error(std::string(state_store::kNoConfigurationFolder));
  return state_store::write({*path, kMaxEntryBytes, state_store::Damaged::replace}, entry_text(*exe));
}

Result<void> disable() {
  if (platform::kSystem == platform::System::windows) {
    auto removed = platform::registry().delete_value(platform::RegistryHive::current_user, kRunKey, kName);
    if (!removed && removed.error().kind != platform::ErrorKind::not_found) return platform::to_result(removed.error());
    return success();
  }
  auto path = entry_path();
  if (!path) return success();
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return make_error(platform::error_text(ec.value()));
  return success();
}

}  // namespace norvel::autostart
