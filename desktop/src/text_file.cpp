// Small files written in place, failures as the system's own text.
#include "text_file.h"

#include <cerrno>
#include <fstream>

#include "platform/platform.h"

namespace norvel {

Result<void> write_text_file(const std::filesystem::path& file, const std::string& content) {
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return make_error(platform::error_text(errno ? errno : EIO));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) return make_error(platform::error_text(errno ? errno : EIO));
  return success();
}

}  // namespace norvel
