// Median-split and SAH BVHs: nearest hits against brute force, tree invariants,
// the SAH sweep against the direct per-candidate evaluation, edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "accel/bvh_median.hpp"
#include "accel/bvh_sah.hpp"

namespace mervane::accel {
namespace {

using Tri = std::array<uint32_t, 3>;

// Triangle soup: each Tri holds three indices into positions.
struct Soup {
  std::vector<Vec3f> positions;
  std::vector<Tri> triangles;
};

// `n` small random triangles in the unit cube.
Soup random_soup(size_t n, uint32_t seed, float size = 0.05f) {
  // The fixed seed makes every soup reproducible; each triangle has its own three vertices, a
  // centre in [0,1)^3 plus offsets in [-size,size), so triangle i uses vertices 3i..3i+2.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), d(-size, size);
  Soup s;
  for (size_t i = 0; i < n; ++i) {
    const Vec3f c{u(rng), u(rng), u(rng)};
    for (int k = 0; k < 3; ++k) s.positions.push_back(c + Vec3f{d(rng), d(rng), d(rng)});
    const auto b = static_cast<uint32_t>(3 * i);
    s.triangles.push_back({b, b + 1, b + 2});
  }
  return s;
}

// A closed, finely tessellated sphere (shared vertices), plus the soup.
Soup sphere_and_soup(uint32_t seed) {
  // The soup comes first, so the sphere's vertex indices start at base.
  Soup s = random_soup(3000, seed);
  // 41 rings of 60 vertices (2460) and 40*60*2 = 4800 triangles, radius 0.3 around (0.5, 0.5,
  // 0.5).
  const uint32_t rings = 40, segs = 60, base = static_cast<uint32_t>(s.positions.size());
  for (uint32_t r = 0; r <= rings; ++r)
    for (uint32_t k = 0; k < segs; ++k) {
      // th runs pole to pole (0..pi), ph once around (0..2pi).
      const float th = 3.14159265f * r / rings, ph = 6.2831853f * k / segs;
      s.positions.push_back({0.5f + 0.3f * std::sin(th) * std::cos(ph), 0.5f + 0.3f * std::cos(th),
                             0.5f + 0.3f * std::sin(th) * std::sin(ph)});
    }
  for (uint32_t r = 0; r < rings; ++r)
    for (uint32_t k = 0; k < segs; ++k) {
      // (k+1) % segs closes the seam; a + segs is the same segment one ring down. At the poles all
      // 60 vertices coincide, so those triangles have zero area and intersect reports a miss.
      const uint32_t a = base + r * segs + k, b = base + r * segs + (k + 1) % segs;
      s.triangles.push_back({a, b, a + segs});
      s.triangles.push_back({b, b + segs, a + segs});
    }
  return s;
}

struct Ray {
  Vec3f o, d;
};

// Moller-Trumbore; the distance t or +inf.
float intersect(const Ray& ray, Vec3f a, Vec3f b, Vec3f c) {
  const Vec3f e1 = b - a, e2 = c - a, p = cross(ray.d, e2);
  const float det = dot(e1, p);
  // Rays parallel to the plane and zero-area triangles miss.
  if (std::fabs(det) < 1e-12f) return std::numeric_limits<float>::infinity();
  const float inv = 1.0f / det;
  const Vec3f s = ray.o - a;
  const float u = dot(s, p) * inv;
  // u and v are barycentric coordinates; outside the triangle means a miss.
  if (u < 0.0f || u > 1.0f) return std::numeric_limits<float>::infinity();
  const Vec3f q = cross(s, e1);
  const float v = dot(ray.d, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return std::numeric_limits<float>::infinity();
  const float t = dot(e2, q) * inv;
  // Hits at or behind the origin are ignored.
  return t > 0.0f ? t : std::numeric_limits<float>::infinity();
}

bool hits_box(const Ray& ray, Vec3f lo, Vec3f hi, float t_max) {
  // The slab interval is clipped to [0, t_max], so boxes lying wholly beyond the current nearest
  // hit are pruned.
  float t0 = 0.0f, t1 = t_max;
  for (int k = 0; k < 3; ++k) {
    const float inv = 1.0f / ray.d[k];
    float a = (lo[k] - ray.o[k]) * inv, b = (hi[k] - ray.o[k]) * inv;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

struct Hit {
  // The defaults mean no hit.
  float t = std::numeric_limits<float>::infinity();
  uint32_t tri = UINT32_MAX;
};

// Triangles are scanned in ascending order with a strict <, so on a tie the lowest triangle index
// wins.
Hit brute_force(const Soup& s, const Ray& ray) {
  Hit h;
  for (uint32_t t = 0; t < s.triangles.size(); ++t) {
    const auto [a, b, c] = s.triangles[t];
    const float d = intersect(ray, s.positions[a], s.positions[b], s.positions[c]);
    if (d < h.t) h = {d, t};
  }
  return h;
}

void test_leaf(const Soup& s, const std::vector<uint32_t>& tris, uint32_t first, uint32_t count, const Ray& ray,
               Hit& h) {
  for (uint32_t i = first; i < first + count; ++i) {
    const auto [a, b, c] = s.triangles[tris[i]];
    const float d = intersect(ray, s.positions[a], s.positions[b], s.positions[c]);
    // The same tie rule as brute_force, so the result does not depend on the order leaves are
    // visited.
    if (d < h.t || (d == h.t && tris[i] < h.tri)) h = {d, tris[i]};
  }
}

Hit traverse(const Soup& s, const CpuBvh& bvh, const Ray& ray) {
  Hit h;
  // The root is the last node, as TreesCoverEveryTriangleOnceWithTheRootLast checks.
  std::vector<uint32_t> stack{static_cast<uint32_t>(bvh.nodes.size() - 1)};
  while (!stack.empty()) {
    const CpuBvhNode& n = bvh.nodes[stack.back()];
    stack.pop_back();
    // The box test uses the current nearest t inclusively, so triangles at exactly that distance
    // are still tested for the tie rule.
    if (!hits_box(ray, n.aabb_min, n.aabb_max, h.t)) continue;
    // In a median leaf, left is the first slot in tri_indices and right is the count.
    if (n.flags == 1) test_leaf(s, bvh.tri_indices, n.left, n.right, ray, h);
    else stack.insert(stack.end(), {n.left, n.right});
  }
  return h;
}

Hit traverse(const Soup& s, const SahBvh& bvh, const Ray& ray) {
  Hit h;
  std::vector<uint32_t> stack{static_cast<uint32_t>(bvh.nodes.size() - 1)};
  while (!stack.empty()) {
    const SahBvhNode& n = bvh.nodes[stack.back()];
    stack.pop_back();
    if (!hits_box(ray, n.bounds.min, n.bounds.max, h.t)) continue;
    // kind 1 is a leaf with first = start and second = count; otherwise first and second are child
    // node indices.
    if (n.kind == 1) test_leaf(s, bvh.tri_indices, n.first, n.second, ray, h);
    else stack.insert(stack.end(), {n.first, n.second});
  }
  return h;
}

std::vector<Ray> random_rays(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  // Origins lie in [-0.5,1.5)^3; every fourth ray takes a random direction, the rest aim at a
  // point within 0.4 of the centre per axis.
  std::uniform_real_distribution<float> u(-0.5f, 1.5f), dir(-1.0f, 1.0f);
  std::vector<Ray> rays;
  while (rays.size() < n) {
    const Vec3f d{dir(rng), dir(rng), dir(rng)};
    // Near-zero directions are rejected before normalizing.
    if (length_squared(d) < 1e-4f) continue;
    // Aim near the cube's centre so most rays meet geometry.
    const Vec3f o{u(rng), u(rng), u(rng)};
    const Vec3f target{0.5f + 0.4f * dir(rng), 0.5f + 0.4f * dir(rng), 0.5f + 0.4f * dir(rng)};
    rays.push_back({o, rays.size() % 4 == 0 ? normalize(d) : normalize(target - o)});
  }
  return rays;
}

std::span<const Tri> tris_of(const Soup& s) { return s.triangles; }

TEST(Bvh, BothBuildersFindTheBruteForceNearestHit) {
  const Soup s = sphere_and_soup(7);
  const auto median = build_bvh_cpu(s.positions, tris_of(s));
  const auto sah = build_bvh_sah_mesh(s.positions, tris_of(s), SahBuildConfig{4, 1.0f, 1.0f});
  ASSERT_TRUE(median.ok() && sah.ok());
  size_t hits = 0;
  for (const Ray& ray : random_rays(4000, 11)) {
    const Hit want = brute_force(s, ray);
    const Hit a = traverse(s, median.value(), ray), b = traverse(s, sah.value(), ray);
    // Both traversals call the same intersect on the same vertices, so distances must match
    // exactly.
    ASSERT_EQ(a.t, want.t);
    ASSERT_EQ(b.t, want.t);
    if (std::isfinite(want.t)) {
      ++hits;
      EXPECT_EQ(a.tri, want.tri);
      EXPECT_EQ(b.tri, want.tri);
    }
  }
  // More than half of the 4000 rays must hit, so the comparison exercises real traversal.
  EXPECT_GT(hits, 2000u);
}

TEST(Bvh, LargeSahBuildsSplitAcrossThreadsMatchBruteForce) {
  // Big enough for the top levels to build their subtrees on threads.
  const Soup s = random_soup(60000, 21, 0.02f);
  // Two builds of the same input must give identical trees.
  const SahBvh a = build_bvh_sah_mesh(s.positions, tris_of(s), {}).value();
  const SahBvh b = build_bvh_sah_mesh(s.positions, tris_of(s), {}).value();
  ASSERT_EQ(a.tri_indices, b.tri_indices);
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  uint32_t leaves = 0;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const SahBvhNode& n = a.nodes[i];
    ASSERT_EQ(n.kind, b.nodes[i].kind);
    ASSERT_EQ(n.first, b.nodes[i].first);
    if (n.kind == 0) {
      // Children sit next to each other and before their parent.
      ASSERT_LT(n.second, i);
      ASSERT_EQ(n.second, n.first + 1);
    } else {
      ++leaves;
    }
  }
  EXPECT_EQ(a.stats.leaf_count, leaves);
  for (const Ray& ray : random_rays(500, 23)) ASSERT_EQ(traverse(s, a, ray).t, brute_force(s, ray).t);
}

// Every node's box holds its triangles; leaves tile a permutation of the
// triangle numbers; children come before parents.
template <class Bvh, class IsLeaf, class Children, class Run, class Box>
void check_tree(const Soup& s, const Bvh& bvh, IsLeaf is_leaf, Children children, Run run, Box box) {
  // Counts how many leaves hold each triangle.
  std::vector<uint32_t> seen(s.triangles.size(), 0);
  std::vector<uint32_t> perm = bvh.tri_indices;
  std::sort(perm.begin(), perm.end());
  // The sorted tri_indices must be exactly 0..n-1.
  for (uint32_t i = 0; i < perm.size(); ++i) ASSERT_EQ(perm[i], i);
  for (uint32_t n = 0; n < bvh.nodes.size(); ++n) {
    const auto& node = bvh.nodes[n];
    const auto [lo, hi] = box(node);
    if (is_leaf(node)) {
      const auto [first, count] = run(node);
      for (uint32_t i = first; i < first + count; ++i) {
        ++seen[bvh.tri_indices[i]];
        for (uint32_t v : s.triangles[bvh.tri_indices[i]])
          for (int k = 0; k < 3; ++k) {
            ASSERT_LE(lo[k], s.positions[v][k]);
            ASSERT_GE(hi[k], s.positions[v][k]);
          }
      }
    } else {
      const auto [l, r] = children(node);
      // Children before parents, so the root ends up last.
      ASSERT_LT(l, n);
      ASSERT_LT(r, n);
    }
  }
  // Every triangle appears in exactly one leaf.
  for (uint32_t c : seen) ASSERT_EQ(c, 1u);
}

TEST(Bvh, TreesCoverEveryTriangleOnceWithTheRootLast) {
  const Soup s = random_soup(2000, 3);
  const CpuBvh m = build_bvh_cpu(s.positions, tris_of(s)).value();
  // The median node's left and right mean a run in a leaf and children otherwise, so both lambdas
  // read the same fields.
  check_tree(
      s, m, [](const CpuBvhNode& n) { return n.flags == 1; },
      [](const CpuBvhNode& n) { return std::pair{n.left, n.right}; },
      [](const CpuBvhNode& n) { return std::pair{n.left, n.right}; },
      [](const CpuBvhNode& n) { return std::pair{n.aabb_min, n.aabb_max}; });
  const SahBvh h = build_bvh_sah_mesh(s.positions, tris_of(s), {}).value();
  check_tree(
      s, h, [](const SahBvhNode& n) { return n.kind == 1; },
      [](const SahBvhNode& n) { return std::pair{n.first, n.second}; },
      [](const SahBvhNode& n) { return std::pair{n.first, n.second}; },
      [](const SahBvhNode& n) { return std::pair{n.bounds.min, n.bounds.max}; });
  for (const SahBvhNode& n : h.nodes) {
    if (n.kind == 0) {
      EXPECT_EQ(n.second, n.first + 1);
    }
    // Every SAH node's pad is all ones.
    EXPECT_EQ(n.pad, 0xFFFFFFFFu);
  }
}

TEST(Bvh, StatisticsDescribeTheTree) {
  const Soup s = random_soup(1000, 5);
  const CpuBvh m = build_bvh_cpu(s.positions, tris_of(s)).value();
  const auto leaves = std::count_if(m.nodes.begin(), m.nodes.end(), [](auto& n) { return n.flags == 1; });
  EXPECT_EQ(m.stats.triangle_count, 1000u);
  EXPECT_EQ(m.stats.node_count, m.nodes.size());
  EXPECT_EQ(m.stats.leaf_count, static_cast<uint32_t>(leaves));
  EXPECT_EQ(m.stats.internal_count, m.stats.node_count - m.stats.leaf_count);
  // 4 bytes per triangle index plus 40 per median node; SAH nodes count 48 below.
  EXPECT_EQ(m.stats.memory_bytes, 4u * 1000 + 40u * m.nodes.size());
  EXPECT_FLOAT_EQ(m.stats.avg_leaf_size, 1000.0f / static_cast<float>(leaves));
  EXPECT_GE(m.stats.build_time_ms, 0.0f);
  const SahBvh h = build_bvh_sah_mesh(s.positions, tris_of(s), {}).value();
  EXPECT_EQ(h.stats.memory_bytes, 48u * h.nodes.size() + 4u * 1000);
  EXPECT_EQ(h.stats.internal_count, h.stats.node_count - h.stats.leaf_count);
  for (const SahBvhNode& n : h.nodes)
    if (n.kind == 1) {
      // With the default config, no SAH leaf holds more than 4 triangles.
      EXPECT_LE(n.second, 4u);
    }
}

// ---- the SAH sweep prices exactly what a pass per candidate prices ----------

SahBvhNode reference_sah(std::span<const Aabb> boxes, std::vector<uint32_t>& tri, std::vector<SahBvhNode>& nodes,
                         const BuildTask& task, const SahBuildConfig& cfg) {
  // Direct evaluation for comparison: per axis, sort the centres, try a plane midway between each
  // pair of distinct neighbours, partition every triangle against it, and price the result.
  const uint32_t s = task.start, c = task.count;
  // A leaf when past depth 64, small enough for a leaf, or under two triangles.
  if (task.depth > 64 || c <= cfg.max_leaf_size || c < 2) return {task.bounds, 1, s, c};
  const Vec3f e = task.bounds.extent();
  // A parent box with any negative extent is not priced.
  const bool unusable = e.x < 0 || e.y < 0 || e.z < 0;
  const float A = 2.0f * (e.x * e.y + e.y * e.z + e.x * e.z);
  float best = std::numeric_limits<float>::infinity();
  int best_axis = -1;
  float best_p = 0;
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<float> v;
    for (uint32_t i = s; i < s + c; ++i) v.push_back(boxes[tri[i]].centre()[axis]);
    std::sort(v.begin(), v.end());
    for (uint32_t i = 1; i < c; ++i) {
      // Equal neighbours yield no plane, so the many repeated centres of the lattice case add no
      // candidates.
      if (!(v[i - 1] != v[i])) continue;
      // Neighbours 2 and 3 give 2.5; centres below it go left.
      const float p = (v[i] + v[i - 1]) * 0.5f;
      Aabb lb, rb;
      uint32_t lc = 0, rc = 0;
      for (uint32_t j = s; j < s + c; ++j) {
        // Strictly below the plane goes left, the same test as the partition below.
        if (p > boxes[tri[j]].centre()[axis]) lb.grow(boxes[tri[j]]), ++lc;
        else rb.grow(boxes[tri[j]]), ++rc;
      }
      if (lc == 0 || rc == 0 || unusable || A <= 0) continue;
      // cost = traversal + intersection * (lc*areaL + rc*areaR) / A; with both costs 1 and lc=2,
      // rc=3, each child a quarter of A: 1 + 1.25 = 2.25.
      const float cost = (lc * lb.surface_area() / A + rc * rb.surface_area() / A) * cfg.intersection_cost +
                         cfg.traversal_cost;
      // Strict > keeps the first of equal costs, i.e. the lowest axis, then the lowest plane.
      if (best > cost) best = cost, best_axis = axis, best_p = p;
    }
  }
  // Split only when intersecting all c triangles costs more than the best split; five triangles at
  // cost 1 need best < 5.
  if (best_axis < 0 || !(cfg.intersection_cost * c > best)) return {task.bounds, 1, s, c};
  uint32_t i = s, end = s + c;
  // An in-place two-way partition; its swap order fixes the permutation that the test compares
  // against the builder's.
  while (i < end) {
    if (best_p > boxes[tri[i]].centre()[best_axis]) ++i;
    else std::swap(tri[i], tri[--end]);
  }
  const uint32_t k = i - s;
  if (k == 0 || k == c) return {task.bounds, 1, s, c};
  // Child boxes are regrown from the triangle boxes, not cut at the plane.
  BuildTask l{{}, s, k, task.depth + 1}, r{{}, s + k, c - k, task.depth + 1};
  for (uint32_t j = s; j < s + k; ++j) l.bounds.grow(boxes[tri[j]]);
  for (uint32_t j = s + k; j < s + c; ++j) r.bounds.grow(boxes[tri[j]]);
  // Each subtree is finished before its node is pushed, so children sit at n, n + 1 below the
  // parent, which the caller pushes.
  const SahBvhNode ln = reference_sah(boxes, tri, nodes, l, cfg), rn = reference_sah(boxes, tri, nodes, r, cfg);
  const auto n = static_cast<uint32_t>(nodes.size());
  nodes.push_back(ln);
  nodes.push_back(rn);
  return {task.bounds, 0, n, n + 1};
}

// Compares everything except pad.
bool same_node(const SahBvhNode& a, const SahBvhNode& b) {
  return a.kind == b.kind && a.first == b.first && a.second == b.second && a.bounds.min == b.bounds.min &&
         a.bounds.max == b.bounds.max;
}

TEST(Bvh, SahSweepBuildsTheTreeOfTheDirectEvaluation) {
  struct Case {
    const char* name;
    Soup soup;
    SahBuildConfig config;
  };
  // Centres repeat with periods 7, 3 and 5, giving many equal coordinates.
  Soup grid;  // many equal centre coordinates
  for (uint32_t i = 0; i < 300; ++i) {
    const Vec3f c{static_cast<float>(i % 7), static_cast<float>(i % 3), static_cast<float>(i % 5)};
    const auto b = static_cast<uint32_t>(grid.positions.size());
    grid.positions.insert(grid.positions.end(), {c, c + Vec3f{0.5f, 0, 0}, c + Vec3f{0, 0.5f, 0.25f}});
    grid.triangles.push_back({b, b + 1, b + 2});
  }
  const Case cases[] = {
      {"random", random_soup(400, 9, 0.2f), {4, 1.0f, 1.0f}},
      {"random, costly traversal", random_soup(300, 10), {2, 3.0f, 0.5f}},
      {"lattice", grid, {4, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.soup.triangles.size();
    std::vector<Aabb> boxes(n);
    Aabb world;
    for (size_t t = 0; t < n; ++t) {
      const auto [a, b, d] = c.soup.triangles[t];
      boxes[t] = triangle_box(c.soup.positions[a], c.soup.positions[b], c.soup.positions[d]);
      world.grow(boxes[t]);
    }
    std::vector<uint32_t> tri_a(n), tri_b(n);
    std::iota(tri_a.begin(), tri_a.end(), 0u);
    std::iota(tri_b.begin(), tri_b.end(), 0u);
    std::vector<SahBvhNode> nodes_a, nodes_b;
    BvhBuildStats stats;
    const BuildTask root{world, 0, static_cast<uint32_t>(n), 0};
    // Like the builder, the caller pushes the returned root last.
    nodes_a.push_back(build_bvh_sah(boxes, tri_a, nodes_a, root, c.config, stats));
    nodes_b.push_back(reference_sah(boxes, tri_b, nodes_b, root, c.config));
    ASSERT_EQ(tri_a, tri_b);
    ASSERT_EQ(nodes_a.size(), nodes_b.size());
    for (size_t i = 0; i < nodes_a.size(); ++i) ASSERT_TRUE(same_node(nodes_a[i], nodes_b[i])) << "node " << i;
    // A tree this size shows the cases really split.
    EXPECT_GT(nodes_a.size(), 10u);
  }
}

// ---- edge cases ------------------------------------------------------------

TEST(Bvh, FourTrianglesMakeOneLeafRoot) {
  // Four triangles give the median builder a single leaf with run 0..4.
  const Soup s = random_soup(4, 1);
  const CpuBvh m = build_bvh_cpu(s.positions, tris_of(s)).value();
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].flags, 1u);
  EXPECT_EQ(m.nodes[0].left, 0u);
  EXPECT_EQ(m.nodes[0].right, 4u);
}

TEST(Bvh, SharedCentroidsStayInOneLeaf) {
  Soup s;
  for (uint32_t i = 0; i < 5; ++i) {
    const float r = 1.0f + static_cast<float>(i);
    // With vertices (-r,-r), (r,-r), (0,2r), every triangle's centroid is the origin, so the
    // median builder cannot separate them and keeps five in one leaf.
    s.positions.insert(s.positions.end(), {{-r, -r, 0}, {r, -r, 0}, {0, 2 * r, 0}});  // centroid at the origin
    s.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  const CpuBvh m = build_bvh_cpu(s.positions, tris_of(s)).value();
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].right, 5u);
}

TEST(Bvh, FlatDegenerateSetIsOneSahLeaf) {
  // Zero area makes every candidate unpriceable, so the root stays a leaf of 50.
  Soup s;  // every triangle on the x axis: two zero extents, zero area
  for (uint32_t i = 0; i < 50; ++i) {
    const float x = static_cast<float>(i);
    s.positions.insert(s.positions.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x + 0.25f, 0, 0}});
    s.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  const SahBvh h = build_bvh_sah_mesh(s.positions, tris_of(s), {}).value();
  ASSERT_EQ(h.nodes.size(), 1u);
  EXPECT_EQ(h.nodes[0].kind, 1u);
  EXPECT_EQ(h.nodes[0].second, 50u);
}

TEST(Bvh, FiveTrianglesSplitOnlyWhenCheaperThanFiveIntersections) {
  struct Case {
    float gap;
    bool split;
  };
  // Two clusters far apart split; five overlapping triangles do not.
  for (const Case& c : {Case{100.0f, true}, Case{0.0f, false}}) {
    Soup s;
    for (uint32_t i = 0; i < 5; ++i) {
      // x is 0 and 0.01 for the first two and gap + 0.02..0.04 for the other three.
      const float x = (i < 2 ? 0.0f : c.gap) + 0.01f * static_cast<float>(i);
      s.positions.insert(s.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 1}});
      s.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    // Gap 100: parent area about 406, children about 6.04 and 6.08, so cost is about 1 + 30.3/406
    // = 1.07 < 5. Gap 0: parent area 6.16, the same children cost 1 + 30.3/6.16 = 5.92 > 5, a
    // leaf.
    const SahBvh h = build_bvh_sah_mesh(s.positions, tris_of(s), {4, 1.0f, 1.0f}).value();
    // The root is the last node.
    EXPECT_EQ(h.nodes.back().kind == 0, c.split) << "gap " << c.gap;
  }
}

TEST(Bvh, TasksBeyondDepth64BecomeLeaves) {
  const Soup s = random_soup(100, 12);
  std::vector<Aabb> boxes;
  std::vector<Vec3f> centroids;
  Aabb world;
  for (const Tri& t : s.triangles) {
    boxes.push_back(triangle_box(s.positions[t[0]], s.positions[t[1]], s.positions[t[2]]));
    centroids.push_back((s.positions[t[0]] + s.positions[t[1]] + s.positions[t[2]]) / 3.0f);
    world.grow(boxes.back());
  }
  // A task at depth 64 still splits and its children at 65 become leaves; at 65 the task itself is
  // a leaf; either way the deepest level is 65.
  for (uint32_t depth : {64u, 65u}) {
    SCOPED_TRACE(depth);
    const BuildTask task{world, 0, 100, depth};
    std::vector<uint32_t> tri(100);
    std::iota(tri.begin(), tri.end(), 0u);
    std::vector<SahBvhNode> sah_nodes;
    BvhBuildStats sah_stats;
    const SahBvhNode root = build_bvh_sah(boxes, tri, sah_nodes, task, {4, 1.0f, 1.0f}, sah_stats);
    std::vector<CpuBvhNode> nodes;
    BvhBuildStats stats;
    const uint32_t r = build_bvh_cpu_node(boxes, centroids, tri, nodes, task, stats);
    const bool leaf = depth == 65;
    EXPECT_EQ(root.kind == 1, leaf);
    EXPECT_EQ(nodes[r].flags == 1, leaf);
    EXPECT_EQ(sah_stats.max_depth, 65u);
    EXPECT_EQ(stats.max_depth, 65u);
  }
}

TEST(Bvh, NanCoordinatesDoNotGrowBoxes) {
  Soup s = random_soup(20, 2);
  // Vertex 0 gets a NaN x.
  s.positions[0] = {std::nanf(""), 0.5f, 0.5f};
  const CpuBvh m = build_bvh_cpu(s.positions, tris_of(s)).value();
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(std::isnan(m.world_aabb.min[k]));
    EXPECT_FALSE(std::isnan(m.world_aabb.max[k]));
  }
  // The NaN x is skipped, so min.x comes from the other vertices, 1 and 2.
  EXPECT_EQ(triangle_box(s.positions[0], {1, 2, 3}, {2, 1, 0}).min.x, 1.0f);
}

TEST(Bvh, MedianBuilderErrors) {
  const Soup s = random_soup(3, 4);
  const auto empty = build_bvh_cpu(s.positions, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Cannot build BVH from empty mesh");
  // Index 9 is past the nine positions of three triangles.
  const std::vector<Tri> bad = {{0, 1, 2}, {0, 1, 9}};
  const auto out_of_range = build_bvh_cpu(s.positions, bad);
  ASSERT_FALSE(out_of_range.ok());
  EXPECT_EQ(out_of_range.error(), "Failed to compute triangle AABB");
  EXPECT_FALSE(build_bvh_sah_mesh(s.positions, bad, {}).ok());
}

}  // namespace
}  // namespace mervane::accel
