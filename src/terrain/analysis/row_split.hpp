#pragma once
// Splits the rows of a grid routine over the cores when the grid is large
// enough to pay for the threads; small grids stay on the calling thread.
#include <algorithm>
#include <cstddef>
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
template <class Fn>
void for_row_parts(size_t rows, size_t parts, Fn&& fn) {
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (size_t p = 1; p < parts; ++p) {
    auto part = [&fn, rows, parts, p] { fn(p, rows * p / parts, rows * (p + 1) / parts); };
    try {
      workers.emplace_back(part);
    } catch (const std::system_error&) {
      part();  // no thread to be had: this part runs here
    }
  }
  fn(size_t{0}, size_t{0}, rows / parts);
  for (std::thread& t : workers) t.join();
}

}  // namespace mervane::terrain
