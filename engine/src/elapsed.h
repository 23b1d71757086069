// A report's elapsed time.
#pragma once

#include <chrono>
#include <cstdint>

namespace norvel {

// The whole milliseconds since `start` on the steady clock: a report's duration_ms.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace norvel
