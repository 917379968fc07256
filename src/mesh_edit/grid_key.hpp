#pragma once
// Grid keys for comparing positions on a lattice, and a flat hash map that
// numbers distinct keys densely in the order they are first seen.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "mesh/vec.hpp"

namespace mervane::mesh_edit {

using GridKey = std::array<int64_t, 3>;

// A float converted to a signed 64-bit integer with saturation; NaN gives 0.
inline int64_t saturate_i64(float q) {
  if (q != q) return 0;
  if (q >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (q <= -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}

// Per coordinate: c / spacing in single precision, rounded half away from
// zero, saturated to 64 bits. Equal keys mean the same grid cell.
inline GridKey grid_key(Vec3f p, float spacing) {
  return {saturate_i64(std::round(p.x / spacing)), saturate_i64(std::round(p.y / spacing)),
          saturate_i64(std::round(p.z / spacing))};
}

inline uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

struct KeyHash {
  uint64_t operator()(const GridKey& k) const {
    return mix64(static_cast<uint64_t>(k[0]) * 0x9e3779b97f4a7c15ULL ^
                 static_cast<uint64_t>(k[1]) * 0xc2b2ae3d27d4eb4fULL ^
                 static_cast<uint64_t>(k[2]) * 0x165667b19e3779f9ULL);
  }
  uint64_t operator()(uint64_t k) const { return mix64(k); }
};

// Open-addressing map from keys to dense entry numbers 0, 1, 2, … in order of
// first insertion. Callers keep per-entry data in their own vectors.
template <class Key>
class FlatKeyMap {
 public:
  explicit FlatKeyMap(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    slots_.assign(cap, 0);
    keys_.reserve(expected);
  }

  // The entry of `key` and whether this call created it.
  std::pair<uint32_t, bool> find_or_insert(const Key& key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t s = KeyHash{}(key) & mask;; s = (s + 1) & mask) {
      const uint32_t slot = slots_[s];
      if (slot == 0) {
        keys_.push_back(key);
        slots_[s] = static_cast<uint32_t>(keys_.size());
        return {slot_entry(slots_[s]), true};
      }
      if (keys_[slot_entry(slot)] == key) return {slot_entry(slot), false};
    }
  }

  size_t size() const { return keys_.size(); }
  const Key& key(uint32_t entry) const { return keys_[entry]; }

 private:
  static uint32_t slot_entry(uint32_t slot) { return slot - 1; }

  void grow() {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (size_t e = 0; e < keys_.size(); ++e) {
      size_t s = KeyHash{}(keys_[e]) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<uint32_t>(e + 1);
    }
  }

  std::vector<uint32_t> slots_;  // entry + 1; 0 marks an empty slot
  std::vector<Key> keys_;
};

}  // namespace mervane::mesh_edit
