/*
 * Carries out the scene, lighting, sky, fog, HUD and capture command kinds. execute_scene_cmd
 * builds one visitor from lambdas with Arms; each matching arm runs its helper or writes a Viewer
 * field and returns true, and the final generic arm returns false for kinds handled elsewhere. Lit
 * settings go through the lit_params setters, so the GPU uniform follows each change. Sky, fog and
 * HUD values are only stored, clamped where needed, for the frame code to read. Capture commands
 * append a kind to capture_queue. execute_set_transform and trs_matrix keep the mesh's TRS fields
 * and its model matrix in step.
 */
#include "viewer/executors/scene_cmd.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lighting/ibl/cache_file.hpp"
#include "lighting/ibl/resources.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "io/gltf_read.hpp"
#include "io/obj_read.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "util/format.hpp"
#include "viewer/debug_log.hpp"
#include "viewer/executors/clamps.hpp"
#include "viewer/executors/lit_params.hpp"
#include "viewer/executors/snapshot.hpp"
#include "viewer/init.hpp"
#include "viewer/gi_verification/ssr_scene.hpp"
#include "viewer/main_loop/geometry/fog_params.hpp"
#include "viewer/print_line.hpp"
#include "viewer/state/ibl.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::viewer {

namespace {

// Indexed by gi_viz_mode, so the order of these words must follow the numeric values of GiVizMode.
constexpr const char* kGiVizWords[] = {"none", "composite", "ao", "ssgi", "ssr"};

// Each failure prints to standard error and returns, so a failed import or upload never reaches
// the success message.
void load_obj(Viewer& v, const std::string& path) {
  auto obj = io::read_obj(path);
  if (!obj) {
    print_line(stderr, "OBJ import failed: " + obj.error().display());
    return;
  }
  if (auto up = upload_ipc_mesh(v, obj->mesh); !up) {
    print_line(stderr, "Failed to upload OBJ mesh: " + up.error());
    return;
  }
  print_line(stdout, "Loaded OBJ geometry: " + path);
}

void load_gltf(Viewer& v, const std::string& path) {
  auto mesh = io::import_gltf_mesh(path);
  if (!mesh) {
    print_line(stderr, "glTF import failed: " + mesh.error().display());
    return;
  }
  // Unlike load_obj, success prints nothing; only failures are reported.
  if (auto up = upload_ipc_mesh(v, *mesh); !up) print_line(stderr, "Failed to upload glTF mesh: " + up.error());
}

void set_viz(Viewer& v, const std::string& word) {
  // The numbers match those set by SetGiViz: 3 is the GI view and 4 is lit. An unknown word leaves
  // viz_mode unchanged.
  if (word == "material" || word == "mat") v.viz_mode = 0;
  else if (word == "normal" || word == "normals") v.viz_mode = 1;
  else if (word == "depth") v.viz_mode = 2;
  else if (word == "gi") v.viz_mode = 3;
  else if (word == "lit") v.viz_mode = 4;
  else print_line(stderr, "Unknown viz mode: " + word);
}

// Enabling stores the flag even with no environment loaded; the message only tells the user how to
// load one.
void ibl_toggle(Viewer& v, bool on) {
  set_lit_use_ibl(v, on);
  if (!on) print_line(stdout, "IBL disabled");
  else if (!v.ibl_renderer) print_line(stdout, "IBL enabled (no environment loaded; use :ibl load <path> to load HDR)");
}

void ibl_cache(Viewer& v, const std::optional<std::string>& folder) {
  if (!folder) {
    v.ibl_cache_dir.reset();
    print_line(stdout, "IBL cache directory cleared (cache will be disabled on next load)");
    return;
  }
  // The folder is stored first, so the next load uses it even if reconfiguring the live renderer
  // below fails.
  v.ibl_cache_dir = *folder;
  print_line(stdout, "IBL cache directory: " + *folder + " (will be used on next load)");
  if (!v.ibl_renderer) return;
  // A live renderer is reconfigured at once with the recorded IBL path, or an empty path if none
  // was recorded.
  if (auto s = ibl::configure_ibl_cache(*v.ibl_renderer, *folder, v.ibl_path.value_or("")); !s)
    print_line(stderr, "Failed to configure IBL cache: " + s.error());
  else print_line(stdout, "IBL cache reconfigured");
}

void ibl_res(Viewer& v, uint32_t n) {
  // Stored before the device check, so the next load uses n whatever happens below.
  v.ibl_base_resolution = n;
  print_line(stdout, "IBL base resolution: " + std::to_string(n) + " (will be used on next load)");
  if (!v.ibl_renderer) return;
  // A size the device cannot make is refused before the renderer changes.
  const uint32_t limit = gpu::device_limits(v.device.get()).maxTextureDimension2D;
  // Example: on a device whose limit is 8192, n = 16384 is refused here and the live renderer
  // keeps its current resources.
  if (n > limit) {
    print_line(stderr, "Failed to reinitialize IBL with new resolution: environment cube size " + std::to_string(n) +
                           " exceeds the device limit " + std::to_string(limit));
    return;
  }
  ibl::set_ibl_base_resolution(*v.ibl_renderer, n);
  if (auto s = ibl::ensure_ibl_resources(*v.ibl_renderer, v.device.get(), v.queue.get()); !s)
    print_line(stderr, "Failed to reinitialize IBL with new resolution: " + s.error());
  else print_line(stdout, "IBL reinitialized with resolution " + std::to_string(n));
}

void fog_preset(Viewer& v, uint32_t p) {
  struct Preset {
    uint32_t steps;
    float temporal_alpha, density;
  };
  constexpr Preset presets[] = {{32, 0.7f, 0.02f}, {64, 0.6f, 0.04f}, {96, 0.5f, 0.06f}};
  // Presets above 2 use the heaviest one: p = 0 gives 32 steps, alpha 0.7, density 0.02, and p = 5
  // gives 96, 0.5, 0.06.
  const Preset& chosen = presets[p < 2 ? p : 2];
  v.fog_steps = chosen.steps;
  v.fog_temporal_alpha = chosen.temporal_alpha;
  v.fog_density = chosen.density;
}

// max(x, 0), so NaN gives 0; above kMaxFogDensity (infinity included)
// refused: the march and the half-float froxels would overflow into NaN.
void set_fog_density(Viewer& v, float x) {
  // print_line returns void, so returning its call just ends the refusal with no change to
  // fog_density.
  if (x > kMaxFogDensity)
    return print_line(stderr, "fog-density must be at most " + fmt::plain_f32(kMaxFogDensity) + ", got " +
                                  fmt::short_f32(x));
  v.fog_density = positive_or_zero(x);
}

// 0 counts as 1; above kMaxFogSteps refused.
void set_fog_steps(Viewer& v, uint32_t n) {
  if (n > kMaxFogSteps)
    return print_line(stderr, "fog-steps must be at most " + std::to_string(kMaxFogSteps) + ", got " +
                                  std::to_string(n));
  // A request of 0 becomes 1 step, so the march always takes at least one sample.
  v.fog_steps = std::max(n, 1u);
}

// The message is looked up by the kind's numeric value through capture_queued_line.
void queue_capture(Viewer& v, P5CaptureKind kind) {
  v.capture_queue.push_back(kind);
  print_line(stdout, capture_queued_line(static_cast<uint8_t>(kind)));
}

// Merges the lambdas' call operators into one overload set; the exact-type arms are non-templates,
// so they beat the generic catch-all arm for their kinds.
template <class... F>
struct Arms : F... {
  using F::operator()...;
};
template <class... F>
Arms(F...) -> Arms<F...>;

}  // namespace

// Kind 8 or higher gets the empty string rather than reading past the table; the entries must
// follow P5CaptureKind's numbering.
const char* capture_queued_line(uint8_t kind) {
  constexpr const char* lines[] = {
      "[P5.1] capture: Cornell OFF/ON split queued",  "[P5.1] capture: AO buffers grid queued",
      "[P5.1] capture: AO parameter sweep queued",    "[P5.2] capture: SSGI Cornell split queued",
      "[P5.2] capture: SSGI temporal compare queued", "[P5.3] capture: SSR glossy spheres queued",
      "[P5.3] capture: SSR thickness ablation queued", "[P5.4] capture: GI stack ablation queued"};
  return kind < 8 ? lines[kind] : "";
}

bool execute_scene_cmd(Viewer& v, const ViewerCmd& command) {
  // Arms written as `return f(...), true` run the void helper and then yield true through the
  // comma operator.
  return std::visit(
      Arms{
          [&](const cmd::Snapshot& c) { return execute_snapshot(v, c), true; },
          [&](const cmd::LoadObj& c) { return load_obj(v, c.path), true; },
          [&](const cmd::LoadGltf& c) { return load_gltf(v, c.path), true; },
          [&](const cmd::SetViz& c) { return set_viz(v, c.value), true; },
          [&](const cmd::SetGiViz& c) {
            v.gi_viz_mode = static_cast<uint8_t>(c.mode);
            // Choosing any GI layer also switches the main view to GI (3), and None returns it to
            // lit (4).
            v.viz_mode = c.mode == GiVizMode::None ? 4 : 3;
            return true;
          },
          [&](const cmd::QueryGiViz&) {
            // A stored mode of 5 or more is reported as "none" instead of indexing past
            // kGiVizWords.
            print_line(stdout, std::string("viz-gi = ") + kGiVizWords[v.gi_viz_mode < 5 ? v.gi_viz_mode : 0]);
            return true;
          },
          [&](const cmd::LoadIbl& c) {
            if (auto r = load_viewer_ibl(v, c.path); !r) print_line(stderr, "IBL load failed: " + r.error());
            else print_line(stdout, "Loaded IBL: " + c.path);
            return true;
          },
          [&](const cmd::IblToggle& c) { return ibl_toggle(v, c.value), true; },
          [&](const cmd::IblIntensity& c) {
            // A refused intensity prints only the refusal; on success the stored, sanitised value
            // is echoed.
            if (set_lit_ibl(v, c.value))
              print_line(stdout, "IBL intensity: " + fmt::fixed(v.lit_ibl_intensity, 2));
            return true;
          },
          [&](const cmd::IblRotate& c) {
            v.ibl_rotation_deg = c.value;
            print_line(stdout, "IBL rotation: " + fmt::fixed(c.value, 1) + "\u00b0");
            return true;
          },
          [&](const cmd::IblCache& c) { return ibl_cache(v, c.path), true; },
          [&](const cmd::IblRes& c) { return ibl_res(v, c.value), true; },
          [&](const cmd::SetLitSun& c) { return set_lit_sun(v, c.value), true; },
          [&](const cmd::SetLitIbl& c) { return set_lit_ibl(v, c.value), true; },
          [&](const cmd::SetLitBrdf& c) { return set_lit_brdf(v, c.value), true; },
          [&](const cmd::SetLitRough& c) { return set_lit_rough(v, c.value), true; },
          [&](const cmd::SetLitDebug& c) { return set_lit_debug(v, c.value), true; },
          [&](const cmd::SkyToggle& c) { return v.sky_enabled = c.value, true; },
          [&](const cmd::SkySetModel& c) {
            v.sky_model = c.value;
            // Choosing a sky model also turns the sky on; SkyToggle is the only arm here that
            // turns it off.
            v.sky_enabled = true;
            return true;
          },
          [&](const cmd::SkySetTurbidity& c) { return v.sky_turbidity = clamp_keep_nan(c.value, 1.0f, 10.0f), true; },
          [&](const cmd::SkySetGround& c) { return v.sky_ground_albedo = clamp_keep_nan(c.value, 0.0f, 1.0f), true; },
          [&](const cmd::SkySetExposure& c) { return v.sky_exposure = positive_or_zero(c.value), true; },
          [&](const cmd::SkySetSunIntensity& c) { return v.sky_sun_intensity = positive_or_zero(c.value), true; },
          [&](const cmd::FogToggle& c) { return v.fog_enabled = c.value, true; },
          [&](const cmd::FogSetDensity& c) { return set_fog_density(v, c.value), true; },
          [&](const cmd::FogSetG& c) { return v.fog_g = clamp_keep_nan(c.value, -0.999f, 0.999f), true; },
          [&](const cmd::FogSetSteps& c) { return set_fog_steps(v, c.value), true; },
          [&](const cmd::FogSetShadow& c) { return v.fog_shadow = c.value, true; },
          [&](const cmd::FogSetTemporal& c) { return v.fog_temporal_alpha = clamp_keep_nan(c.value, 0.0f, 0.9f), true; },
          [&](const cmd::SetFogMode& c) { return v.fog_froxels = c.value != 0, true; },
          [&](const cmd::FogPreset& c) { return fog_preset(v, c.value), true; },
          [&](const cmd::FogHalf& c) { return v.fog_half_res = c.value, true; },
          [&](const cmd::FogEdges& c) { return v.fog_edges = c.value, true; },
          [&](const cmd::FogUpsigma& c) { return v.fog_upsample_sigma = positive_or_zero(c.value), true; },
          [&](const cmd::HudToggle& c) {
            v.hud_enabled = c.value;
            // The overlay's uniform gets the same switch as a float when an overlay exists;
            // otherwise only hud_enabled changes.
            if (v.text_overlay) v.text_overlay->uniforms.enabled = c.value ? 1.0f : 0.0f;
            return true;
          },
          [&](const cmd::CaptureP51Cornell&) { return queue_capture(v, P5CaptureKind::CornellSplit), true; },
          [&](const cmd::CaptureP51Grid&) { return queue_capture(v, P5CaptureKind::AoGrid), true; },
          [&](const cmd::CaptureP51Sweep&) { return queue_capture(v, P5CaptureKind::AoSweep), true; },
          [&](const cmd::CaptureP52SsgiCornell&) { return queue_capture(v, P5CaptureKind::SsgiCornell), true; },
          [&](const cmd::CaptureP52SsgiTemporal&) { return queue_capture(v, P5CaptureKind::SsgiTemporal), true; },
          [&](const cmd::CaptureP53SsrGlossy&) { return queue_capture(v, P5CaptureKind::SsrGlossy), true; },
          [&](const cmd::CaptureP53SsrThickness&) { return queue_capture(v, P5CaptureKind::SsrThickness), true; },
          [&](const cmd::CaptureP54GiStack&) { return queue_capture(v, P5CaptureKind::GiStack), true; },
          [&](const cmd::LoadSsrPreset&) { return execute_load_ssr_preset(v), true; },
          [](const auto&) { return false; },
      },
      command);
}

// Each optional field replaces its stored part, and absent ones keep their earlier values; the
// model matrix is rebuilt on every call.
void execute_set_transform(Viewer& v, const cmd::SetTransform& c) {
  if (c.translation) v.mesh_translation = *c.translation;
  if (c.rotation_quat) {
    const auto& q = *c.rotation_quat;
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The quaternion is normalised before storing: (0,0,0,2) becomes (0,0,0,1). A zero or
    // non-finite length keeps the previous rotation.
    if (len > 0.0f && std::isfinite(len)) v.mesh_rotation = {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
  }
  if (c.scale) v.mesh_scale = *c.scale;
  v.mesh_model = trs_matrix(v.mesh_translation, v.mesh_rotation, v.mesh_scale);
  // Only the debug log depends on CPU positions; the model matrix above is updated with or without
  // a mesh.
  if (v.mesh_cpu_positions.empty()) return;
  // The vertex buffer keeps the untransformed mesh; the model matrix is
  // applied once, by the passes that draw it.
  append_debug_log("[D1-CPU-TRANSFORM] frame=" + std::to_string(v.frame_count) +
                   " vertices=" + std::to_string(v.mesh_cpu_positions.size()) + " trans=[" +
                   fixed3(v.mesh_translation) + "] scale=[" + fixed3(v.mesh_scale) + "]");
}

// Builds scale, then rotation from quaternion (x, y, z, w), then translation, as 16 floats in
// column order with the translation in the last four. Example: q (0,0,0,1), s (2,2,2) and t
// (1,2,3) give 2 on the diagonal and a last column of (1,2,3,1).
Mat4 trs_matrix(const std::array<float, 3>& t, const std::array<float, 4>& q, const std::array<float, 3>& s) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {s[0] * (1 - 2 * y * y - 2 * z * z), s[0] * (2 * x * y + 2 * z * w), s[0] * (2 * x * z - 2 * y * w), 0,
          s[1] * (2 * x * y - 2 * z * w), s[1] * (1 - 2 * x * x - 2 * z * z), s[1] * (2 * y * z + 2 * x * w), 0,
          s[2] * (2 * x * z + 2 * y * w), s[2] * (2 * y * z - 2 * x * w), s[2] * (1 - 2 * x * x - 2 * y * y), 0,
          t[0], t[1], t[2], 1};
}

}  // namespace mervane::viewer
