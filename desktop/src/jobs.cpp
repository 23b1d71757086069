// Jobs: named cancel flags, created on first use and kept for the life of the process.
#include "jobs.h"

namespace norvel {

CancelFlag Jobs::flag(std::string_view name) {
  std::lock_guard guard(lock_);
  auto it = flags_.find(name);
  if (it == flags_.end()) it = flags_.emplace(std::string(name), std::make_shared<std::atomic<bool>>(false)).first;
  return it->second;
}

CancelFlag Jobs::start(std::string_view name) {
  CancelFlag result = flag(name);
  result->store(false);
  return result;
}

void Jobs::stop_all() {
  std::lock_guard guard(lock_);
  for (auto& [name, flag] : flags_) flag->store(true);
}

std::size_t Jobs::size() const {
  std::lock_guard guard(lock_);
  return flags_.size();
}

}  // namespace norvel
