// Native helpers over the platform layer: nothing here calls the operating system directly.
#include "system_actions.h"

#include "env.h"
#include "platform/platform.h"
#include "platform/reveal.h"
#include "text.h"

namespace norvel::system_actions {

void to_json(json::Value& json, const PlatformInfo& info) {
  json = {{"os", info.os}, {"elevated", info.elevated}, {"can_elevate", info.can_elevate}};
}

PlatformInfo platform_info() {
  Platform platform = platform::kSystem;
  PlatformInfo info;
  info.os = std::string(platform_name(platform));
  info.elevated = platform::os().is_elevated();
  info.can_elevate = platform == Platform::windows;
  return info;
}

Result<void> relaunch_elevated() {
  if (platform::kSystem != Platform::windows) {
    return make_error("Norvel no puede abrirse como administrador en este sistema.");
  }
  auto exe = platform::os().executable_path();
  if (!exe) return platform::to_result(exe.error());
  if (!platform::os().shell_execute("runas", path_text(*exe))) {
    return make_error("Windows no permitió abrir Norvel como administrador.");
  }
  return success();
}

Result<void> reveal(const std::string& path) {
  std::filesystem::path target = text_path(path);
  if (path.empty() || !platform::os().file_info(target)) return make_error("Ese archivo ya no está ahí.");
  return platform::to_result(platform::reveal(target));
}

bool is_settings_link(std::string_view uri) {
  bool prefix = uri.starts_with("ms-settings:") || uri.starts_with("windowsdefender:");
  return prefix && uri.find_first_of(" \"|&") == std::string_view::npos;
}

Result<void> open_settings(const std::string& uri) {
  if (!is_settings_link(uri)) return make_error("Ese enlace no es de la configuración del sistema.");
  if (platform::kSystem != Platform::windows) return make_error("Windows no pudo abrir la configuración.");
  if (!platform::os().shell_execute("open", uri)) return make_error("Windows no pudo abrir la configuración.");
  return success();
}

}  // namespace norvel::system_actions
