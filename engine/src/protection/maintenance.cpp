// The maintenance tasks: their probe, the cache deletions and the system programs they run.
#include "protection/maintenance.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/tools.h"
#include "size.h"
#include "text.h"

namespace norvel::protection::maintenance {
namespace {

using platform::os;

// Describes and runs four upkeep tasks, two through system programs and two by deleting Explorer's
// cache files. The probe function builds the fixed list and then marks what this machine can run,
// while run maps an id to its action. run_all joins them: it probes once, drops the requested ids
// that are not available and runs the rest one after another. Measuring and deleting both take
// their folder from explorer_cache, so they look at the same files.
constexpr std::uint64_t kLargeThumbnailCache = 100'000'000;
constexpr const char* kOnlyWindows = "Solo está disponible en Windows.";

// The program ran and exited with code 0.
bool quiet(const std::string& program, const std::vector<std::string>& arguments) {
  // A program that could not be run and one that exits with another code give the same false; its
  // output is dropped.
  auto ran = platform::run(program, arguments);
  return ran && ran->exit_code == 0;
}

std::uint64_t thumbnail_cache_bytes(const std::optional<std::filesystem::path>& folder) {
  // A folder that is unknown or cannot be listed counts as 0 bytes, so the thumbnail task is then
  // not recommended.
  if (!folder) return 0;
  auto listing = os().list_directory(*folder);
  if (!listing) return 0;
  std::uint64_t bytes = 0;
  for (const platform::DirEntry& entry : *listing) {
    if (!entry.info) continue;
    if (path_text(entry.path.filename()).starts_with("thumbcache_")) bytes += measure(entry.path).bytes;
  }
  return bytes;
}

// Deletes the regular "<prefix>*.db" files directly in the cache folder. False only when some
// deletion failed and none succeeded; true when the folder cannot be listed (nothing to reset).
bool delete_caches(const std::optional<std::filesystem::path>& folder, std::string_view prefix) {
  // No folder could be named at all, which counts as failure, unlike a named folder that cannot be
  // listed.
  if (!folder) return false;
  auto listing = os().list_directory(*folder);
  if (!listing) return true;
  std::size_t deleted = 0, failed = 0;
  for (const platform::DirEntry& entry : *listing) {
    // Links and folders are left alone even when their names match, as are entries whose details
    // could not be read.
    if (!entry.info || entry.info->kind != platform::FileKind::file || entry.info->is_link) continue;
    const std::string name = path_text(entry.path.filename());
    // Both ends must match: "thumbcache_256.db" is deleted, "thumbcache_256.db.tmp" stays.
    if (!name.starts_with(prefix) || !name.ends_with(".db")) continue;
    (os().remove_file(entry.path) ? deleted : failed) += 1;
  }
  // Three deleted and two failed gives true, none deleted and two failed gives false, and no
  // matching file at all gives true.
  return deleted > 0 || failed == 0;
}

}  // namespace

void to_json(json::Value& json, const Task& task) {
  json = {{"id", task.id},
          {"title", task.title},
          {"detail", task.detail},
          {"needs_admin", task.needs_admin},
          {"available", task.available},
          {"note", task.note},
          {"recommended", task.recommended}};
}

std::optional<std::filesystem::path> explorer_cache(const Env& env) {
  std::optional<std::string_view> local = env.var("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return text_path(std::string(*local) + "\\Microsoft\\Windows\\Explorer");
}

std::vector<Task> probe(const Env& env) {
  // The code below refers to these tasks by position (1 thumbnails, 2 icons, 3 components), so a
  // change of order here must be made there too.
  std::vector<Task> tasks = {
      {"dns", "Vaciar la caché DNS", "Arregla webs que no cargan o cargan una versión antigua tras cambiar de red.",
       false, true, std::nullopt, true},
      {"thumbnails", "Restablecer las miniaturas", "Vuelve a generar las miniaturas del Explorador de archivos.", false,
       false, std::nullopt, false},
      {"icons", "Reconstruir la caché de iconos", "Arregla iconos en blanco o que no son los de su app.", false, false,
       std::nullopt, false},
      {"components", "Quitar restos de actualizaciones",
       "Borra versiones antiguas de componentes que Windows Update ya reemplazó. Tarda varios minutos.", true, false,
       std::nullopt, false},
  };
  if (env.platform != Platform::windows) {
    // These are Windows' own programs and caches; nothing here can run them.
    for (Task& task : tasks) {
      // Needed for the DNS task as well, which the list above starts as available and recommended.
      task.available = false;
      task.recommended = false;
      task.note = kOnlyWindows;
    }
    return tasks;
  }
  const bool admin = os().is_elevated();
  const std::optional<std::filesystem::path> cache = explorer_cache(env);
  tasks[1].available = cache.has_value();
  // Strictly more than the limit: 100,000,000 bytes is not recommended, one byte more is.
  tasks[1].recommended = thumbnail_cache_bytes(cache) > kLargeThumbnailCache;
  tasks[2].available = cache.has_value();
  // DISM needs administrator rights to service the running system, so without them the task is
  // shown with a note and run_all skips it.
  tasks[3].available = admin;
  if (!admin) tasks[3].note = "Reinicia Norvel como administrador para ejecutarla.";
  return tasks;
}

bool run(const Env& env, const std::string& id) {
  // Keeps a direct call from starting programs or deleting files on another system, since run does
  // not consult the probe.
  if (env.platform != Platform::windows) return false;
  if (id == "dns") return quiet("ipconfig", {"/flushdns"});
  if (id == "components") return quiet("Dism.exe", {"/Online", "/Cleanup-Image", "/StartComponentCleanup"});
  if (id == "thumbnails") return delete_caches(explorer_cache(env), "thumbcache_");
  if (id == "icons") {
    // The deletion comes first so that the refresh below follows it, and its result is kept
    // because it alone decides success.
    const bool deleted = delete_caches(explorer_cache(env), "iconcache_");
    quiet("ie4uinit.exe", {"-show"});  // refreshes the shell's icons; its outcome does not count
    return deleted;
  }
  return false;
}

std::vector<std::string> run_all(const Env& env, const std::vector<std::string>& ids) {
  std::vector<std::string> available;
  // Availability is read once, before the first task, and is not checked again between tasks.
  for (const Task& task : probe(env)) {
    if (task.available) available.push_back(task.id);
  }
  std::vector<std::string> succeeded;
  for (const std::string& id : ids) {
    // Unknown ids are dropped here too, since the probe does not list them. A skipped id and a
    // failed one look the same to the caller: both are missing from the result.
    if (std::find(available.begin(), available.end(), id) == available.end()) continue;
    if (run(env, id)) succeeded.push_back(id);
  }
  return succeeded;
}

}  // namespace norvel::protection::maintenance
