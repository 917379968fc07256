// Scene cloud methods: cloud shadows, realtime clouds, and the shared cloud
// controls that drive whichever of the two exists.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "py/scene/scene_object.hpp"
#include "util/finite.hpp"
#include "scene/feature_setup.hpp"
#include "scene/cloud_shadows.hpp"
#include "scene/clouds.hpp"

namespace mervane::py {
namespace {


// Each message names the enable call that is missing; kNoEither serves the controls that work with
// either renderer.
constexpr const char* kNoShadows = "Cloud shadows not enabled. Call enable_cloud_shadows() first.";
constexpr const char* kNoClouds = "Clouds not enabled. Call enable_clouds() first.";
constexpr const char* kNoEither = "Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first.";

// Raises when the slot is empty; disable_cloud_shadows only clears the flag, so after it this
// still returns the kept renderer.
scene::CloudShadowRenderer& shadows(scene::Scene& s) {
  if (!s.slots.cloud_shadows) raise_runtime_error(kNoShadows);
  return *s.slots.cloud_shadows;
}

scene::CloudRenderer& clouds(scene::Scene& s) {
  if (!s.slots.clouds) raise_runtime_error(kNoClouds);
  return *s.slots.clouds;
}

// Gate for the shared controls: it raises only when neither renderer exists.
void require_either(const scene::Scene& s) {
  if (!s.slots.cloud_shadows && !s.slots.clouds) raise_runtime_error(kNoEither);
}

// The clouds side of a shared control: refresh and upload.
void upload_clouds(scene::Scene& s) {
  // Callers reach this only inside a check that the clouds slot is filled.
  s.slots.clouds->refresh_uniforms();
  s.slots.clouds->write_uniforms(s.queue.get());
}

// Absent or None: 'medium'.
std::optional<scene::QualityLevel> quality_arg(const Arg& a) {
  // Any other string goes to parse_quality, and each caller turns an empty result into a
  // ValueError.
  return scene::parse_quality(a.given() ? arg<std::string>(a) : std::string("medium"));
}

// ---- cloud shadows

PyObject* enable_cloud_shadows(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  const auto q = quality_arg(a[0]);
  if (!q)
    raise_value_error("Invalid quality '" + arg<std::string>(a[0]) + "'. Use 'low', 'medium', 'high', or 'ultra'");
  // build_feature wraps create under the "Cloud shadows" label; its error becomes a RuntimeError
  // before the slot is touched, so any old renderer stays.
  auto made = scene::build_feature<scene::CloudShadowRenderer>(
      s, "Cloud shadows", [&] { return scene::CloudShadowRenderer::create(*s.cache, *q); });
  if (!made) raise_runtime_error(made.error());
  s.slots.cloud_shadows = std::move(made).value();
  // The flag is set together with the new renderer, which replaces any earlier one and its
  // settings.
  s.flags.cloud_shadows_enabled = true;
  // Emptied whenever the renderer is replaced, so no bind group from the previous renderer is
  // kept.
  s.cloud_shadow_terrain_bind_group = {};
  Py_RETURN_NONE;
}

PyObject* disable_cloud_shadows(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Only the flag changes; the renderer and its settings stay in the slot, so the setters below
  // keep working until a later enable replaces them.
  me->native->flags.cloud_shadows_enabled = false;
  Py_RETURN_NONE;
}

PyObject* is_cloud_shadows_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.cloud_shadows_enabled);
}

// Short names for the per-argument kinds passed to stored_floats below.
constexpr Stored kFinite = Stored::finite, kAtLeast = Stored::at_least, kClamped = Stored::clamped;

// Parses the floats before looking up the renderer, so a bad argument is reported even when
// shadows are not enabled; apply then writes the parsed values.
template <Stored... Kinds, class Apply>
PyObject* set_shadow_floats(PyObject* self, const Args& a, Apply&& apply) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // One value per kind: v holds as many floats as Kinds lists.
  const auto v = stored_floats<Kinds...>(a);
  apply(shadows(*me->native), v);
  Py_RETURN_NONE;
}

PyObject* set_cloud_speed(PyObject* self, const Args& a) {
  return set_shadow_floats<kFinite, kFinite>(self, a, [](scene::CloudShadowRenderer& r, const auto& v) {
    // Index 0 is x and index 1 is y; base_speed keeps each value alongside the uniform, and both
    // are written in the same step.
    for (int i = 0; i < 2; ++i) r.base_speed[i] = r.uniforms.cloud_speed[i] = v[i];
  });
}
PyObject* set_cloud_shadow_intensity(PyObject* self, const Args& a) {
  return set_shadow_floats<kClamped>(self, a, [](scene::CloudShadowRenderer& r, const auto& v) {
    // Passes bounds 0 and 1 to clamp_or_low, so the shadows keep intensity and softness in that
    // range.
    r.uniforms.shadow_intensity = clamp_or_low(v[0], 0.0f, 1.0f);
  });
}
PyObject* set_cloud_shadow_softness(PyObject* self, const Args& a) {
  return set_shadow_floats<kClamped>(self, a, [](scene::CloudShadowRenderer& r, const auto& v) {
    r.uniforms.shadow_softness = clamp_or_low(v[0], 0.0f, 1.0f);
  });
}
PyObject* set_cloud_noise_params(PyObject* self, const Args& a) {
  return set_shadow_floats<kAtLeast, kAtLeast>(self, a, [](scene::CloudShadowRenderer& r, const auto& v) {
    // Frequency has a floor of 0.1 and amplitude a floor of 0, with no upper bound on either.
    r.uniforms.noise_frequency = max_or_low(v[0], 0.1f);
    r.uniforms.noise_amplitude = max_or_low(v[1], 0.0f);
  });
}

PyObject* set_cloud_debug_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t mode = arg<uint32_t>(a[0]);
  shadows(*me->native).uniforms.debug_mode = mode;
  Py_RETURN_NONE;
}

PyObject* set_cloud_show_clouds_only(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const bool show = arg<bool>(a[0]);
  // Stored in the uniforms as 1 or 0.
  shadows(*me->native).uniforms.show_clouds_only = show ? 1u : 0u;
  Py_RETURN_NONE;
}

PyObject* get_cloud_params(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::CloudShadowUniforms& u = shadows(*me->native).uniforms;
  // The order is density, coverage, intensity, softness, each widened to double.
  return to_py(std::array<double, 4>{u.cloud_density, u.cloud_coverage, u.shadow_intensity, u.shadow_softness});
}

// ---- shared controls

// A strength the shadows clamp from below only refuses +inf for both renderers.
template <Stored... Kinds, class Shadow, class Cloud>
PyObject* set_shared(PyObject* self, const Args& a, Shadow&& on_shadows, Cloud&& on_clouds) {
  // Same flow as set_shadow_floats, but it raises only when neither renderer exists and applies
  // each lambda to whichever renderer exists.
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto v = stored_floats<Kinds...>(a);
  scene::Scene& s = *me->native;
  require_either(s);
  // The shadow side only changes fields and uploads nothing here.
  if (s.slots.cloud_shadows) on_shadows(*s.slots.cloud_shadows, v);
  if (s.slots.clouds) {
    on_clouds(*s.slots.clouds, v);
    // Only the clouds side is refreshed and uploaded after its change.
    upload_clouds(s);
  }
  Py_RETURN_NONE;
}

PyObject* set_cloud_scale(PyObject* self, const Args& a) {
  // The two renderers keep different floors for the same argument: 0.1 for the shadows and 10 for
  // the clouds, so 5 gives 5 on one side and 10 on the other.
  return set_shared<kAtLeast>(
      self, a, [](scene::CloudShadowRenderer& r, const auto& v) { r.uniforms.cloud_scale = max_or_low(v[0], 0.1f); },
      [](scene::CloudRenderer& c, const auto& v) { c.scale = max_or_low(v[0], 10.0f); });
}
PyObject* set_cloud_density(PyObject* self, const Args& a) {
  // Density bounds differ: 0..1 for the shadows and 0..2 for the clouds, so 1.5 is limited to 1 on
  // the shadow side and kept on the clouds side.
  return set_shared<kClamped>(
      self, a,
      [](scene::CloudShadowRenderer& r, const auto& v) { r.uniforms.cloud_density = clamp_or_low(v[0], 0.0f, 1.0f); },
      [](scene::CloudRenderer& c, const auto& v) { c.density = clamp_or_low(v[0], 0.0f, 2.0f); });
}
PyObject* set_cloud_coverage(PyObject* self, const Args& a) {
  return set_shared<kClamped>(
      self, a,
      [](scene::CloudShadowRenderer& r, const auto& v) { r.uniforms.cloud_coverage = clamp_or_low(v[0], 0.0f, 1.0f); },
      [](scene::CloudRenderer& c, const auto& v) { c.coverage = clamp_or_low(v[0], 0.0f, 1.0f); });
}
PyObject* set_cloud_wind(PyObject* self, const Args& a) {
  return set_shared<kFinite, kAtLeast>(
      self, a,
      [](scene::CloudShadowRenderer& r, const auto& v) {
        // The shadows store the angle itself, while the clouds turn it into a unit vector, so 0
        // gives (1, 0) and pi/2 gives about (0, 1).
        r.uniforms.wind_direction = v[0];
        // Shadow wind strength has only a floor of 0, while the clouds side limits it to 0..2.
        r.wind_strength = max_or_low(v[1], 0.0f);
      },
      [](scene::CloudRenderer& c, const auto& v) {
        c.wind_dir = {std::cos(v[0]), std::sin(v[0])};
        c.wind_strength = clamp_or_low(v[1], 0.0f, 2.0f);
      });
}
PyObject* set_cloud_wind_vector(PyObject* self, const Args& a) {
  return set_shared<kFinite, kFinite, kAtLeast>(
      self, a,
      [](scene::CloudShadowRenderer& r, const auto& v) {
        // atan2(y, x) gives the angle of the vector, so (0, 1) becomes pi/2 and (-1, 0) becomes
        // pi; the vector's length is dropped here.
        r.uniforms.wind_direction = std::atan2(v[1], v[0]);
        r.wind_strength = max_or_low(v[2], 0.0f);
      },
      [](scene::CloudRenderer& c, const auto& v) {
        // The clouds keep the direction as a vector rather than an angle.
        c.wind_dir = scene::normalize_or_zero(v[0], v[1]);
        c.wind_strength = clamp_or_low(v[2], 0.0f, 2.0f);
      });
}

PyObject* update_cloud_animation(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float dt = finite_arg<float>(a[0]);
  scene::Scene& s = *me->native;
  require_either(s);
  if (s.slots.cloud_shadows) s.slots.cloud_shadows->advance(dt);
  if (s.slots.clouds) {
    scene::CloudRenderer& c = *s.slots.clouds;
    // Time runs at the preset's speed: a dt of 0.5 with a speed of 2 adds 1 to elapsed_time.
    c.elapsed_time += dt * scene::animation_speed(c.animation_preset);
    // The fourth component of camera_pos carries the elapsed time into the uniforms.
    c.uniforms.camera_pos[3] = c.elapsed_time;
    // Writes without refresh_uniforms, so only what is already in uniforms, including the new
    // time, is uploaded.
    c.write_uniforms(s.queue.get());
  }
  Py_RETURN_NONE;
}

PyObject* set_cloud_animation_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  std::string name = arg<std::string>(a[0]);
  // Only bytes below 128 go through std::tolower; bytes from 128 up pass unchanged, so multi-byte
  // UTF-8 text is left as it was.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return c < 128 ? char(std::tolower(c)) : char(c); });
  scene::Scene& s = *me->native;
  require_either(s);
  // The clouds side knows fewer names: check before either renderer changes.
  std::optional<scene::CloudAnimationPreset> preset;
  if (s.slots.clouds) {
    // The clouds side accepts "calm" and "windy" as aliases for Gentle and Stormy, besides the
    // names parse_cloud_animation_preset knows.
    if (name == "calm") preset = scene::CloudAnimationPreset::Gentle;
    else if (name == "windy") preset = scene::CloudAnimationPreset::Stormy;
    else preset = scene::parse_cloud_animation_preset(name);
    // When only the shadows exist, the name is not checked here and goes straight to apply_preset.
    if (!preset) raise_value_error("Preset must be one of: static, gentle, moderate, stormy (got '" + name + "')");
  }
  if (s.slots.cloud_shadows) s.slots.cloud_shadows->apply_preset(name);
  if (s.slots.clouds) {
    // preset always has a value here, because the same condition ran the check above.
    s.slots.clouds->animation_preset = *preset;
    // A preset also resets wind_strength, overriding any strength set earlier through the wind
    // controls.
    s.slots.clouds->wind_strength = scene::preset_wind_strength(*preset);
    upload_clouds(s);
  }
  Py_RETURN_NONE;
}

// ---- realtime clouds

PyObject* enable_clouds(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  const auto q = quality_arg(a[0]);
  if (!q) raise_value_error("Quality must be one of: 'low', 'medium', 'high', 'ultra'");
  // Collects GPU errors raised while the renderer is created; a captured device error is reported
  // before made's own error.
  gpu::ErrorScope scope(s.device.get());
  auto made = scene::CloudRenderer::create(*s.cache, s.queue.get(), *q);
  if (const auto e = scope.finish()) raise_runtime_error("Clouds setup failed: " + e->message);
  if (!made) raise_runtime_error(made.error());
  // The renderer is moved into a new shared_ptr, replacing any previous one.
  s.slots.clouds = std::make_shared<scene::CloudRenderer>(std::move(made).value());
  s.flags.clouds_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_clouds(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.clouds_enabled = false;
  // Unlike the shadows, disabling drops the renderer, so its settings are lost and the clouds-only
  // setters raise until enable_clouds runs again.
  me->native->slots.clouds.reset();
  Py_RETURN_NONE;
}

PyObject* is_clouds_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  // Checks the slot as well as the flag, though enable_clouds and disable_clouds keep the two in
  // step.
  return to_py(me->native->flags.clouds_enabled && me->native->slots.clouds != nullptr);
}

// Raises through clouds() after parsing when no realtime clouds exist, and calls refresh_uniforms
// after each change; unlike the shared controls, nothing is written through the queue here.
template <Stored... Kinds, class Apply>
PyObject* set_cloud_floats(PyObject* self, const Args& a, Apply&& apply) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto v = stored_floats<Kinds...>(a);
  scene::CloudRenderer& c = clouds(*me->native);
  apply(c, v);
  c.refresh_uniforms();
  Py_RETURN_NONE;
}

PyObject* set_realtime_cloud_density(PyObject* self, const Args& a) {
  // Same bounds as the clouds side of set_cloud_density.
  return set_cloud_floats<kClamped>(
      self, a, [](scene::CloudRenderer& c, const auto& v) { c.density = clamp_or_low(v[0], 0.0f, 2.0f); });
}
PyObject* set_realtime_cloud_coverage(PyObject* self, const Args& a) {
  return set_cloud_floats<kClamped>(
      self, a, [](scene::CloudRenderer& c, const auto& v) { c.coverage = clamp_or_low(v[0], 0.0f, 1.0f); });
}
PyObject* set_realtime_cloud_scale(PyObject* self, const Args& a) {
  return set_cloud_floats<kAtLeast>(
      self, a, [](scene::CloudRenderer& c, const auto& v) { c.scale = max_or_low(v[0], 10.0f); });
}
PyObject* set_realtime_cloud_wind(PyObject* self, const Args& a) {
  // Takes a direction vector and a strength, like the clouds side of set_cloud_wind_vector.
  return set_cloud_floats<kFinite, kFinite, kClamped>(self, a, [](scene::CloudRenderer& c, const auto& v) {
    c.wind_dir = scene::normalize_or_zero(v[0], v[1]);
    c.wind_strength = clamp_or_low(v[2], 0.0f, 2.0f);
  });
}

PyObject* set_realtime_cloud_animation_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::CloudRenderer& c = clouds(*me->native);
  // Accepts only the names parse_cloud_animation_preset knows, with no lower-casing and no "calm"
  // or "windy" aliases, unlike set_cloud_animation_preset.
  const auto preset = scene::parse_cloud_animation_preset(name);
  if (!preset) raise_value_error("Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'");
  c.animation_preset = *preset;
  c.wind_strength = scene::preset_wind_strength(*preset);
  c.refresh_uniforms();
  Py_RETURN_NONE;
}

PyObject* set_cloud_render_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::CloudRenderer& c = clouds(*me->native);
  // An unknown name raises before render_mode changes.
  const auto mode = scene::parse_cloud_render_mode(name);
  if (!mode) raise_value_error("Mode must be one of: 'billboard', 'volumetric', 'hybrid'");
  c.render_mode = *mode;
  c.refresh_uniforms();
  Py_RETURN_NONE;
}

PyObject* update_realtime_cloud_animation(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float dt = finite_arg<float>(a[0]);
  scene::CloudRenderer& c = clouds(*me->native);
  // Same time update as in update_cloud_animation, but without write_uniforms, so the new time
  // stays in uniforms until a later write.
  c.elapsed_time += dt * scene::animation_speed(c.animation_preset);
  c.uniforms.camera_pos[3] = c.elapsed_time;
  Py_RETURN_NONE;
}

PyObject* get_clouds_params(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::Scene& s = *me->native;
  require_either(s);
  // The realtime clouds take precedence when both renderers exist.
  if (s.slots.clouds) {
    const scene::CloudRenderer& c = *s.slots.clouds;
    return to_py(std::array<double, 4>{c.density, c.coverage, c.scale, c.wind_strength});
  }
  // Falls back to the shadows' values, whose last two slots are intensity and softness rather than
  // scale and wind strength.
  const scene::CloudShadowUniforms& u = s.slots.cloud_shadows->uniforms;
  return to_py(std::array<double, 4>{u.cloud_density, u.cloud_coverage, u.shadow_intensity, u.shadow_softness});
}

}  // namespace

// Each entry binds a function under its Scene name with a text signature; quality defaults to
// 'medium', matching quality_arg.
std::vector<PyMethodDef> scene_cloud_methods() {
  return {
      method<enable_cloud_shadows>("Scene.enable_cloud_shadows", "($self, quality='medium')"),
      method<disable_cloud_shadows>("Scene.disable_cloud_shadows", "($self)"),
      method<is_cloud_shadows_enabled>("Scene.is_cloud_shadows_enabled", "($self)"),
      method<set_cloud_speed>("Scene.set_cloud_speed", "($self, speed_x, speed_y)"),
      method<set_cloud_scale>("Scene.set_cloud_scale", "($self, scale)"),
      method<set_cloud_density>("Scene.set_cloud_density", "($self, density)"),
      method<set_cloud_coverage>("Scene.set_cloud_coverage", "($self, coverage)"),
      method<set_cloud_shadow_intensity>("Scene.set_cloud_shadow_intensity", "($self, intensity)"),
      method<set_cloud_shadow_softness>("Scene.set_cloud_shadow_softness", "($self, softness)"),
      method<set_cloud_wind>("Scene.set_cloud_wind", "($self, direction, strength)"),
      method<set_cloud_wind_vector>("Scene.set_cloud_wind_vector", "($self, x, y, strength)"),
      method<set_cloud_noise_params>("Scene.set_cloud_noise_params", "($self, frequency, amplitude)"),
      method<set_cloud_animation_preset>("Scene.set_cloud_animation_preset", "($self, preset_name)"),
      method<update_cloud_animation>("Scene.update_cloud_animation", "($self, delta_time)"),
      method<set_cloud_debug_mode>("Scene.set_cloud_debug_mode", "($self, mode)"),
      method<set_cloud_show_clouds_only>("Scene.set_cloud_show_clouds_only", "($self, show)"),
      method<get_cloud_params>("Scene.get_cloud_params", "($self)"),
      method<enable_clouds>("Scene.enable_clouds", "($self, quality='medium')"),
      method<disable_clouds>("Scene.disable_clouds", "($self)"),
      method<is_clouds_enabled>("Scene.is_clouds_enabled", "($self)"),
      method<set_realtime_cloud_density>("Scene.set_realtime_cloud_density", "($self, density)"),
      method<set_realtime_cloud_coverage>("Scene.set_realtime_cloud_coverage", "($self, coverage)"),
      method<set_realtime_cloud_scale>("Scene.set_realtime_cloud_scale", "($self, scale)"),
      method<set_realtime_cloud_wind>("Scene.set_realtime_cloud_wind", "($self, direction_x, direction_y, strength)"),
      method<set_realtime_cloud_animation_preset>("Scene.set_realtime_cloud_animation_preset", "($self, preset)"),
      method<set_cloud_render_mode>("Scene.set_cloud_render_mode", "($self, mode)"),
      method<update_realtime_cloud_animation>("Scene.update_realtime_cloud_animation", "($self, delta_time)"),
      method<get_clouds_params>("Scene.get_clouds_params", "($self)"),
  };
}

}  // namespace mervane::py
