// Jobs: the shell's named cancel flags. A cancellable command clears its flag before its job is
// queued and hands the flag to the engine; the `cancel` command sets it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace norvel {

// A cancel flag shared between the table and every job that took it; true asks the job to stop.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Jobs {
 public:
  // The flag of `name`, created (false) on first use; its value is neither read nor changed. Any thread.
  CancelFlag flag(std::string_view name);
  // `flag`, then clears it. Called by a cancellable command before its job is queued. Any thread.
  CancelFlag start(std::string_view name);
  // Sets every flag: each job that holds one stops. Any thread.
  void stop_all();
  // Number of names ever used (entries are never removed).
  std::size_t size() const;

 private:
  mutable std::mutex lock_;  // guards flags_
  std::map<std::string, CancelFlag, std::less<>> flags_;
};

}  // namespace norvel
