// The walking pool: the task arena on which file walks run. Work reaches it through
// run_on_walk_pool and run_with_progress (progress.h); only they and the pool's own tests need the
// arena itself, and with it TBB's headers.
#pragma once

#include <optional>

#include <oneapi/tbb/task_arena.h>

#include "result.h"

namespace norvel {

// The walking pool's size for a logical processor count: 4 per processor, at least 16, at most
// 32; 16 when the count is unknown.
unsigned walk_pool_size(std::optional<unsigned> processors);

// The walking pool: one task arena per process, built on first use with walk_pool_size threads
// named "norvel-walk-<index>", kept until the process ends. Fails with "walk thread pool: ..."
// when it cannot be built; the next call then tries again. Any thread.
Result<tbb::task_arena*> io_pool();

}  // namespace norvel
