#pragma once
// Grid keys for comparing positions on a lattice, and grouping of equal keys.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "mesh/vec.hpp"

namespace mervane::mesh_edit {

using GridKey = std::array<int64_t, 3>;

// q rounded half away from zero and converted to a signed 64-bit integer
// with saturation; NaN gives 0.
inline int64_t round_to_i64(float q) {
  if (std::fabs(q) < 8388608.0f) {  // below 2^23: fractional parts exist
    auto i = static_cast<int32_t>(q);  // truncates towards zero
    const float frac = q - static_cast<float>(i);  // exact
    i += (frac >= 0.5f) - (frac <= -0.5f);
    return i;
  }
  // Already integral, infinite or NaN.
  if (q != q) return 0;
  if (q >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (q <= -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}

// Per coordinate: c / spacing in single precision, then round_to_i64. Equal
// keys mean the same grid cell.
inline GridKey grid_key(Vec3f p, float spacing) {
  return {round_to_i64(p.x / spacing), round_to_i64(p.y / spacing), round_to_i64(p.z / spacing)};
}

inline uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

inline uint64_t key_hash(const GridKey& k) {
  return mix64(static_cast<uint64_t>(k[0]) * 0x9e3779b97f4a7c15ULL ^
               static_cast<uint64_t>(k[1]) * 0xc2b2ae3d27d4eb4fULL ^
               static_cast<uint64_t>(k[2]) * 0x165667b19e3779f9ULL);
}
inline uint64_t key_hash(uint64_t k) { return mix64(k); }

inline bool key_equal(const GridKey& a, const GridKey& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline bool key_equal(uint64_t a, uint64_t b) { return a == b; }

namespace detail {
template <class Key>
struct KeyedIndex {
  Key key;
  uint32_t index;
  uint32_t tag;  // low hash bits: slot choice and a cheap first comparison
};
// Buckets for n keys (a power of two) and the largest bucket size allowed
// before the tables stop fitting in cache.
int bucket_bits(size_t n);
}  // namespace detail

// For every i < n, the smallest j with key_of(j) == key_of(i), so first[i]
// == i marks the first occurrence of a key. The keys are hashed into buckets
// small enough for their tables to stay in cache; key_of is called twice per
// index and must be cheap and deterministic.
template <class Key, class KeyOf>
std::vector<uint32_t> first_occurrence(size_t n, KeyOf key_of) {
  std::vector<uint32_t> first(n);
  if (n == 0) return first;
  const int bits = detail::bucket_bits(n);
  const size_t buckets = size_t{1} << bits;
  auto bucket_of = [bits](uint64_t h) { return bits ? static_cast<uint32_t>(h >> (64 - bits)) : 0u; };

  // Scatter into buckets, keeping index order inside each. `first` holds
  // the bucket numbers until the tables overwrite them.
  std::vector<size_t> start(buckets + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    first[i] = bucket_of(key_hash(key_of(i)));
    ++start[first[i] + 1];
  }
  for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  std::vector<detail::KeyedIndex<Key>> entries(n);
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      const Key k = key_of(i);
      entries[fill[first[i]]++] = {k, static_cast<uint32_t>(i), static_cast<uint32_t>(key_hash(k))};
    }
  }

  size_t largest = 0;
  for (size_t b = 0; b < buckets; ++b) largest = std::max(largest, start[b + 1] - start[b]);
  std::vector<uint32_t> slots(std::bit_ceil(largest * 2 + 1));
  for (size_t b = 0; b < buckets; ++b) {
    const detail::KeyedIndex<Key>* e = entries.data() + start[b];
    const size_t count = start[b + 1] - start[b];
    const size_t mask = std::bit_ceil(count * 2 + 1) - 1;
    std::fill_n(slots.begin(), mask + 1, 0u);
    for (size_t k = 0; k < count; ++k) {
      for (size_t s = e[k].tag & mask;; s = (s + 1) & mask) {
        const uint32_t slot = slots[s];
        if (slot == 0) {
          slots[s] = static_cast<uint32_t>(k + 1);
          first[e[k].index] = e[k].index;
          break;
        }
        const detail::KeyedIndex<Key>& seen = e[slot - 1];
        if (seen.tag == e[k].tag && key_equal(seen.key, e[k].key)) {
          first[e[k].index] = seen.index;
          break;
        }
      }
    }
  }
  return first;
}

}  // namespace mervane::mesh_edit
