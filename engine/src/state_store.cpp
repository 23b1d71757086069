// State stores: the lock refused when it cannot keep other instances out, one reading per cycle,
// and saves through the platform layer's writer.
#include "state_store.h"

#include "platform/platform.h"
#include "text.h"

namespace norvel::state_store {

Result<Held> detail::lock(const Store& store) {
  auto lock = std::make_unique<platform::StateFileLock>(store.file);
  // The constructor reports a failed lock through problem(), so this must be asked before a Held
  // is handed out.
  if (std::optional<platform::OsError> problem = lock->problem()) {
    const std::string lock_name = path_text(platform::lock_path(store.file));
    return make_error("No se pudo tomar el archivo de bloqueo " + lock_name + " (" + problem->message +
                      "), que evita que dos Norvel en marcha cambien a la vez el mismo archivo: quita o cambia de "
                      "nombre lo que ocupa ese nombre y vuelve a intentarlo. No se ha cambiado nada.");
  }
  return Held(store, std::move(lock));
}

Text read(const Store& store) {
  auto content = platform::read_state_file(store.file, store.max_bytes);
  if (content) return {Found::valid, std::move(*content), {}};
  // A missing file is no damage: it gives the default Text, without an error message. Any other
  // failure counts as damaged and carries the system's message.
  if (content.error().kind == platform::ErrorKind::not_found) return {};
  return {Found::damaged, {}, content.error().message};
}

Result<void> Held::save_text(std::string_view text) {
  // The store's own policy for damaged files applies only while the file is known to be damaged;
  // otherwise the save simply replaces it.
  const Damaged damaged = found_ == Found::damaged ? store_.damaged : Damaged::replace;
  if (auto written = platform::to_result(platform::write_state_file(store_.file, text, store_.max_bytes, damaged));
      !written) {
    return written;
  }
  // Set only after a successful write, so a retry after a failed save still follows the
  // damaged-file policy.
  found_ = Found::valid;
  return success();
}

// Takes no lock itself and passes no damaged-file policy, leaving that to the writer's default.
Result<void> write(const Store& store, std::string_view text) {
  return platform::to_result(platform::write_state_file(store.file, text, store.max_bytes));
}

}  // namespace norvel::state_store
