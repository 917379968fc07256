#pragma once
// Bloom, SSGI and SSR approximated on the CPU over the read-back frame: tight
// RGBA8 rows, top to bottom, edited in place (SSGI, then SSR, then bloom).
// Alpha is never changed; results are clamped to [0, 1] and truncated.
#include <cstdint>
#include <span>

#include "lighting/screen_space.hpp"

namespace mervane::scene {

struct BloomSettings {
  float threshold = 1.5f;
  float softness = 0.5f;
  float strength = 0.3f;
  float radius = 1.0f;
  bool enabled = false;
};

struct CpuPostEffects {
  bool ssgi_enabled = false;
  bool ssr_enabled = false;
  bool bloom_enabled = false;
  lighting::SSGISettings ssgi;
  lighting::SSRSettings ssr;
  BloomSettings bloom;
};

// An image whose length is not width x height x 4 (or is zero) is left alone.
void apply_cpu_post_effects(const CpuPostEffects& fx, uint32_t width, uint32_t height, std::span<uint8_t> rgba);

// Half-width of the bloom blur: radius rounded half away from zero, in [1, 6]; NaN gives 0.
int bloom_blur_radius(float radius);

// Why a bloom setting is refused, or null. Each check only for a given value.
const char* check_bloom_threshold(float v);
const char* check_bloom_softness(float v);
const char* check_bloom_strength(float v);
const char* check_bloom_radius(float v);

// Why an SSGI or SSR record is refused, or null; the first failing check wins.
const char* check_ssgi_settings(const lighting::SSGISettings& s);
const char* check_ssr_settings(const lighting::SSRSettings& s);

}  // namespace mervane::scene
