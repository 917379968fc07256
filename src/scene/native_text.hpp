#pragma once
// The Scene's screen-space text: its text overlay renderer built for the main
// pass, the rectangles kept by the Scene, the glyph atlas upload and the
// frame step that draws them (render_png only).
#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/error.hpp"
#include "scene/overlays.hpp"
#include "scene/scene.hpp"
#include "scene/text_overlay_renderer.hpp"

namespace mervane::scene {

// A renderer for the Scene's overlay pass (the resolved colour target, one
// sample; the sample count of the main pass plays no part), uniforms
// (width, height, 1, 0, 3, 1) written. The Scene is not changed.
gpu::Expected<std::shared_ptr<TextOverlayRenderer>> build_scene_text_overlay(const Scene& s);

// One rectangle as stored: corners left of or above the target moved onto
// its edge, the colour clamped to 0..1, the uv corners as given.
TextOverlayInstance native_text_instance(float x, float y, float w, float h, const float uv[4], const float rgba[4]);

// The Scene flag, and the renderer's switch (written) when present.
void switch_native_text(Scene& s, bool on);
// Clamped to 0..1 into the Scene and the renderer's uniforms (written).
void set_native_text_alpha(Scene& s, float alpha);
// Empties the list; the renderer keeps its buffer but draws nothing.
void clear_native_text(Scene& s);

// Uploads the atlas as "text_msdf_atlas" (rgba8unorm: the bytes are
// distances, read as stored), binds it and applies channels (from 3: MSDF,
// else SDF) and smoothing (at least 0.1) when given. Without a renderer the
// upload is dropped. On an error the renderer keeps its atlas and uniforms.
SceneResult<void> set_native_text_atlas(Scene& s, const Rgba8Image& atlas, std::optional<uint32_t> channels,
                                        std::optional<float> smoothing);

// Frame step h: size and opacity into the uniforms, the list into the
// instance buffer, then the draw.
gpu::Status record_native_text(Scene& s, WGPURenderPassEncoder pass);

}  // namespace mervane::scene
