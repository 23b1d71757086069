// Small files written in place, failures as the system's own text.
#include "text_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

namespace norvel {

std::optional<std::string> read_text_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
  } catch (const std::exception&) {  // a read error
    return std::nullopt;
  }
}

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
