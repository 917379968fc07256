// Colormap1D: a user colour ramp created by from_stops, sampled to 256
// entries and uploaded once as a shared lookup texture.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "py/colormap/colormap1d.hpp"

#include "colormap/lut_texture.hpp"
#include "core/gpu_context.hpp"

namespace mervane::py {
namespace {

using colormap::Colormap1D;

PyObject* from_stops(PyObject*, const Args& a) {
  // stops must be a non-str sequence whose items are (float, str) tuples; a list used as a pair is
  // refused. domain must be a tuple of exactly two numbers.
  auto pairs = arg<std::vector<std::pair<float, std::string>>>(a[0]);
  const auto domain = arg<std::array<float, 2>>(a[1]);

  std::vector<colormap::ColorStop> stops;
  stops.reserve(pairs.size());
  for (auto& [value, color] : pairs) stops.push_back({value, std::move(color)});
  // Validation and sampling both finish before any GPU work, so a bad ramp raises ValueError
  // without creating a texture.
  auto spec = colormap::check_colormap1d(std::move(stops), domain);
  if (!spec) raise_value_error(spec.error());
  auto table = colormap::colormap1d_table(spec.value());
  if (!table) raise_value_error(table.error());

  const GpuContext& ctx = gpu_context();
  // The texture is made once here and then held through a shared_ptr to const, so copies of the
  // Colormap1D share it.
  auto lut = colormap::create_colormap1d_lut_texture(*ctx.cache, ctx.queue.get(), table.value());
  if (!lut) raise_runtime_error(lut.error());
  // The stops are moved out of spec only after the table was built from them at the line above;
  // doing it earlier would sample moved-from data.
  Colormap1D value{std::move(spec.value().stops),
                   std::make_shared<const colormap::Colormap1DLut>(std::move(lut).value()), domain};
  return new_instance(std::move(value));
}

// The getter turns this pair into a new (min, max) tuple via the std::array converter.
std::array<float, 2> domain_of(const Colormap1D& c) { return c.domain; }

}  // namespace

void ClassDef<Colormap1D>::define(ClassSpec& c) {
  c.repr = repr<Colormap1D, colormap::repr>;
  c.methods = {static_method<from_stops>("Colormap1D.from_stops", "(stops, domain)",
                                         "Create a colormap from color stops.\n\n"
                                         "Args:\n"
                                         "    stops: List of (value, color) tuples, color as \"#RRGGBB\"\n"
                                         "    domain: (min, max) value range")};
  c.getset = {computed_ro<Colormap1D, domain_of>("domain", "Get the domain (min, max).")};
}

}  // namespace mervane::py

namespace {
using mervane::colormap::Colormap1D;
MERVANE_CLASS(Colormap1D);
}  // namespace
