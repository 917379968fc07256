#include "mesh_edit/grid_key.hpp"

namespace mervane::mesh_edit::detail {

int bucket_bits(size_t n) {
  constexpr size_t kBucketTarget = 8192;  // keys per bucket, on average
  return n > kBucketTarget ? std::bit_width((n - 1) / kBucketTarget) : 0;
}

}  // namespace mervane::mesh_edit::detail
