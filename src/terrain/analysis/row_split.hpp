#pragma once
// Splits the rows of a grid routine over the process's worker pool when the
// grid is large enough to pay for it; small grids stay on the calling thread.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "util/process_pool.hpp"

namespace mervane::terrain {

// The number of parts `rows` are cut into for `samples` samples of work.
inline size_t row_parts(size_t rows, size_t samples) {
  constexpr size_t kSamplesPerPart = size_t{1} << 16;
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  return std::max<size_t>(1, std::min({cores, rows, samples / kSamplesPerPart}));
}

// Calls fn(part, first_row, end_row) for `parts` consecutive row ranges
// covering [0, rows), part 0 on the calling thread and the others on the
// pool (here too when it cannot take them); returns once all are done.
// An exception from a part (std::bad_alloc, say) is rethrown here once every
// part has ended; of several, the lowest part's.
template <class Fn>
void for_row_parts(size_t rows, size_t parts, Fn&& fn) {
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&fn, &failed, rows, parts](size_t p) {
    try {
      fn(p, rows * p / parts, rows * (p + 1) / parts);
    } catch (...) {
      failed[p] = std::current_exception();
    }
  };
  // Held by every job, so a part's last count-down never touches freed memory.
  auto done = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(parts));
  ThreadPool* pool = parts > 1 ? process_pool() : nullptr;
  for (size_t p = 1; p < parts; ++p) {
    if (pool && pool->submit([done, &run, p] {
          run(p);
          done->count_down();
        }))
      continue;
    run(p);
    done->count_down();
  }
  run(0);
  done->count_down();
  done->wait();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace mervane::terrain
