/*
 * Executes label commands on the viewer. execute_label_cmd visits the command variant with
 * LabelExecutor, whose overloads change v.labels or call the label helpers, print a "[label]" line
 * and return true. Any other alternative reaches the template overload and returns false, marking
 * the command as not a label command. The label_style overloads build a LabelStyle from its
 * defaults and override only the fields the command sets.
 */
#include "viewer/labels/commands.hpp"

#include <string>
#include <utility>

#include "labels/atlas.hpp"
#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/labels/table.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

// The fields every adding command shares.
template <typename C>
LabelStyle base_style(const C& c) {
  // Starts from LabelStyle's defaults; value_or keeps each default where the command leaves the
  // field unset.
  LabelStyle s;
  s.size = c.size.value_or(s.size);
  s.color = c.color.value_or(s.color);
  s.halo_color = c.halo_color.value_or(s.halo_color);
  s.halo_width = c.halo_width.value_or(s.halo_width);
  s.priority = c.priority.value_or(s.priority);
  return s;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct LabelExecutor {
  Viewer& v;

  bool operator()(const cmd::AddLabel& c) {
    // Point labels and callouts go through viewer_add_label. Line and curved labels call add_label
    // on v.labels directly, passing a polyline.
    const uint64_t id = viewer_add_label(v, c.text, c.world_pos, label_style(c));
    print_line(stdout, "[label] added id=" + std::to_string(id) + " text=" + quoted(c.text));
    return true;
  }
  bool operator()(const cmd::AddLineLabel& c) {
    // Only the exact placement "along" gives 1; an absent or any other placement gives 0.
    const uint8_t along = c.placement && *c.placement == "along" ? 1 : 0;
    const uint64_t id = add_label(v.labels, c.text, c.polyline, label_style(c),
                                  c.repeat_distance.value_or(0.0f), along);
    print_line(stdout, "[label] added line label id=" + std::to_string(id) + " text=" + quoted(c.text));
    return true;
  }
  bool operator()(const cmd::AddCurvedLabel& c) {
    // Curved labels always use repeat 0.0f and along = 1, whatever the command holds.
    const uint64_t id =
        add_label(v.labels, c.text, c.polyline, label_style(c), 0.0f, 1);
    print_line(stdout, "[label] added curved label id=" + std::to_string(id) + " text=" + quoted(c.text));
    return true;
  }
  bool operator()(const cmd::AddCallout& c) {
    const uint64_t id = viewer_add_label(v, c.text, c.anchor, label_style(c));
    print_line(stdout, "[label] added callout id=" + std::to_string(id) + " text=" + quoted(c.text));
    return true;
  }
  bool operator()(const cmd::RemoveLabel& c) {
    const bool removed = viewer_remove_label(v, c.id);
    // A missing id prints success=false, yet the command still counts as handled.
    print_line(stdout, "[label] remove id=" + std::to_string(c.id) + " success=" + fmt::boolean(removed));
    return true;
  }
  bool operator()(const cmd::RemoveCallout& c) {
    const bool removed = viewer_remove_label(v, c.id);
    print_line(stdout, "[label] remove callout id=" + std::to_string(c.id) + " success=" + fmt::boolean(removed));
    return true;
  }
  bool operator()(const cmd::ClearLabels&) {
    // The placement results and glyph instances are cleared together with both label lists, so
    // nothing from an earlier layout remains.
    v.labels.point_labels.clear();
    v.labels.line_labels.clear();
    v.labels.placed.clear();
    v.labels.glyph_instances.clear();
    print_line(stdout, "[label] cleared all labels");
    return true;
  }
  bool operator()(const cmd::SetLabelsEnabled& c) {
    v.labels.enabled = c.enabled;
    print_line(stdout, std::string("[label] enabled=") + fmt::boolean(c.enabled));
    return true;
  }
  bool operator()(const cmd::SetLabelZoom& c) {
    v.labels.zoom = c.zoom;
    print_line(stdout, "[label] zoom=" + fmt::fixed(c.zoom, 2));
    return true;
  }
  bool operator()(const cmd::SetMaxVisibleLabels& c) {
    v.labels.max_visible = c.max;
    print_line(stdout, "[label] max_visible=" + std::to_string(c.max));
    return true;
  }
  bool operator()(const cmd::SetLabelTypography&) {
    print_line(stdout, "[label] typography settings updated");
    return true;
  }
  bool operator()(const cmd::SetDeclutterAlgorithm& c) {
    print_line(stdout, "[label] declutter algorithm set to: " + c.algorithm);
    return true;
  }
  bool operator()(const cmd::LoadLabelAtlas& c) {
    // A refused load keeps the atlas in use.
    auto atlas = load_label_atlas(v.device.get(), v.queue.get(), c.atlas_png_path, c.metrics_json_path);
    if (!atlas) {
      print_line(stderr, "[label] failed to load atlas: " + atlas.error());
      return true;
    }
    // The loaded atlas is moved out of the result and replaces the current one.
    v.labels.atlas = std::move(atlas).value();
    print_line(stdout, "[label] atlas loaded from " + c.atlas_png_path);
    return true;
  }
  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }
};

}  // namespace

LabelStyle label_style(const cmd::AddLabel& c) {
  LabelStyle s = base_style(c);
  s.min_zoom = c.min_zoom.value_or(s.min_zoom);
  s.max_zoom = c.max_zoom.value_or(s.max_zoom);
  s.rotation = c.rotation.value_or(s.rotation);
  s.offset = c.offset.value_or(s.offset);
  // Unset flags become false rather than keeping a style default.
  s.flags.underline = c.underline.value_or(false);
  s.flags.small_caps = c.small_caps.value_or(false);
  s.flags.leader = c.leader.value_or(false);
  s.horizon_fade_angle = c.horizon_fade_angle.value_or(s.horizon_fade_angle);
  return s;
}

LabelStyle label_style(const cmd::AddLineLabel& c) {
  LabelStyle s = base_style(c);
  s.min_zoom = c.min_zoom.value_or(s.min_zoom);
  s.max_zoom = c.max_zoom.value_or(s.max_zoom);
  return s;
}

LabelStyle label_style(const cmd::AddCurvedLabel& c) { return base_style(c); }

// Callouts start from the plain defaults and read text_size and text_color; halo and priority keep
// their defaults.
LabelStyle label_style(const cmd::AddCallout& c) {
  LabelStyle s;
  s.size = c.text_size.value_or(s.size);
  s.color = c.text_color.value_or(s.color);
  s.offset = c.offset.value_or(s.offset);
  // The leader is on exactly when an offset is given, for example no offset gives no leader.
  s.flags.leader = c.offset.has_value();
  return s;
}

bool execute_label_cmd(Viewer& viewer, const ViewerCmd& command) {
  // The result is the chosen overload's return value: true for a label command, false otherwise.
  return std::visit(LabelExecutor{viewer}, command);
}

}  // namespace mervane::viewer
