// Start at login on Linux: the XDG autostart entry.
#include "autostart.h"

#include <string>
#include <system_error>

#include "platform/platform.h"
#include "state_store.h"

namespace norvel::autostart {
namespace {

// The startup listing reads entries up to this size; the entry is a few hundred bytes.
constexpr std::size_t kMaxAutostartEntryBytes = 1 << 20;

}  // namespace

Result<bool> is_enabled() {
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
  auto path = entry_path();
  if (!path) return make_error(std::string(state_store::kNoConfigurationFolder));
  return state_store::write({*path, kMaxAutostartEntryBytes, state_store::Damaged::replace}, entry_text(*exe));
}

Result<void> disable() {
  auto path = entry_path();
  if (!path) return success();
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return make_error(platform::error_text(ec.value()));
  return success();
}

}  // namespace norvel::autostart
