/*
 * Loads an HDR environment and turns it into IBL cube maps through an IBL renderer. It then wires
 * those cubes into the screen-space effects and the lit pass. Every step that can fail runs before
 * any viewer field is written, so a failure returns its message and leaves the previous renderer,
 * path and bindings as they were.
 */
#include "viewer/state/ibl.hpp"

#include "formats/hdr_reader.hpp"
#include "gpu/resources.hpp"
#include "lighting/ibl/cache_file.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl/resources.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {

namespace {

// Linear filtering on all three axes, shared by the SSGI and lit-pass environment samplers; each
// caller passes its own label.
gpu::SamplerKey env_sampler_key(const char* label) {
  return {.label = label,
          .mag_filter = WGPUFilterMode_Linear,
          .min_filter = WGPUFilterMode_Linear,
          .mipmap_filter = WGPUMipmapFilterMode_Linear};
}

}  // namespace

std::string format_hdr_load_error(const std::string& path, const RenderError& error) {
  return "failed to load HDR '" + path + "': " + error.display();
}

Result<void, std::string> load_viewer_ibl(Viewer& v, const std::string& path) {
  // The HDR file is read before any GPU object is created, so a missing or unreadable file fails
  // first.
  auto image = formats::load_hdr(path);
  if (!image) return format_hdr_load_error(path, image.error());
  auto renderer = ibl::create_ibl_renderer(*v.cache, ibl::IblQuality::Low);
  if (!renderer) return "failed to initialize IBL: " + renderer.error();
  ibl::set_ibl_base_resolution(*renderer, v.ibl_base_resolution.value_or(128));
  if (v.ibl_cache_dir)
    if (auto s = ibl::configure_ibl_cache(*renderer, *v.ibl_cache_dir, path); !s)
      return "failed to configure IBL cache: " + s.error();
  WGPUDevice dev = v.device.get();
  if (auto s = ibl::upload_environment(*renderer, dev, v.queue.get(), image->data, image->width, image->height); !s)
    return "failed to upload environment: " + s.error();
  if (auto s = ibl::ensure_ibl_resources(*renderer, dev, v.queue.get()); !s)
    return "failed to initialize IBL: " + s.error();

  if (v.effects) {
    screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
    // SSGI takes the irradiance cube; the view and sampler are swapped in only when both were
    // created, so a half-made pair never replaces the current one.
    if (renderer->irradiance_cube && fx.ssgi) {
      auto view = gpu::create_view(renderer->irradiance_cube.get(), "gi.env.cube.view",
                                   {.dimension = WGPUTextureViewDimension_Cube});
      auto sampler = v.cache->sampler(env_sampler_key("gi.env.cube.sampler"));
      if (view && sampler) {
        fx.ssgi->env_cube.view = std::move(*view);
        fx.ssgi->env_sampler = std::move(*sampler);
      }
    }
    if (renderer->specular_cube) {
      // The result is discarded; the lit-pass view below is made whether or not the effects
      // manager took the cube.
      [[maybe_unused]] auto equipped = screen_space::update_environment_cube(fx, *v.cache, renderer->specular_cube.get());
      auto view = gpu::create_view(renderer->specular_cube.get(), "viewer.ibl.specular.cube.view",
                                   {.dimension = WGPUTextureViewDimension_Cube, .layer_count = 6});
      auto sampler = v.cache->sampler(env_sampler_key("viewer.ibl.env.sampler"));
      if (view && sampler) {
        // The lit pass receives the specular cube only inside this block, that is, only when an
        // effects manager exists.
        v.lit_env_view = std::move(*view);
        v.lit_env_sampler = std::move(*sampler);
      }
    }
  }
  // The renderer and path are kept only after every step that can return an error has succeeded.
  v.ibl_renderer = std::move(*renderer);
  v.ibl_path = path;
  return {};
}

}  // namespace mervane::viewer
