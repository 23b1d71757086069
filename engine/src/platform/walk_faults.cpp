// The test seam of the folder listing, shared by both faces.
#include "platform/walk_faults.h"

#include <atomic>

namespace norvel::platform {
namespace {
std::atomic<const std::function<bool(const NativeName&)>*> g_refuse{nullptr};
}  // namespace

bool refused_by_test(const NativeName& name) {
  const auto* refuse = g_refuse.load(std::memory_order_acquire);
  return refuse != nullptr && (*refuse)(name);
}

ScopedRefusedFolders::ScopedRefusedFolders(std::function<bool(const NativeName&)> refuse)
    : refuse_(std::move(refuse)) {
  g_refuse.store(&refuse_, std::memory_order_release);
}

ScopedRefusedFolders::~ScopedRefusedFolders() { g_refuse.store(nullptr, std::memory_order_release); }

}  // namespace norvel::platform
