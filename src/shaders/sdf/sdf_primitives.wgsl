// Signed-distance primitives: the 80-byte SdfPrimitive record shared with the
// CPU scene lists, the kind codes and one distance function per kind.
// Declares no bindings; the kernel that includes it owns the bind groups.

const SDF_SPHERE: u32 = 0u;
const SDF_BOX: u32 = 1u;
const SDF_CYLINDER: u32 = 2u;
const SDF_PLANE: u32 = 3u;
const SDF_TORUS: u32 = 4u;
const SDF_CAPSULE: u32 = 5u;

// Distance reported for an unknown kind.
const SDF_FAR: f32 = 1e20;

struct SdfPrimitive {
  primitive_type: u32,
  material_id: u32,
  _pad: vec2<u32>,
  params: array<f32, 16>,
}

struct SdfSphere {
  center: vec3<f32>,
  radius: f32,
}

struct SdfBox {
  center: vec3<f32>,
  _pad1: f32,
  extents: vec3<f32>,
  _pad2: f32,
}

struct SdfCylinder {
  center: vec3<f32>,
  radius: f32,
  height: f32,
  _pad: vec3<f32>,
}

struct SdfPlane {
  normal: vec3<f32>,
  distance: f32,
}

struct SdfTorus {
  center: vec3<f32>,
  major_radius: f32,
  minor_radius: f32,
  _pad: vec3<f32>,
}

struct SdfCapsule {
  point_a: vec3<f32>,
  radius: f32,
  point_b: vec3<f32>,
  _pad: f32,
}

// Squared length of a 2-vector.
fn length2(v: vec2<f32>) -> f32 {
  return dot(v, v);
}

fn length3(v: vec3<f32>) -> f32 {
  return sqrt(dot(v, v));
}

fn sdf_sphere(p: vec3<f32>, s: SdfSphere) -> f32 {
  return length(p - s.center) - s.radius;
}

fn sdf_box(p: vec3<f32>, b: SdfBox) -> f32 {
  let q = abs(p - b.center) - b.extents;
  return length(max(q, vec3<f32>(0.0))) + min(max(q.x, max(q.y, q.z)), 0.0);
}

fn sdf_cylinder(p: vec3<f32>, c: SdfCylinder) -> f32 {
  let d = vec2<f32>(abs(p.y - c.center.y) - c.height * 0.5,
                    length(vec2<f32>(p.x - c.center.x, p.z - c.center.z)) - c.radius);
  return length(max(d, vec2<f32>(0.0))) + min(max(d.x, d.y), 0.0);
}

fn sdf_plane(p: vec3<f32>, pl: SdfPlane) -> f32 {
  return dot(p, pl.normal) + pl.distance;
}

fn sdf_torus(p: vec3<f32>, t: SdfTorus) -> f32 {
  let q = vec2<f32>(length(vec2<f32>(p.x - t.center.x, p.z - t.center.z)) - t.major_radius, p.y - t.center.y);
  return length(q) - t.minor_radius;
}

fn sdf_capsule(p: vec3<f32>, c: SdfCapsule) -> f32 {
  let s = c.point_b - c.point_a;
  let h = clamp(dot(p - c.point_a, s) / dot(s, s), 0.0, 1.0);
  return length(p - (c.point_a + s * h)) - c.radius;
}

// Three consecutive parameter slots as a vector.
fn sdf_slots_0_2(prim: SdfPrimitive) -> vec3<f32> {
  return vec3<f32>(prim.params[0], prim.params[1], prim.params[2]);
}

fn sdf_slots_4_6(prim: SdfPrimitive) -> vec3<f32> {
  return vec3<f32>(prim.params[4], prim.params[5], prim.params[6]);
}

fn sdf_slots_5_7(prim: SdfPrimitive) -> vec3<f32> {
  return vec3<f32>(prim.params[5], prim.params[6], prim.params[7]);
}

fn evaluate_sdf_primitive(p: vec3<f32>, prim: SdfPrimitive) -> f32 {
  switch prim.primitive_type {
    case 0u: {
      return sdf_sphere(p, SdfSphere(sdf_slots_0_2(prim), prim.params[3]));
    }
    case 1u: {
      return sdf_box(p, SdfBox(sdf_slots_0_2(prim), prim.params[3], sdf_slots_4_6(prim), prim.params[7]));
    }
    case 2u: {
      return sdf_cylinder(p, SdfCylinder(sdf_slots_0_2(prim), prim.params[3], prim.params[4], sdf_slots_5_7(prim)));
    }
    case 3u: {
      return sdf_plane(p, SdfPlane(sdf_slots_0_2(prim), prim.params[3]));
    }
    case 4u: {
      return sdf_torus(p, SdfTorus(sdf_slots_0_2(prim), prim.params[3], prim.params[4], sdf_slots_5_7(prim)));
    }
    case 5u: {
      return sdf_capsule(p, SdfCapsule(sdf_slots_0_2(prim), prim.params[3], sdf_slots_4_6(prim), prim.params[7]));
    }
    default: {
      return SDF_FAR;
    }
  }
}

// Central differences of the primitive's distance.
fn sdf_normal(p: vec3<f32>, prim: SdfPrimitive) -> vec3<f32> {
  let e = 0.001;
  let dx = evaluate_sdf_primitive(p + vec3<f32>(e, 0.0, 0.0), prim) -
           evaluate_sdf_primitive(p - vec3<f32>(e, 0.0, 0.0), prim);
  let dy = evaluate_sdf_primitive(p + vec3<f32>(0.0, e, 0.0), prim) -
           evaluate_sdf_primitive(p - vec3<f32>(0.0, e, 0.0), prim);
  let dz = evaluate_sdf_primitive(p + vec3<f32>(0.0, 0.0, e), prim) -
           evaluate_sdf_primitive(p - vec3<f32>(0.0, 0.0, e), prim);
  return normalize(vec3<f32>(dx, dy, dz));
}

// Tetrahedron estimate: four evaluations instead of six.
fn sdf_normal_optimized(p: vec3<f32>, prim: SdfPrimitive) -> vec3<f32> {
  let e = 0.001;
  let k0 = vec3<f32>(1.0, -1.0, -1.0);
  let k1 = vec3<f32>(-1.0, -1.0, 1.0);
  let k2 = vec3<f32>(-1.0, 1.0, -1.0);
  let k3 = vec3<f32>(1.0, 1.0, 1.0);
  return normalize(k0 * evaluate_sdf_primitive(p + k0 * e, prim) + k1 * evaluate_sdf_primitive(p + k1 * e, prim) +
                   k2 * evaluate_sdf_primitive(p + k2 * e, prim) + k3 * evaluate_sdf_primitive(p + k3 * e, prim));
}
