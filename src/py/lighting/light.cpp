// Light: a plain, editable description of one light.
#include "lighting/light.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

using lighting::Light;
using Floats = std::vector<float>;

// Arguments are read by position in text-signature order. The vectors are applied only after all
// scalars, so check_light_vectors sees the complete light.
Light make_light(const Args& a) {
  Light l;
  l.light_type = arg_or<std::string>(a[0], l.light_type);
  l.intensity = finite_arg_or<float>(a[1], l.intensity);
  // None or omitted gives nullopt, which keeps the default color.
  auto color = finite_arg_or<std::optional<Floats>>(a[2], std::nullopt);
  l.azimuth = finite_arg_or<float>(a[3], l.azimuth);
  l.elevation = finite_arg_or<float>(a[4], l.elevation);
  auto position = finite_arg_or<std::optional<Floats>>(a[5], std::nullopt);
  auto direction = finite_arg_or<std::optional<Floats>>(a[6], std::nullopt);
  l.range = finite_arg_or<float>(a[7], l.range);
  l.spot_inner = finite_arg_or<float>(a[8], l.spot_inner);
  l.spot_outer = finite_arg_or<float>(a[9], l.spot_outer);
  // The texture index is unsigned and is not finite-checked.
  l.env_texture_index = arg_or<uint32_t>(a[10], l.env_texture_index);
  l.area_width = finite_arg_or<float>(a[11], l.area_width);
  l.area_height = finite_arg_or<float>(a[12], l.area_height);
  if (color) l.color = std::move(*color);
  if (position) l.position = std::move(*position);
  if (direction) l.direction = std::move(*direction);
  // check_light_vectors returns a message on a problem, and that message becomes a ValueError.
  if (auto problem = lighting::check_light_vectors(l)) raise_value_error(*problem);
  return l;
}

}  // namespace

template <>
struct ClassDef<Light> {
  static constexpr const char* name = "Light";
  static void define(ClassSpec& c) {
    c.text_signature =
        "(light_type=\"Directional\", intensity=3.0, color=None, azimuth=135.0, elevation=35.0, position=None, "
        "direction=None, range=2000.0, spot_inner=20.0, spot_outer=35.0, env_texture_index=0, area_width=1.0, "
        "area_height=1.0)";
    // Construction goes through make_light, so the vector check runs at creation.
    c.tp_new = constructor<Light, make_light>;
    c.getset = {field_rw<Light, &Light::light_type>("light_type"),
                field_rw<Light, &Light::intensity>("intensity"),
                field_rw<Light, &Light::color>("color"),
                field_rw<Light, &Light::azimuth>("azimuth"),
                field_rw<Light, &Light::elevation>("elevation"),
                field_rw<Light, &Light::position>("position"),
                field_rw<Light, &Light::direction>("direction"),
                field_rw<Light, &Light::range>("range"),
                field_rw<Light, &Light::spot_inner>("spot_inner"),
                field_rw<Light, &Light::spot_outer>("spot_outer"),
                field_rw<Light, &Light::env_texture_index>("env_texture_index"),
                field_rw<Light, &Light::area_width>("area_width"),
                field_rw<Light, &Light::area_height>("area_height")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::lighting::Light;
// Registers the Light class with the module.
MERVANE_CLASS(Light);
}  // namespace
