#pragma once
// Splits the rows of a grid routine over the cores when the grid is large
// enough to pay for the threads; small grids stay on the calling thread.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mervane::terrain {

// The number of parts `rows` are cut into for `samples` samples of work.
inline size_t row_parts(size_t rows, size_t samples) {
  constexpr size_t kSamplesPerPart = size_t{1} << 16;
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  return std::max<size_t>(1, std::min({cores, rows, samples / kSamplesPerPart}));
}

// Calls fn(part, first_row, end_row) for `parts` consecutive row ranges
// covering [0, rows), part 0 on the calling thread; returns once all are done.
// An exception from a part (std::bad_alloc, say) is rethrown here once every
// thread has been joined; of several, the lowest part's.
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
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (size_t p = 1; p < parts; ++p) {
    try {
      workers.emplace_back(run, p);
    } catch (const std::system_error&) {
      run(p);  // no thread to be had: this part runs here
    }
  }
  run(0);
  for (std::thread& t : workers) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace mervane::terrain
