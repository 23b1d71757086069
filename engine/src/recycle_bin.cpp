// Moving one path to the Recycle Bin, through the platform layer.
#include "recycle_bin.h"

#include "guard.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel {

Result<void> to_trash(const Env& env, const std::filesystem::path& path) {
  platform::Os& system = platform::os();
  // The Trash follows the data folder: one that XDG_DATA_HOME leads into another user's home or a
  // system folder would receive this user's files there.
  for (const std::filesystem::path& data : system.trash_data_folders()) {
    if (guard::is_unsafe_variable_folder("XDG_DATA_HOME", path_text(data), env)) {
      return make_error("not moved: the Trash would be " + path_text(data / "Trash") +
                        ", in a folder that is not this user's own");
    }
  }
  auto moved = system.move_to_trash(path);
  if (!moved) return make_error(moved.error().message);
  return success();
}

}  // namespace norvel
