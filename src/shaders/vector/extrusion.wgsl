// Polygon prisms, one invocation per polygon: both cap copies and every wall
// quad, in the layout of the CPU extrusion (bottom cap, top cap, walls).

struct PolygonMeta {
  base_vertex_offset: u32,
  base_vertex_count: u32,
  base_index_offset: u32,
  base_index_count: u32,
  ring_offset: u32,
  ring_count: u32,
  output_vertex_offset: u32,
  output_index_offset: u32,
  bbox_min: vec2<f32>,
  bbox_scale: vec2<f32>,
}

struct RingVertexPacked {
  position: vec2<f32>,
  u_coord: f32,
  _pad: f32,
}

struct ExtrusionParams {
  height: f32,
}

@group(0) @binding(0) var<storage, read> metas: array<PolygonMeta>;
@group(0) @binding(1) var<storage, read> base_vertices: array<vec2<f32>>;
@group(0) @binding(2) var<storage, read> base_indices: array<u32>;
@group(0) @binding(3) var<storage, read> ring_vertices: array<RingVertexPacked>;
@group(0) @binding(4) var<storage, read_write> out_positions: array<vec4<f32>>;
@group(0) @binding(5) var<storage, read_write> out_indices: array<u32>;
@group(0) @binding(6) var<storage, read_write> out_normals: array<vec4<f32>>;
@group(0) @binding(7) var<storage, read_write> out_uvs: array<vec2<f32>>;
@group(0) @binding(8) var<uniform> params: ExtrusionParams;

@compute @workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let p = gid.x;
  if (p >= arrayLength(&metas)) {
    return;
  }
  let m = metas[p];
  let c = m.base_vertex_count;
  let t = m.base_index_count;
  let r = m.ring_count;
  let ov = m.output_vertex_offset;
  let oi = m.output_index_offset;
  let h = params.height;

  for (var i = 0u; i < c; i = i + 1u) {
    let v = base_vertices[m.base_vertex_offset + i];
    var uv = vec2<f32>(0.0, 0.0);
    if (m.bbox_scale.x != 0.0) {
      uv.x = (v.x - m.bbox_min.x) * m.bbox_scale.x;
    }
    if (m.bbox_scale.y != 0.0) {
      uv.y = (v.y - m.bbox_min.y) * m.bbox_scale.y;
    }
    out_positions[ov + i] = vec4<f32>(v.x, 0.0, v.y, 1.0);
    out_normals[ov + i] = vec4<f32>(0.0, -1.0, 0.0, 0.0);
    out_uvs[ov + i] = uv;
    out_positions[ov + c + i] = vec4<f32>(v.x, h, v.y, 1.0);
    out_normals[ov + c + i] = vec4<f32>(0.0, 1.0, 0.0, 0.0);
    out_uvs[ov + c + i] = uv;
  }

  for (var k = 0u; k < t; k = k + 3u) {
    let a = base_indices[m.base_index_offset + k];
    let b = base_indices[m.base_index_offset + k + 1u];
    let cc = base_indices[m.base_index_offset + k + 2u];
    out_indices[oi + k] = ov + a;
    out_indices[oi + k + 1u] = ov + cc;
    out_indices[oi + k + 2u] = ov + b;
    out_indices[oi + t + k] = ov + c + a;
    out_indices[oi + t + k + 1u] = ov + c + b;
    out_indices[oi + t + k + 2u] = ov + c + cc;
  }

  for (var k = 0u; k < r; k = k + 1u) {
    let next = select(k + 1u, 0u, k + 1u == r);
    let p0 = ring_vertices[m.ring_offset + k];
    let p1 = ring_vertices[m.ring_offset + next];
    let d = p1.position - p0.position;
    let len = sqrt(d.x * d.x + d.y * d.y);
    var n = vec4<f32>(0.0, 0.0, 0.0, 0.0);
    if (len > 1e-6) {
      n = vec4<f32>(d.y / len, 0.0, -d.x / len, 0.0);
    }
    let u0 = p0.u_coord;
    var u1 = p1.u_coord;
    if (next == 0u || u1 < u0) {
      u1 = 1.0;
    }
    let s = ov + 2u * c + 4u * k;
    out_positions[s] = vec4<f32>(p0.position.x, 0.0, p0.position.y, 1.0);
    out_positions[s + 1u] = vec4<f32>(p1.position.x, 0.0, p1.position.y, 1.0);
    out_positions[s + 2u] = vec4<f32>(p0.position.x, h, p0.position.y, 1.0);
    out_positions[s + 3u] = vec4<f32>(p1.position.x, h, p1.position.y, 1.0);
    out_uvs[s] = vec2<f32>(u0, 0.0);
    out_uvs[s + 1u] = vec2<f32>(u1, 0.0);
    out_uvs[s + 2u] = vec2<f32>(u0, 1.0);
    out_uvs[s + 3u] = vec2<f32>(u1, 1.0);
    for (var j = 0u; j < 4u; j = j + 1u) {
      out_normals[s + j] = n;
    }
    let j0 = oi + 2u * t + 6u * k;
    out_indices[j0] = s;
    out_indices[j0 + 1u] = s + 2u;
    out_indices[j0 + 2u] = s + 1u;
    out_indices[j0 + 3u] = s + 2u;
    out_indices[j0 + 4u] = s + 3u;
    out_indices[j0 + 5u] = s + 1u;
  }
}
