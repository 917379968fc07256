// Ray types and mesh intersection of the hybrid tracer. Every ray tests every
// triangle of the mesh (the hierarchy nodes are bound but not traversed).

struct Ray {
  origin: vec3<f32>,
  tmin: f32,
  direction: vec3<f32>,
  tmax: f32,
}

struct HybridHitResult {
  t: f32,
  point: vec3<f32>,
  normal: vec3<f32>,
  material_id: u32,
  hit_type: u32,
  hit: u32,
  _pad: vec2<u32>,
}

struct HybridUniforms {
  sdf_primitive_count: u32,
  sdf_node_count: u32,
  mesh_vertex_count: u32,
  mesh_index_count: u32,
  mesh_bvh_node_count: u32,
  traversal_mode: u32,
  _pad: vec2<u32>,
}

struct MeshVertex {
  position: vec3<f32>,
  _pad: f32,
}

struct BvhNode {
  aabb_min: vec3<f32>,
  left: u32,
  aabb_max: vec3<f32>,
  right: u32,
  flags: u32,
  _pad: u32,
}

const TRAVERSAL_HYBRID: u32 = 0u;
const TRAVERSAL_SDF_ONLY: u32 = 1u;
const TRAVERSAL_MESH_ONLY: u32 = 2u;

@group(1) @binding(1) var<uniform> hybrid_uniforms: HybridUniforms;
@group(1) @binding(2) var<storage, read> mesh_vertices: array<MeshVertex>;
@group(1) @binding(3) var<storage, read> mesh_indices: array<u32>;
@group(1) @binding(4) var<storage, read> mesh_bvh_nodes: array<BvhNode>;

fn no_hit(ray: Ray) -> HybridHitResult {
  return HybridHitResult(ray.tmax, vec3<f32>(0.0), vec3<f32>(0.0), 0u, 0u, 0u, vec2<u32>(0u));
}

// Möller–Trumbore; points exactly on an edge count as inside.
fn ray_triangle_intersect(ray: Ray, v0: vec3<f32>, v1: vec3<f32>, v2: vec3<f32>) -> HybridHitResult {
  var result = no_hit(ray);
  let e1 = v1 - v0;
  let e2 = v2 - v0;
  let h = cross(ray.direction, e2);
  let a = dot(e1, h);
  if (abs(a) < 1e-7) {
    return result;
  }
  let f = 1.0 / a;
  let s = ray.origin - v0;
  let u = f * dot(s, h);
  if (u < 0.0 || u > 1.0) {
    return result;
  }
  let q = cross(s, e1);
  let v = f * dot(ray.direction, q);
  if (v < 0.0 || u + v > 1.0) {
    return result;
  }
  let t = f * dot(e2, q);
  if (t > ray.tmin && t < ray.tmax) {
    result.t = t;
    result.point = ray.origin + ray.direction * t;
    result.normal = normalize(cross(e1, e2));
    result.material_id = 0u;
    result.hit_type = 0u;
    result.hit = 1u;
  }
  return result;
}

fn intersect_mesh(ray: Ray) -> HybridHitResult {
  var best = no_hit(ray);
  let index_count = hybrid_uniforms.mesh_index_count;
  if (index_count < 3u) {
    return best;
  }
  let vertex_count = hybrid_uniforms.mesh_vertex_count;
  for (var tri = 0u; tri + 2u < index_count; tri = tri + 3u) {
    let i0 = mesh_indices[tri];
    let i1 = mesh_indices[tri + 1u];
    let i2 = mesh_indices[tri + 2u];
    if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) {
      continue;
    }
    let h = ray_triangle_intersect(ray, mesh_vertices[i0].position, mesh_vertices[i1].position,
                                   mesh_vertices[i2].position);
    if (h.hit == 1u && h.t < best.t) {
      best = h;
    }
  }
  return best;
}

fn intersect_hybrid(ray: Ray) -> HybridHitResult {
  let mode = hybrid_uniforms.traversal_mode;
  if (mode == TRAVERSAL_HYBRID || mode == TRAVERSAL_MESH_ONLY) {
    let h = intersect_mesh(ray);
    if (h.hit == 1u && h.t < ray.tmax) {
      return h;
    }
  }
  return no_hit(ray);
}

// As intersect_hybrid; a hit closer than early_exit is returned at once.
fn intersect_hybrid_optimized(ray: Ray, early_exit: f32) -> HybridHitResult {
  let mode = hybrid_uniforms.traversal_mode;
  if (mode == TRAVERSAL_HYBRID || mode == TRAVERSAL_MESH_ONLY) {
    let h = intersect_mesh(ray);
    if (h.hit == 1u && h.t < early_exit) {
      return h;
    }
    if (h.hit == 1u && h.t < ray.tmax) {
      return h;
    }
  }
  return no_hit(ray);
}

fn get_surface_properties(hit: HybridHitResult) -> vec3<f32> {
  return vec3<f32>(0.7, 0.7, 0.8);
}

fn intersect_shadow_ray(ray: Ray, max_distance: f32) -> bool {
  let h = intersect_hybrid_optimized(ray, 0.01);
  return h.hit == 1u && h.t < max_distance;
}

// Hard shadow: 0 when occluded, else 1 (the softness is not used).
fn soft_shadow_factor(ray: Ray, max_distance: f32, softness: f32) -> f32 {
  if (intersect_shadow_ray(ray, max_distance)) {
    return 0.0;
  }
  return 1.0;
}
