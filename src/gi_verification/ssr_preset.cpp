/*
 * Parses the SSR scene preset JSON into SsrScenePreset with a small typed reader. The reader
 * records only the first fault, together with its location in the text, and turns every later read
 * into a no-op. Top-level members are optional: a missing one leaves the field's default. Members
 * of nested records are required. load_ssr_scene_preset caps the file size and, on any read or
 * parse fault, prints the reason and returns a default-constructed preset. default_ssr_spheres
 * builds a fixed row of nine spheres.
 */
#include "gi_verification/ssr_preset.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "util/input_file.hpp"
#include "util/json_read.hpp"

namespace mervane::p5 {

std::vector<SpherePreset> default_ssr_spheres() {
  std::vector<SpherePreset> spheres;
  for (int i = 0; i < 9; ++i) {
    const float f = static_cast<float>(i);
    // The first value steps from 0.15 to 0.85 in steps of 0.0875, and the fourth from 0.1 to 0.9.
    // The middle two are 0.63 and 0.11 for every sphere.
    spheres.push_back({0.15f + 0.0875f * f, 0.63f, 0.11f, 0.1f + 0.1f * f});
  }
  return spheres;
}

namespace {

// A preset file is small; anything larger is not one.
constexpr uint64_t kMaxPresetBytes = 1u << 20;
// This bound is the 256 in the stripe_count error text.
constexpr uint32_t kMaxStripeCount = 256;

// Typed reading of the located tree; the first fault ends it.
class Reader {
 public:
  // Keeps a reference, so the LocatedJson must outlive the reader.
  explicit Reader(const LocatedJson& doc) : doc_(doc) {}

  bool ok() const { return fault_.empty(); }
  // Moves the text out; ok() is not meant to be relied on afterwards.
  std::string take_fault() { return std::move(fault_); }

  // The object's members, or a fault naming the expected struct.
  const Json* object(const Json& v, const char* type) {
    if (v.is_object()) return &v;
    return fail_type(v, std::string("struct ") + type);
  }

  // A required member of an object (nested records), or "missing field".
  const Json* required(const Json& object, const char* name) {
    if (const Json* m = json_member(object, name)) return m;
    // A missing field is recorded only when no earlier fault exists, so the first fault wins.
    if (ok()) fault_ = std::string("missing field `") + name + "` at " + doc_.place(object);
    return nullptr;
  }

  // A number beyond the f32 range, which would be stored as an infinity, is
  // refused like an integer beyond u32.
  void read(const Json* v, float& out) {
    if (!v || !ok()) return;
    if (!v->is_number()) {
      fail_type(*v, "f32");
      return;
    }
    // Narrowing to float turns numbers beyond the float range, such as 1e39, into infinity, and
    // these are refused.
    const float f = static_cast<float>(v->get<double>());
    if (std::isfinite(f)) out = f;
    else fail(*v, "invalid value: floating point `" + v->dump() + "`, expected a finite f32");
  }

  void read(const Json* v, uint32_t& out) {
    if (!v || !ok()) return;
    // Unsigned values up to 4294967295 are accepted. 4294967296 and negative integers give
    // "invalid value". Non-integers such as 1.5 give a type fault.
    if (v->is_number_unsigned() && v->get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
      out = static_cast<uint32_t>(v->get<uint64_t>());
    else if (v->is_number_integer() || v->is_number_unsigned())
      fail(*v, "invalid value: integer `" + v->dump() + "`, expected u32");
    else fail_type(*v, "u32");
  }

  void read(const Json* v, Vec3f& out) {
    if (!v || !ok()) return;
    // The array must have exactly three elements; the first bad element records the fault.
    if (!v->is_array() || v->size() != 3) {
      fail_type(*v, "an array of 3 numbers");
      return;
    }
    for (size_t i = 0; i < 3; ++i) read(&(*v)[i], out[i]);
  }

  void read(const Json* v, RenderPreset& out) {
    if (!v || !ok() || !object(*v, "RenderPreset")) return;
    read(required(*v, "width"), out.width);
    read(required(*v, "height"), out.height);
  }

  void read(const Json* v, StripePreset& out) {
    if (!v || !ok() || !object(*v, "StripePreset")) return;
    read(required(*v, "center_y"), out.center_y);
    read(required(*v, "half_thickness"), out.half_thickness);
    read(required(*v, "inner_color"), out.inner_color);
    read(required(*v, "outer_color"), out.outer_color);
    read(required(*v, "glow_strength"), out.glow_strength);
  }

  void read(const Json* v, FloorPreset& out) {
    if (!v || !ok() || !object(*v, "FloorPreset")) return;
    read(required(*v, "start_y"), out.start_y);
    read(required(*v, "color_top"), out.color_top);
    read(required(*v, "color_bottom"), out.color_bottom);
    read(required(*v, "reflection_strength"), out.reflection_strength);
    read(required(*v, "reflection_power"), out.reflection_power);
  }

  void read(const Json* v, SpherePreset& out) {
    if (!v || !ok() || !object(*v, "SpherePreset")) return;
    read(required(*v, "offset_x"), out.offset_x);
    read(required(*v, "center_y"), out.center_y);
    read(required(*v, "radius"), out.radius);
    read(required(*v, "roughness"), out.roughness);
  }

  void read(const Json* v, std::vector<SpherePreset>& out) {
    if (!v || !ok()) return;
    if (!v->is_array()) {
      fail_type(*v, "a sequence");
      return;
    }
    // A JSON array of spheres is read into a temporary sized to match it. It is assigned even
    // after a fault, but the parse then returns the fault instead of the preset. An empty array
    // yields no spheres.
    std::vector<SpherePreset> spheres(v->size());
    for (size_t i = 0; i < v->size() && ok(); ++i) read(&(*v)[i], spheres[i]);
    out = std::move(spheres);
  }

 private:
  // Returns null so object() can hand the result straight back as its failure.
  const Json* fail_type(const Json& v, const std::string& expected) {
    fail(v, std::string("invalid type: ") + v.type_name() + ", expected " + expected);
    return nullptr;
  }
  void fail(const Json& v, std::string text) {
    if (ok()) fault_ = std::move(text) + " at " + doc_.place(v);
  }

  const LocatedJson& doc_;
  std::string fault_;
};

}  // namespace

Result<SsrScenePreset, std::string> parse_ssr_scene_preset(std::string_view text) {
  LocatedJson doc;
  // JSON syntax errors are returned as they are.
  if (auto r = read_json_located(text, doc); !r) return r.error();
  Reader in(doc);
  const Json& root = doc.root();
  SsrScenePreset p;
  // A root that is not an object fails with "expected struct SsrScenePreset".
  if (!in.object(root, "SsrScenePreset")) return in.take_fault();
  in.read(json_member(root, "render"), p.render);
  in.read(json_member(root, "light_intensity"), p.light_intensity);
  in.read(json_member(root, "light_dir"), p.light_dir);
  in.read(json_member(root, "background_top"), p.background_top);
  in.read(json_member(root, "background_bottom"), p.background_bottom);
  in.read(json_member(root, "floor_horizon"), p.floor_horizon);
  in.read(json_member(root, "env_tint"), p.env_tint);
  in.read(json_member(root, "stripe"), p.stripe);
  in.read(json_member(root, "floor"), p.floor);
  in.read(json_member(root, "spheres"), p.spheres);
  in.read(json_member(root, "camera_distance"), p.camera_distance);
  in.read(json_member(root, "camera_height"), p.camera_height);
  in.read(json_member(root, "stripe_count"), p.stripe_count);
  in.read(json_member(root, "stripe_bright_intensity"), p.stripe_bright_intensity);
  in.read(json_member(root, "stripe_dark_intensity"), p.stripe_dark_intensity);
  // The count range is checked only after every member has been read without a fault.
  if (!in.ok()) return in.take_fault();
  // The stripe pattern divides by the count.
  if (p.stripe_count < 1 || p.stripe_count > kMaxStripeCount) return std::string("stripe_count must be 1..256");
  return p;
}

SsrScenePreset load_ssr_scene_preset(const std::string& path) {
  std::string reason;
  // Files larger than 1 MiB are refused as not being a preset.
  auto text = read_text_file(path, kMaxPresetBytes);
  if (!text) {
    reason = "read SSR scene preset " + path;
  } else {
    auto preset = parse_ssr_scene_preset(*text);
    if (preset) return std::move(preset).value();
    reason = preset.error();
  }
  std::fprintf(stderr, "[P5] Falling back to default SSR scene (%s); reason: %s\n", path.c_str(), reason.c_str());
  // Flushing makes the warning appear before any later output.
  std::fflush(stderr);
  return SsrScenePreset{};
}

}  // namespace mervane::p5
