// The test seams of the folder listing and the removal, shared by both faces.
#include "platform/walk_faults.h"

#include <atomic>

namespace norvel::platform {
namespace {
// Holds one process-wide pointer for each test hook, set by a guard's constructor to the function
// the guard owns and cleared by its destructor. Folder opening and removal load the pointer and
// call through it when it is not null; release stores paired with acquire loads let other threads
// see the function fully built.
std::atomic<const std::function<bool(const NativeName&)>*> g_refuse{nullptr};
std::atomic<const std::function<void(const std::filesystem::path&)>*> g_listed{nullptr};
}  // namespace

bool refused_by_test(const NativeName& name) {
  const auto* refuse = g_refuse.load(std::memory_order_acquire);
  return refuse != nullptr && (*refuse)(name);
}

ScopedRefusedFolders::ScopedRefusedFolders(std::function<bool(const NativeName&)> refuse)
    : refuse_(std::move(refuse)) {
  g_refuse.store(&refuse_, std::memory_order_release);
}

// Clears the slot without waiting for calls under way, so the guard must outlive the walks it
// affects.
ScopedRefusedFolders::~ScopedRefusedFolders() { g_refuse.store(nullptr, std::memory_order_release); }

bool removal_hook_set() { return g_listed.load(std::memory_order_acquire) != nullptr; }

void after_removal_listing(const std::filesystem::path& folder) {
  const auto* listed = g_listed.load(std::memory_order_acquire);
  if (listed != nullptr) (*listed)(folder);
}

ScopedRemovalHook::ScopedRemovalHook(std::function<void(const std::filesystem::path&)> listed)
    : listed_(std::move(listed)) {
  g_listed.store(&listed_, std::memory_order_release);
}

ScopedRemovalHook::~ScopedRemovalHook() { g_listed.store(nullptr, std::memory_order_release); }

}  // namespace norvel::platform
