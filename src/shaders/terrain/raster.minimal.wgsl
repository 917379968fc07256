// Raster terrain, minimal variant for devices with fewer than six bind groups:
// groups 0 to 3, analytic relief always added, every skirt vertex lowered.

#include "raster_bindings.chunk.wgsl"

#include "raster_common.chunk.wgsl"

@vertex
fn vs_main(in: VsIn) -> VsOut {
  let tuv = tile_uv(in.uv);
  var h = geomorph(height_at(tuv), tuv) + analytic_height(in.pos_xy.x, in.pos_xy.y);
  if (in.uv.x < 0.0 || in.uv.x > 1.0 || in.uv.y < 0.0 || in.uv.y > 1.0) {
    h = h - max(globals._pad_tail.z, 0.0);
  }
  var out: VsOut;
  out.clip = world_clip(in.pos_xy, h);
  out.uv = in.uv;
  out.height = h;
  out.plane_pos = in.pos_xy;
  return out;
}

@fragment
fn fs_main(in: VsOut) -> FsOut {
  let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
  let exaggeration = globals.spacing_h_exag_pad.z;
  let tuv = tile_uv(in.uv);
  let texel = 1.0 / height_size();
  let n = surface_normal(height_at(tuv - vec2<f32>(texel.x, 0.0)), height_at(tuv + vec2<f32>(texel.x, 0.0)),
                         height_at(tuv - vec2<f32>(0.0, texel.y)), height_at(tuv + vec2<f32>(0.0, texel.y)), texel);
  let light = 0.5 + 0.5 * max(dot(n, normalize(globals.sun_exposure.xyz)), 0.0);
  let colour = palette(in.height) * light;
  let world = vec3<f32>(in.plane_pos.x * spacing, in.height * exaggeration, in.plane_pos.y * spacing);
  return finish(colour, n, world);
}
