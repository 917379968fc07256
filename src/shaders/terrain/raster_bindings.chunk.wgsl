struct Globals {
  view: mat4x4<f32>,
  proj: mat4x4<f32>,
  sun_exposure: vec4<f32>,
  spacing_h_exag_pad: vec4<f32>,
  _pad_tail: vec4<f32>,
};

// The field's lowest height and its extent (max - min).
struct HeightRange {
  min: f32,
  range: f32,
  _pad: vec2<f32>,
};

struct TileUniforms {
  world_remap: vec4<f32>,
};

struct PageTableEntry {
  lod: u32,
  x: u32,
  y: u32,
  _pad0: u32,
  sx: u32,
  sy: u32,
  slot: u32,
  _pad1: u32,
};

struct TileSlot {
  lod: u32,
  x: u32,
  y: u32,
  slot: u32,
};

struct MosaicParams {
  inv_tiles_x: f32,
  inv_tiles_y: f32,
  tiles_x: u32,
  tiles_y: u32,
};

// Blocks that steer branches are read-only storage (gpu/bind_entries.hpp).
@group(0) @binding(0) var<storage, read> globals: Globals;
@group(0) @binding(1) var<storage, read> height_range: HeightRange;
@group(1) @binding(0) var height_tex: texture_2d<f32>;
@group(1) @binding(1) var height_sampler: sampler;
@group(2) @binding(0) var lut_tex: texture_2d<f32>;
@group(2) @binding(1) var lut_sampler: sampler;
@group(3) @binding(0) var<uniform> tile: TileUniforms;
@group(3) @binding(1) var<storage, read> page_table: array<PageTableEntry>;
@group(3) @binding(2) var<uniform> tile_slot: TileSlot;
@group(3) @binding(3) var<uniform> mosaic: MosaicParams;
