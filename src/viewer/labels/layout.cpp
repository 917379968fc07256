/*
 * Turns the label manager's point labels into screen-space glyph quads. layout_labels orders the
 * labels by priority. For each label in turn it checks the visible budget, the zoom range and the
 * clip-space bounds, then stores the label's screen position, depth, horizon angle and opacity. It
 * reserves the label's measured box in the manager's placed-box index, so a later, lower-priority
 * label that overlaps it is hidden. emit_text appends the quads to glyph_instances, label_camera
 * picks the projection, and layout_viewer_labels feeds in the current selection.
 */
#include "viewer/labels/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "camera/matrix.hpp"
#include "util/utf8.hpp"
#include "viewer/camera_controller.hpp"
#include "viewer/init.hpp"
#include "viewer/terrain/frame/helpers.hpp"

namespace mervane::viewer {
namespace {

constexpr std::array<float, 4> kSelectedColor{1.0f, 0.8f, 0.0f, 1.0f};

// Multiplies the point (x, y, z, 1) by m through at(m, row, col) and returns clip coordinates; the
// caller does the divide by w.
std::array<float, 4> clip_of(const Mat4& m, const std::array<float, 3>& p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = at(m, r, 0) * p[0] + at(m, r, 1) * p[1] + at(m, r, 2) * p[2] + at(m, r, 3);
  return out;
}

// One pass of the label's text from `pen`, shifted by (dx, dy).
void emit_text(std::vector<scene::TextOverlayInstance>& out, const AtlasMetrics& atlas, const Label& label,
               float pen_x, float pen_y, float dx, float dy, const std::array<float, 4>& color) {
  const float size = label.style.size;
  const float scale = size / atlas.font_size;
  const std::string& text = label.text;
  // Walks the UTF-8 text one code point at a time, with decode_at reporting the byte length in
  // len. A code point the atlas lacks draws nothing, but a missing space still moves the pen by
  // 0.3 of the size. Atlas metrics are scaled by size / font_size, so a 16 px label from a 32 px
  // atlas halves every offset, size and advance.
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    const uint32_t cp = text::decode_at(text, i, len);
    i += len;
    auto it = atlas.glyphs.find(cp);
    if (it == atlas.glyphs.end()) {
      if (cp == 0x20) pen_x += 0.3f * size;
      continue;
    }
    const AtlasGlyph& g = it->second;
    scene::TextOverlayInstance q{};
    q.rect_min[0] = pen_x + g.ox * scale + dx;
    q.rect_min[1] = pen_y + g.oy * scale + dy;
    q.rect_max[0] = q.rect_min[0] + g.w * scale;
    q.rect_max[1] = q.rect_min[1] + g.h * scale;
    q.uv_min[0] = g.uv[0];
    q.uv_min[1] = g.uv[1];
    q.uv_max[0] = g.uv[2];
    q.uv_max[1] = g.uv[3];
    std::copy(color.begin(), color.end(), q.color);
    out.push_back(q);
    pen_x += g.adv * scale;
  }
}

// Labels culled by zoom or projection lose their screen position; labels dropped for the budget,
// an empty box or a collision keep the last one stored.
void hide(Label& label, bool clear_position) {
  label.visible = false;
  if (clear_position) label.screen_position.reset();
}

}  // namespace

void layout_labels(LabelManager& m, const LabelCamera& cam, const std::unordered_set<uint32_t>& selected) {
  if (!m.enabled) return;
  m.glyph_instances.clear();
  // A load always yields glyphs (the fallback set at least): none means no atlas.
  if (m.atlas.glyphs.empty()) return;
  // The placed index is only rebuilt past the atlas check, so with no glyphs the boxes of the
  // previous layout remain in it.
  m.placed.clear();

  std::vector<Label*> order;
  order.reserve(m.point_labels.size());
  for (auto& [id, label] : m.point_labels) order.push_back(&label);
  std::stable_sort(order.begin(), order.end(),
                   [](const Label* a, const Label* b) { return a->style.priority > b->style.priority; });

  const float vw = m.viewport[0], vh = m.viewport[1];
  uint64_t placed = 0;
  for (Label* label : order) {
    Label& l = *label;
    const LabelStyle& s = l.style;
    // Once max_visible labels are placed, every later, lower-or-equal priority label is hidden;
    // with max_visible 0 none is drawn.
    if (placed >= m.max_visible) {
      hide(l, false);
      continue;
    }
    if (s.min_zoom > m.zoom || m.zoom > s.max_zoom) {
      hide(l, true);
      continue;
    }
    const auto clip = clip_of(cam.view_proj, l.world_position);
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    // Written so that a NaN anchor fails every test and is left out.
    if (!(clip[3] > 0.0001f) || !(std::fabs(nx) <= 1.1f) || !(std::fabs(ny) <= 1.1f) || !(nz >= 0.0f) ||
        !(nz <= 1.0f)) {
      hide(l, true);
      continue;
    }
    l.depth = nz;
    // NDC to pixels with y flipped, so ny = 1 is the top row: nx 0, ny 0 in an 800 x 600 viewport
    // gives (400, 300) before the style offset.
    const float cx = (nx + 1.0f) * 0.5f * vw + s.offset[0];
    const float cy = (1.0f - ny) * 0.5f * vh + s.offset[1];
    l.screen_position = std::array<float, 2>{cx, cy};

    const float ddx = l.world_position[0] - cam.eye.x, ddz = l.world_position[2] - cam.eye.z;
    const float d = std::max(std::sqrt(ddx * ddx + ddz * ddz), 0.001f);
    // Elevation of the anchor seen from the eye, in degrees: height difference over the horizontal
    // (x, z) distance, which is floored at 0.001 so a label straight above or below the eye cannot
    // divide by zero.
    l.horizon_angle = std::atan((l.world_position[1] - cam.eye.y) / d) * 57.29578f;
    const float elevation = std::fabs(l.horizon_angle);
    // Linear fade near the horizon: with a 10 degree fade angle a label at 5 degrees gets half its
    // style alpha. At or beyond the angle, or with an angle of 0 or less, the label keeps full
    // alpha.
    const float fade = s.horizon_fade_angle > elevation ? std::clamp(elevation / s.horizon_fade_angle, 0.0f, 1.0f)
                                                        : 1.0f;
    l.opacity = fade * s.color[3];

    const auto [w, h] = measure_label_text(m.atlas, l.text, s.size);
    const LabelBox box{std::max(cx - w * 0.5f, 0.0f), std::max(cy - h * 0.5f, 0.0f), std::min(cx + w * 0.5f, vw),
                       std::min(cy + h * 0.5f, vh)};
    // The box is the text centred on the anchor and clipped to the viewport, so an off-screen
    // label leaves an empty or inverted box. Written negated so NaN sizes are dropped as well.
    if (!(box.max_x > box.min_x) || !(box.max_y > box.min_y)) {
      hide(l, false);
      continue;
    }
    bool collides = false;
    // The index returns candidates only, so each is rechecked with boxes_overlap. Any overlap
    // hides this label, because earlier labels of equal or higher priority keep their place.
    for (const auto& [other, id] : m.placed.query(box)) collides = collides || boxes_overlap(box, other);
    if (collides) {
      hide(l, false);
      continue;
    }
    m.placed.insert(box, l.id);
    l.visible = true;

    std::array<float, 4> color{s.color[0], s.color[1], s.color[2], l.opacity};
    if (selected.count(static_cast<uint32_t>(l.id))) color = kSelectedColor;
    const float pen_x = cx - w * 0.5f, pen_y = cy - h * 0.5f;
    const float hw = s.halo_width;
    if (hw > 0.0f) {
      const float shifts[8][2] = {{-hw, -hw}, {hw, -hw}, {-hw, hw}, {hw, hw}, {-hw, 0}, {hw, 0}, {0, -hw}, {0, hw}};
      for (const auto& sh : shifts) emit_text(m.glyph_instances, m.atlas, l, pen_x, pen_y, sh[0], sh[1], s.halo_color);
    }
    emit_text(m.glyph_instances, m.atlas, l, pen_x, pen_y, 0.0f, 0.0f, color);
    ++placed;
  }
}

LabelCamera label_camera(const Viewer& v) {
  const uint32_t sw = v.surface_config.width, sh = v.surface_config.height;
  if (v.terrain_viewer && v.terrain_viewer->has_terrain()) {
    const auto& t = *v.terrain_viewer->terrain;
    const auto c = terrain_scene::terrain_camera(v.terrain_viewer->params, t.width, t.height, t.min_height,
                                                 t.max_height, sw, sh, false, std::nullopt);
    return {c.view_proj, c.eye};
  }
  const float aspect = static_cast<float>(sw) / static_cast<float>(sh);
  const Mat4 proj = viewer_projection(v.config.fov_deg, aspect, v.config.znear, v.config.zfar);
  return {camera::mat4_mul(proj, camera_view_matrix(v.camera)), camera_eye(v.camera)};
}

void layout_viewer_labels(Viewer& v) {
  if (!v.labels.enabled) return;
  std::unordered_set<uint32_t> selected;
  const SelectionManager& sel = v.picking.selection;
  if (auto it = sel.sets.find(sel.current_layer); it != sel.sets.end()) selected = it->second.ids;
  layout_labels(v.labels, label_camera(v), selected);
}

}  // namespace mervane::viewer
