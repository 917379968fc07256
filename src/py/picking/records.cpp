// PickResult, TerrainQueryResult, RichPickResult, HeightfieldHit, LassoState.
#include "picking/records.hpp"
#include "py/class.hpp"

namespace mervane::py {
namespace {

// Reads three positional values in order. world_pos and layer_name are not set here, so they keep
// the struct's own defaults and are exposed read-only below.
PickResult make_pick_result(const Args& a) {
  PickResult p;
  p.feature_id = arg<uint32_t>(a[0]);
  p.screen_x = arg<uint32_t>(a[1]);
  p.screen_y = arg<uint32_t>(a[2]);
  return p;
}

// The same pattern as PickResult: world_pos and normal are never set by the constructor and keep
// their defaults.
TerrainQueryResult make_terrain_query(const Args& a) {
  TerrainQueryResult q;
  q.elevation = arg<float>(a[0]);
  q.slope = arg<float>(a[1]);
  q.aspect = arg<float>(a[2]);
  return q;
}

// Only the id and layer name come from Python; the attribute map, world_pos, hit distance and
// terrain fields keep their defaults.
RichPickResult make_rich_pick(const Args& a) {
  RichPickResult r;
  r.feature_id = arg<uint32_t>(a[0]);
  r.layer_name = arg<std::string>(a[1]);
  return r;
}

// The state is replaced only when the argument is present; otherwise the struct's default state
// stays. Any string is accepted, including names that none of the is_* methods match.
LassoState make_lasso(const Args& a) {
  LassoState s;
  if (a[0]) s.state = arg<std::string>(a[0]);
  return s;
}

// A missing key returns None rather than raising KeyError; a found value is converted with to_py.
PyObject* rich_get_attribute(PyObject* self, const Args& a) {
  Ref<RichPickResult> me = borrow<RichPickResult>(self);
  std::string key = arg<std::string>(a[0]);
  auto it = me->attributes.find(key);
  if (it == me->attributes.end()) Py_RETURN_NONE;
  return to_py(it->second);
}

// The map is returned by value, so the "attributes" property is built from a copy of the record's
// map on each read.
std::map<std::string, std::string> rich_attributes(const RichPickResult& r) { return r.attributes; }

// Templated on the address of a constant string, so each state name gets its own argument-free
// function. The comparison is an exact, case-sensitive string match.
template <const char* Name>
PyObject* lasso_is(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<LassoState> me = borrow<LassoState>(self);
    return PyBool_FromLong(me->state == Name);
  });
}

// A static factory that ignores its arguments and returns a new LassoState holding Name.
template <const char* Name>
PyObject* lasso_make(PyObject*, PyObject*) {
  return guard([&]() -> PyObject* { return new_instance_or_panic(LassoState{Name}); });
}

// These are constexpr char arrays at namespace scope, so their addresses can serve as template
// arguments for lasso_is and lasso_make.
constexpr char kInactive[] = "inactive";
constexpr char kDrawing[] = "drawing";
constexpr char kComplete[] = "complete";

}  // namespace

// Each specialisation names a Python type and fills its ClassSpec. All fields of the five records
// are read-only properties.
template <>
struct ClassDef<PickResult> {
  static constexpr const char* name = "PickResult";
  static void define(ClassSpec& c) {
    c.text_signature = "(feature_id, screen_x, screen_y)";
    c.tp_new = constructor<PickResult, make_pick_result>;
    c.repr = repr<PickResult, mervane::repr>;
    c.getset = {field_ro<PickResult, &PickResult::feature_id>("feature_id"),
                field_ro<PickResult, &PickResult::screen_x>("screen_x"),
                field_ro<PickResult, &PickResult::screen_y>("screen_y"),
                field_ro<PickResult, &PickResult::world_pos>("world_pos"),
                field_ro<PickResult, &PickResult::layer_name>("layer_name")};
  }
};

template <>
struct ClassDef<TerrainQueryResult> {
  static constexpr const char* name = "TerrainQueryResult";
  static void define(ClassSpec& c) {
    c.text_signature = "(elevation, slope, aspect)";
    c.tp_new = constructor<TerrainQueryResult, make_terrain_query>;
    c.repr = repr<TerrainQueryResult, mervane::repr>;
    c.getset = {field_ro<TerrainQueryResult, &TerrainQueryResult::elevation>("elevation"),
                field_ro<TerrainQueryResult, &TerrainQueryResult::slope>("slope"),
                field_ro<TerrainQueryResult, &TerrainQueryResult::aspect>("aspect"),
                field_ro<TerrainQueryResult, &TerrainQueryResult::world_pos>("world_pos"),
                field_ro<TerrainQueryResult, &TerrainQueryResult::normal>("normal")};
  }
};

template <>
struct ClassDef<RichPickResult> {
  static constexpr const char* name = "RichPickResult";
  static void define(ClassSpec& c) {
    c.text_signature = "(feature_id, layer_name)";
    c.tp_new = constructor<RichPickResult, make_rich_pick>;
    c.repr = repr<RichPickResult, mervane::repr>;
    c.methods = {method<rich_get_attribute>("RichPickResult.get_attribute", "($self, key)", "Get attribute by key")};
    c.getset = {field_ro<RichPickResult, &RichPickResult::feature_id>("feature_id"),
                field_ro<RichPickResult, &RichPickResult::layer_name>("layer_name"),
                field_ro<RichPickResult, &RichPickResult::world_pos>("world_pos"),
                computed_ro<RichPickResult, rich_attributes>("attributes"),
                field_ro<RichPickResult, &RichPickResult::hit_distance>("hit_distance"),
                field_ro<RichPickResult, &RichPickResult::terrain_elevation>("terrain_elevation"),
                field_ro<RichPickResult, &RichPickResult::terrain_slope>("terrain_slope"),
                field_ro<RichPickResult, &RichPickResult::terrain_aspect>("terrain_aspect")};
  }
};

// Unlike the other four records, no tp_new or text signature is set here.
template <>
struct ClassDef<HeightfieldHit> {
  static constexpr const char* name = "HeightfieldHit";
  static void define(ClassSpec& c) {
    c.repr = repr<HeightfieldHit, mervane::repr>;
    c.getset = {field_ro<HeightfieldHit, &HeightfieldHit::position>("position"),
                field_ro<HeightfieldHit, &HeightfieldHit::t>("t"),
                field_ro<HeightfieldHit, &HeightfieldHit::uv>("uv"),
                field_ro<HeightfieldHit, &HeightfieldHit::elevation>("elevation"),
                field_ro<HeightfieldHit, &HeightfieldHit::normal>("normal"),
                field_ro<HeightfieldHit, &HeightfieldHit::slope>("slope"),
                field_ro<HeightfieldHit, &HeightfieldHit::aspect>("aspect")};
  }
};

template <>
struct ClassDef<LassoState> {
  static constexpr const char* name = "LassoState";
  static void define(ClassSpec& c) {
    c.text_signature = "(state=\"inactive\")";
    c.tp_new = constructor<LassoState, make_lasso>;
    c.repr = repr<LassoState, mervane::repr>;
    // Each is_* method tests one of the three names; the three static methods build a record
    // already in that state.
    c.methods = {
        method_noargs("is_inactive", lasso_is<kInactive>, "is_inactive($self)\n--\n\nCheck if inactive"),
        method_noargs("is_drawing", lasso_is<kDrawing>, "is_drawing($self)\n--\n\nCheck if drawing"),
        method_noargs("is_complete", lasso_is<kComplete>, "is_complete($self)\n--\n\nCheck if complete"),
        static_method_noargs("inactive", lasso_make<kInactive>, "inactive()\n--\n\n"),
        static_method_noargs("drawing", lasso_make<kDrawing>, "drawing()\n--\n\n"),
        static_method_noargs("complete", lasso_make<kComplete>, "complete()\n--\n\n")};
    c.getset = {field_ro<LassoState, &LassoState::state>("state")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::HeightfieldHit;
using mervane::LassoState;
using mervane::PickResult;
using mervane::RichPickResult;
using mervane::TerrainQueryResult;
MERVANE_CLASS(PickResult);
MERVANE_CLASS(TerrainQueryResult);
MERVANE_CLASS(RichPickResult);
MERVANE_CLASS(LassoState);
MERVANE_CLASS(HeightfieldHit);
}  // namespace
