// The vertex input of the Scene's mesh features (FeatureVertex, 32 bytes).
// Modules that take it start with this text and a newline.

struct VsIn {
  @location(0) position: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) normal: vec3<f32>,
};
