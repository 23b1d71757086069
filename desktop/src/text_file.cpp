// Small files: capped reads, state files replaced through the platform layer's writer, failures as
// the system's own text.
#include "text_file.h"

#include <system_error>

#include "platform/platform.h"
#include "platform/state_file.h"

namespace norvel {

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // The whole-file read opens only regular files, without waiting on a pipe, and stops at the cap.
  auto content = platform::os().read_file(file, max_bytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

Result<void> replace_state_file(const std::filesystem::path& file, const std::string& content, std::size_t max_bytes,
                                bool keep_damaged) {
  auto written = platform::write_state_file(file, content, max_bytes,
                                            keep_damaged ? platform::Damaged::keep_aside : platform::Damaged::replace);
  if (!written) return make_error(written.error().message);
  return success();
}

std::optional<std::string> load_config_text(const ConfigFile& config) {
  if (!config.file) return std::nullopt;
  return read_text_file(*config.file, config.max_bytes);
}

Result<void> save_config_text(const ConfigFile& config, const std::string& text) {
  if (!config.file) return make_error("No se encontró la carpeta de configuración.");
  const std::filesystem::path& file = *config.file;
  // The check of what stands there and the rename are one step for every running instance.
  platform::StateFileLock lock(file);
  std::error_code ec;
  bool damaged = false;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
    std::optional<std::string> content = read_text_file(file, config.max_bytes);
    damaged = !content || !config.readable(*content);
  }
  return replace_state_file(file, text, config.max_bytes, damaged);
}

}  // namespace norvel
