#pragma once
// The Scene's 3-D text: the lit mesh pipeline of the main pass, the mesh
// list's uploads and per-mesh draws, and the edits of the Python methods.
//
//   auto r = scene::TextMeshRenderer::create(*s.cache, main_pass_variant(s.sample_count));
//   auto ok = scene::add_text_mesh(s, font, U"Hi", {...});   // appends, flag on
//   scene::record_text_meshes(s, pass);                      // inside "scene-rp"
//
// Each mesh's draw reads a `MeshUniforms` block of its own: slot i of the
// uniform buffer, 256-byte aligned, bound with a dynamic offset. The buffer
// grows when the list outgrows it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/scene.hpp"
#include "scene/text_mesh_instance.hpp"
#include "util/error.hpp"

namespace mervane::scene {

struct MeshUniforms {
  float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light_dir_ws[4] = {0.0f, -1.0f, 0.0f, 0.0f};  // xyz direction the light travels, w intensity
  float mr[2] = {0.0f, 1.0f};                         // metallic, roughness
  float pad_mr[2] = {0.0f, 0.0f};
};
static_assert(sizeof(MeshUniforms) == 240);
static_assert(offsetof(MeshUniforms, view) == 64 && offsetof(MeshUniforms, proj) == 128);
static_assert(offsetof(MeshUniforms, color) == 192 && offsetof(MeshUniforms, light_dir_ws) == 208);
static_assert(offsetof(MeshUniforms, mr) == 224 && offsetof(MeshUniforms, pad_mr) == 232);

struct TextMeshRenderer {
  gpu::RenderPipeline pipeline;  // "text_mesh_pipeline"
  gpu::Buffer uniform_buffer;    // "text_mesh_uniforms": `slots` blocks, `stride` bytes apart
  gpu::BindGroupLayout bind_group_layout;
  gpu::BindGroup bind_group;     // binding 0: one block at a dynamic offset
  MeshUniforms uniforms;         // the template of every mesh's block
  uint32_t stride = 256;
  uint32_t slots = 1;

  // For the main pass of `variant`; the uniform buffer holds one block.
  static gpu::Expected<TextMeshRenderer> create(gpu::PipelineCache& cache, const MainPassVariant& variant);

  // A buffer (and bind group) of at least `count` blocks; the current ones
  // stay on error.
  gpu::Status reserve(WGPUDevice device, uint32_t count);
};

// The renderer the Scene keeps for `sample_count`, its template's view and
// proj taken from the Scene and written at offset 0. The Scene is not changed.
gpu::Expected<std::shared_ptr<TextMeshRenderer>> build_scene_text_meshes(const Scene& s, uint32_t sample_count);

// The block a mesh is drawn with.
MeshUniforms mesh_uniforms(const MeshUniforms& base, const TextMeshInstance& mesh);

struct TextMeshParams {
  float size_px = 32.0f;
  float depth = 0.2f;
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 3> rotation_deg{0.0f, 0.0f, 0.0f};
  float scale = 1.0f;
  std::array<float, 3> scale_xyz{1.0f, 1.0f, 1.0f};
  std::array<float, 3> light_dir{-0.5f, -1.0f, -0.3f};  // travelling down: light from above
  float light_intensity = 1.0f;
  float bevel_strength = 0.0f;
  uint32_t bevel_segments = 3;
};

// Builds the mesh, uploads it and appends it, switching text3d_enabled on.
// On error ("Invalid font data", "Tessellation failed: ...", a size beyond
// the device) nothing changes. Arguments are taken as given (the caller clamps).
Result<void, std::string> add_text_mesh(Scene& s, std::span<const uint8_t> font, std::u32string_view text,
                                        const TextMeshParams& p);

// Bytes of a mesh's vertex and index buffers.
uint64_t text_mesh_bytes(const TextMeshInstance& mesh);

// Empties the mesh list and frees the meshes' GPU memory now, not at the
// next submission.
void clear_text_meshes(Scene& s);

// Inside the main pass of a png frame: every mesh with its own block.
gpu::Status record_text_meshes(Scene& s, WGPURenderPassEncoder pass);

}  // namespace mervane::scene
