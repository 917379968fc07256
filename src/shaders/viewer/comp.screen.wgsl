// The chosen frame image over the sky, under the fog. A pixel shows the sky
// where nothing was drawn (depth 0) or beyond the far value. Every load is
// clamped to its own texture's size, so a 1x1 texture reads its one texel.

struct CompParams {
  far_plane: f32,
  _pad0: f32,
  _pad1: f32,
  _pad2: f32,
};

@group(0) @binding(0) var sky_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var fog_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> params: CompParams;
@group(0) @binding(4) var color_tex: texture_2d<f32>;

struct VSOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) vi: u32) -> VSOut {
  let x = f32(2u * (vi & 1u));
  let y = f32(2u * ((vi >> 1u) & 1u));
  var out: VSOut;
  out.pos = vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
  out.uv = vec2<f32>(x, y);
  return out;
}

fn load_clamped(t: texture_2d<f32>, px: vec2<u32>) -> vec4<f32> {
  let last = textureDimensions(t) - vec2<u32>(1u, 1u);
  return textureLoad(t, min(px, last), 0);
}

@fragment
fn fs_main(in: VSOut) -> @location(0) vec4<f32> {
  let dims = vec2<f32>(textureDimensions(color_tex));
  let px = vec2<u32>(max(in.uv * dims, vec2<f32>(0.0)));
  let depth = load_clamped(depth_tex, px).r;
  let sky = load_clamped(sky_tex, px).rgb;
  let fog = load_clamped(fog_tex, px);
  let colour = load_clamped(color_tex, px).rgb;
  let is_sky = depth <= 0.0 || depth >= params.far_plane * 0.999;
  var base = select(colour, sky, is_sky);
  base = base * (1.0 - fog.a) + fog.rgb;
  return vec4<f32>(base, 1.0);
}
