/*
 * Builds a terrain configuration out of the fake Object and Value types, with every section the
 * builder reads filled in. It also gives tests a handle on one section, so a single key can be
 * edited before the configuration goes to FakeConfig. Sections are shared_ptr objects held inside
 * Values, so editing through section changes the object that every copy of that configuration
 * points to.
 */
#pragma once
// A complete, valid terrain configuration for the builder tests, and access
// to its sections for changing one value at a time.
#include <string>

#include "fake_config.hpp"
#include "terrain/params/builder.hpp"

namespace mervane::terrain::testing {

// Each call builds fresh section objects, so a test that edits one cannot affect another test's
// configuration.
inline Object valid_config() {
  Object c;
  // The container types matter to the fake reader. number_pair and integer_pair accept only a
  // Tuple of two, and numbers accepts a List or a Tuple. Whole numbers written without a decimal
  // point become Int values, which integer and index require. The second brace of each nested
  // Object is its empty raising set.
  c.attrs = {
      {"size_px", Tuple{{800, 600}}},
      {"render_scale", 1.0},
      {"terrain_span", 2500.0},
      {"msaa_samples", 4},
      {"z_scale", 1.5},
      {"cam_target", List{{0.0, 0.0, 0.0}}},
      {"cam_radius", 1000.0},
      {"cam_phi_deg", 135.0},
      {"cam_theta_deg", 45.0},
      {"cam_gamma_deg", 0.0},
      {"fov_y_deg", 55.0},
      {"clip", Tuple{{0.1, 6000.0}}},
      {"exposure", 1.0},
      {"gamma", 2.2},
      {"albedo_mode", "mix"},
      {"colormap_strength", 0.5},
      {"height_curve_mode", "linear"},
      {"height_curve_strength", 0.0},
      {"height_curve_power", 1.0},
      {"overlays", None{}},
      {"light", Object{{{"light_type", "directional"},
                        {"azimuth_deg", 0.0},
                        {"elevation_deg", 0.0},
                        {"intensity", 3.0},
                        {"color", List{{1.0, 0.9, 0.8}}}}, {}}},
      {"ibl", Object{}},
      {"shadows", Object{{{"enabled", true},
                          {"technique", "PCF"},
                          {"resolution", 1024},
                          {"cascades", 3},
                          {"max_distance", 4000.0},
                          {"softness", 1.5},
                          {"intensity", 0.8},
                          {"slope_scale_bias", 0.002},
                          {"depth_bias", 0.001},
                          {"normal_bias", 0.0005}}, {}}},
      {"triplanar", Object{{{"scale", 6.0}, {"blend_sharpness", 4.0}, {"normal_strength", 1.0}}, {}}},
      {"pom", Object{{{"enabled", true},
                      {"scale", 0.04},
                      {"min_steps", 12},
                      {"max_steps", 40},
                      {"refine_steps", 4},
                      {"shadow", true},
                      {"occlusion", false}}, {}}},
      {"lod", Object{{{"level", 2}, {"bias", 0.5}, {"lod0_bias", -0.25}}, {}}},
      {"sampling", Object{{{"mag_filter", "Linear"},
                           {"min_filter", "nearest"},
                           {"mip_filter", "Nearest"},
                           {"anisotropy", 8},
                           {"address_u", "Repeat"},
                           {"address_v", "clamp"},
                           {"address_w", "mirror_repeat"}}, {}}},
      {"clamp", Object{{{"height_range", Tuple{{0.0, 1.0}}},
                        {"slope_range", Tuple{{0.1, 0.9}}},
                        {"ambient_range", Tuple{{0.2, 0.8}}},
                        {"shadow_range", Tuple{{0.3, 0.7}}},
                        {"occlusion_range", Tuple{{0.4, 0.6}}}}, {}}},
  };
  return c;
}

// The object held by attribute `name` of `config`.
inline Object& section(Object& config, const std::string& name) {
  // at throws std::out_of_range for a missing name, and std::get throws std::bad_variant_access
  // when the attribute holds something other than an object.
  return *std::get<std::shared_ptr<Object>>(config.attrs.at(name).v);
}

}  // namespace mervane::terrain::testing
