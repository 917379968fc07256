// Minimum-depth pyramid: cs_copy moves the caller's depth into mip 0,
// cs_downsample reduces one level into the next.

struct DownsampleParams {
  reversed_z: u32,
}

@group(0) @binding(0) var depth_in: texture_depth_2d;
@group(0) @binding(1) var hzb_out: texture_storage_2d<r32float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_copy(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(depth_in);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let d = textureLoad(depth_in, vec2<i32>(gid.xy), 0);
  textureStore(hzb_out, vec2<i32>(gid.xy), vec4<f32>(d, 0.0, 0.0, 0.0));
}

@group(0) @binding(0) var hzb_src: texture_2d<f32>;
@group(0) @binding(1) var hzb_dst: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var<uniform> params: DownsampleParams;

// Texel (x, y) covers source texels 2x..2x+1, 2y..2y+1; the last texel of a
// row (column) also covers the odd source column (row) left over, so every
// source texel is covered.
@compute @workgroup_size(8, 8, 1)
fn cs_downsample(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dst = textureDimensions(hzb_dst);
  if (gid.x >= dst.x || gid.y >= dst.y) {
    return;
  }
  let src = textureDimensions(hzb_src);
  let last = src - vec2<u32>(1u, 1u);
  let lo = min(gid.xy * 2u, last);
  var hi = min(lo + vec2<u32>(1u, 1u), last);
  if (gid.x == dst.x - 1u) {
    hi.x = last.x;
  }
  if (gid.y == dst.y - 1u) {
    hi.y = last.y;
  }
  var result = textureLoad(hzb_src, vec2<i32>(lo), 0).r;
  for (var y = lo.y; y <= hi.y; y = y + 1u) {
    for (var x = lo.x; x <= hi.x; x = x + 1u) {
      let d = textureLoad(hzb_src, vec2<i32>(i32(x), i32(y)), 0).r;
      if (params.reversed_z != 0u) {
        result = max(result, d);
      } else {
        result = min(result, d);
      }
    }
  }
  textureStore(hzb_dst, vec2<i32>(gid.xy), vec4<f32>(result, 0.0, 0.0, 0.0));
}
