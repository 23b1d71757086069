// Moving one path to the Recycle Bin, through the platform layer.
#include "recycle_bin.h"

#include "guard.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel {

namespace {

// The Trash follows the data folder: one that XDG_DATA_HOME leads into another user's home or a
// system folder would receive this user's files there.
Result<void> trash_destination(const Env& env) {
  for (const std::filesystem::path& data : platform::os().trash_data_folders()) {
    if (guard::is_unsafe_variable_folder("XDG_DATA_HOME", path_text(data), env)) {
      return make_error("not moved: the Trash would be " + path_text(data / "Trash") +
                        ", in a folder that is not this user's own");
    }
  }
  return success();
}

}  // namespace

Result<void> to_trash(const Env& env, const std::filesystem::path& path) { return TrashMover(env).move(path); }

Result<void> TrashMover::move(const std::filesystem::path& path) {
  if (!destination_) destination_ = trash_destination(env_);
  if (!*destination_) return *destination_;
  return platform::to_result(platform::os().move_to_trash(path));
}

}  // namespace norvel
