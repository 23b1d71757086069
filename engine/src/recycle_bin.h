// Moving one path to the Recycle Bin (Windows) or the Trash (Linux), as the cleanup's rules, the
// uninstaller, the startup list and the file tools ask.
#pragma once

#include <filesystem>
#include <optional>

#include "env.h"
#include "result.h"

namespace norvel {

// Moves the path, a folder with everything below it, to the Recycle Bin with the system's default
// settings. On failure the path stays where it was and the error text is the Recycle Bin
// operation's own description. A Trash that would lie in a data folder which is no place of this
// user's own (Os::trash_data_folders judged as guard::is_unsafe_variable_folder judges
// XDG_DATA_HOME: a system folder, any account's home or a folder above one, a folder another user
// owns or that is not there) takes nothing: the move is refused with an error naming that Trash,
// whatever the path's volume, and nothing is moved or removed. Any thread; calls are independent.
Result<void> to_trash(const Env& env, const std::filesystem::path& path);

// to_trash for many paths: the Trash is judged once, when the first path goes (the judgement rests
// on the environment alone), and every move after that takes its answer. One thread.
class TrashMover {
 public:
  explicit TrashMover(const Env& env) : env_(env) {}
  Result<void> move(const std::filesystem::path& path);

 private:
  const Env& env_;
  std::optional<Result<void>> destination_;  // the judgement of the Trash, once made
};

}  // namespace norvel
