// The disk walks beside what real Linux file systems hold besides files and folders: fifos,
// sockets and device nodes, folders that list but cannot be entered, and sparse files whose sizes
// add up past what 64 bits hold (on a tmpfs mount of the test's own). Mounting and device nodes
// need root: those rows skip with the reason otherwise.
#ifndef _WIN32

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "disk/dupes.h"
#include "disk/large_files.h"
#include "disk/lens.h"
#include "disk_tree.h"

namespace norvel::disk {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// A socket file bound at the path; the descriptor is closed, the file stays.
bool make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

LensNode child_named(const LensNode& node, const std::string& name) {
  for (const LensNode& child : node.children)
    if (child.name == name) return child;
  ADD_FAILURE() << "no child " << name;
  return {};
}

TEST(SpecialFiles, OnlyRegularFilesAreLargeFiles) {
  TempTree tree;
  tree.file("a.bin", 10);
  ASSERT_EQ(::mkfifo((tree / "tubo").c_str(), 0644), 0);
  ASSERT_TRUE(make_socket(tree / "enchufe"));
  // A device node needs root; without it the fifo and the socket still show the fault.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod((tree / "nulo").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
  }
  const Env env = Env::make(Platform::linux, tree.root(), {});
  EventSink sink = [](Event) {};
  std::atomic<bool> never{false};
  auto report = large_files_cancellable(env, LargeFilesOptions{0, 300, 0}, never, sink);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> names;
  for (const LargeFile& file : report->files) names.push_back(file.name);
  EXPECT_EQ(names, std::vector<std::string>{"a.bin"});
  EXPECT_EQ(report->scanned_files, 1u);
}

TEST(SpecialFiles, TheSpaceMapRefusesARootThatIsNoFolder) {
  TempTree tree;
  tree.file("a.bin", 10);
  ASSERT_EQ(::mkfifo((tree / "tubo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    fs::path root;
  };
  const Case cases[] = {
      {"a fifo", tree / "tubo"},
      {"a file", tree / "a.bin"},
      {"a device node", "/dev/null"},
  };
  EventSink sink = [](Event) {};
  std::atomic<bool> never{false};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    LensOptions options;
    options.root = row.root;
    auto report = lens_cancellable(Env::make(Platform::linux, tree.root(), {}), options, never, sink);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), std::string(kNotAFolder) + row.root.string());
  }
}

TEST(SpecialFiles, AFolderThatCannotBeEnteredIsUnreadable) {
  TempTree tree;
  tree.file("cerrada/dentro.bin", 100);
  tree.file("abierta/dentro.bin", 50);
  ASSERT_EQ(::chmod((tree / "cerrada").c_str(), 0644), 0);  // its names can be read, its entries not
  // Root may enter any folder: the walk runs as an ordinary user for the while.
  const bool was_root = ::geteuid() == 0;
  if (was_root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  EventSink sink = [](Event) {};
  std::atomic<bool> never{false};
  LensOptions options;
  options.root = tree.root();
  auto report = lens_cancellable(Env::make(Platform::linux, tree.root(), {}), options, never, sink);
  if (was_root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ::chmod((tree / "cerrada").c_str(), 0755);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(child_named(report->root, "cerrada").unreadable);
  EXPECT_FALSE(child_named(report->root, "abierta").unreadable);
  EXPECT_EQ(report->unreadable, std::vector<std::string>{(tree / "cerrada").string()});
}

TEST(SpecialFiles, SizesPastSixtyFourBitsSaturate) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempTree tree;
  const fs::path place = tree.folder("Documentos");
  if (::mount("norvel-test", place.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{place};
  for (const char* name : {"a.img", "b.img", "c.img"}) {
    // Sparse: 2^63 - 1 bytes long, no block written.
    std::ofstream(place / name).put('x');
    ASSERT_EQ(::truncate((place / name).c_str(), std::numeric_limits<off_t>::max()), 0) << std::strerror(errno);
  }
  const Env env = Env::make(Platform::linux, tree.root(), {});
  EventSink sink = [](Event) {};
  std::atomic<bool> never{false};

  auto files = large_files_cancellable(env, LargeFilesOptions{1, 300, 0}, never, sink);
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(files->total_count, 3u);
  EXPECT_EQ(files->total_bytes, kLargest);

  LensOptions options;
  options.root = tree.root();
  auto map = lens_cancellable(env, options, never, sink);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->root.bytes, kLargest);
  EXPECT_EQ(child_named(map->root, "Documentos").bytes, kLargest);
}

}  // namespace
}  // namespace norvel::disk

#endif  // !_WIN32
