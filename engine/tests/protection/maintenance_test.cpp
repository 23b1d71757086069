// The maintenance tasks: the probe on Windows and Linux, the cache deletions and the programs run.
#include "protection/maintenance.h"

#include <gtest/gtest.h>

#include "fake_home.h"

namespace norvel::protection::maintenance {
namespace {

using testing::write_file;

// Runs the maintenance tasks against a temporary home whose Local folder holds the Explorer
// caches. probe() describes the four tasks, run() does one by id, and run_all() does a list and
// returns the ids that worked. The fixture's tool handler answers for the programs and fails only
// the one named in failing_, while the fake records the calls. Some tests index the probe's result
// by position: dns, thumbnails, icons, components.
class MaintenanceTest : public testing::FakeHome {
 protected:
  // Without LOCALAPPDATA the cache folder cannot be named, which is a different case from a named
  // folder that does not exist.
  Env windows(bool with_local = true) {
    std::map<std::string, std::string> vars;
    if (with_local) vars["LOCALAPPDATA"] = local_.string();
    return Env::make(Platform::windows, home_, vars);
  }
  // The Explorer cache folder as the tasks name it (a Windows path: its last part is one name here).
  std::filesystem::path cache() const { return local_.string() + "\\Microsoft\\Windows\\Explorer"; }
  // The base runs first, since local_ is built from home_. The handler reads failing_ at call time
  // through this, so a test can change it midway; while it is empty no program fails.
  void SetUp() override {
    FakeHome::SetUp();
    local_ = home_ / "Local";
    fake_.tool_handler = [this](const std::vector<std::string>& argv) -> platform::OsResult<platform::ToolOutput> {
      return platform::ToolOutput{argv[0] == failing_ ? 1 : 0, "", ""};
    };
  }
  std::filesystem::path local_;
  std::string failing_;
};

TEST_F(MaintenanceTest, ProbeOnWindows) {
  write_file(cache() / "thumbcache_1.db", std::string(60, 'x'));
  EXPECT_EQ(json::compact(json::Value(probe(windows()))),
            R"([{"id":"dns","title":"Vaciar la caché DNS","detail":"Arregla webs que no cargan o cargan una versión antigua tras cambiar de red.","needs_admin":false,"available":true,"note":null,"recommended":true},)"
            R"({"id":"thumbnails","title":"Restablecer las miniaturas","detail":"Vuelve a generar las miniaturas del Explorador de archivos.","needs_admin":false,"available":true,"note":null,"recommended":false},)"
            R"({"id":"icons","title":"Reconstruir la caché de iconos","detail":"Arregla iconos en blanco o que no son los de su app.","needs_admin":false,"available":true,"note":null,"recommended":false},)"
            R"({"id":"components","title":"Quitar restos de actualizaciones","detail":"Borra versiones antiguas de componentes que Windows Update ya reemplazó. Tarda varios minutos.","needs_admin":true,"available":false,"note":"Reinicia Norvel como administrador para ejecutarla.","recommended":false}])");
  // Elevation makes components available and drops its note; in the same probe the missing
  // LOCALAPPDATA disables the two cache tasks.
  fake_.elevated = true;
  const auto tasks = probe(windows(false));
  EXPECT_FALSE(tasks[1].available);
  EXPECT_FALSE(tasks[2].available);
  EXPECT_TRUE(tasks[3].available);
  EXPECT_EQ(tasks[3].note, std::nullopt);
}

TEST_F(MaintenanceTest, ThumbnailCacheRecommendedAboveOneHundredMillionBytes) {
  std::filesystem::create_directories(cache());
  // The comma operator creates the file before resize_file needs it. Exactly 100,000,000 bytes is
  // not above the limit; the one-byte .tmp file below brings the sum to 100,000,001, so the total
  // is not limited to .db files.
  std::filesystem::resize_file((write_file(cache() / "thumbcache_a.db", ""), cache() / "thumbcache_a.db"), 100'000'000);
  EXPECT_FALSE(probe(windows())[1].recommended);
  std::filesystem::resize_file((write_file(cache() / "thumbcache_b.tmp", ""), cache() / "thumbcache_b.tmp"), 1);
  EXPECT_TRUE(probe(windows())[1].recommended);
}

TEST_F(MaintenanceTest, LinuxListsTheFourAsUnavailable) {
  const auto tasks = probe(Env::make(Platform::linux, home_, {}));
  ASSERT_EQ(tasks.size(), 4u);
  for (const Task& task : tasks) {
    EXPECT_FALSE(task.available) << task.id;
    EXPECT_FALSE(task.recommended) << task.id;
    EXPECT_EQ(task.note, "Solo está disponible en Windows.");
  }
  EXPECT_TRUE(run_all(Env::make(Platform::linux, home_, {}), {"dns"}).empty());
  EXPECT_TRUE(fake_.calls().tools.empty());
}

TEST_F(MaintenanceTest, RunKeepsTheAvailableTasksThatSucceededInOrder) {
  write_file(cache() / "thumbcache_1.db", "x");
  write_file(cache() / "thumbcache_2.db", "x");
  // Deletion matches names by case and extension, so this file and the .txt stay, and a folder is
  // left alone even when its name fits.
  write_file(cache() / "Thumbcache_3.db", "x");
  write_file(cache() / "thumbcache_4.txt", "x");
  std::filesystem::create_directories(cache() / "thumbcache_dir.db");
  write_file(cache() / "iconcache_1.db", "x");
  failing_ = "ipconfig";
  // dns is left out because ipconfig fails, components because it needs elevation, and nope
  // because no task has that id. The second thumbnails finds nothing left to delete and still
  // succeeds.
  EXPECT_EQ(run_all(windows(), {"thumbnails", "dns", "components", "nope", "icons", "thumbnails"}),
            (std::vector<std::string>{"thumbnails", "icons", "thumbnails"}));
  EXPECT_FALSE(std::filesystem::exists(cache() / "thumbcache_1.db"));
  EXPECT_FALSE(std::filesystem::exists(cache() / "thumbcache_2.db"));
  EXPECT_TRUE(std::filesystem::exists(cache() / "Thumbcache_3.db"));
  EXPECT_TRUE(std::filesystem::exists(cache() / "thumbcache_4.txt"));
  EXPECT_TRUE(std::filesystem::exists(cache() / "thumbcache_dir.db"));
  EXPECT_FALSE(std::filesystem::exists(cache() / "iconcache_1.db"));
  // The failed dns did start its program; components, being unavailable, started none.
  EXPECT_EQ(fake_.calls().tools, (std::vector<std::vector<std::string>>{{"ipconfig", "/flushdns"}, {"ie4uinit.exe", "-show"}}));

  failing_.clear();
  fake_.elevated = true;
  EXPECT_EQ(run_all(windows(), {"dns", "dns", "components"}), (std::vector<std::string>{"dns", "dns", "components"}));
  EXPECT_EQ(fake_.calls().tools.back(),
            (std::vector<std::string>{"Dism.exe", "/Online", "/Cleanup-Image", "/StartComponentCleanup"}));
}

TEST_F(MaintenanceTest, CacheTasksWithoutTheirFolder) {
  EXPECT_TRUE(run(windows(), "thumbnails"));  // the folder is missing: nothing to reset
  EXPECT_TRUE(run(windows(), "icons"));
  EXPECT_FALSE(run(windows(false), "thumbnails"));
  // Here icons reports failure although its program ends with exit code 0, because the cache
  // folder has no name.
  EXPECT_FALSE(run(windows(false), "icons"));
  EXPECT_EQ(fake_.calls().tools.size(), 2u);  // ie4uinit runs for "icons" in every case
  EXPECT_FALSE(run(windows(), "other"));
}

}  // namespace
}  // namespace norvel::protection::maintenance
