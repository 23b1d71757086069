// Moving one path to the Recycle Bin, through the platform layer.
#include "recycle_bin.h"

#include "platform/platform.h"

namespace norvel {

Result<void> to_trash(const std::filesystem::path& path) {
  auto moved = platform::os().move_to_trash(path);
  if (!moved) return make_error(moved.error().message);
  return success();
}

}  // namespace norvel
