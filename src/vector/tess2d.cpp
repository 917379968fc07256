#include "vector/tess2d.hpp"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "util/format.hpp"

namespace mervane::vector {
namespace {

// State shared with the tessellator callbacks. Vertex data pointers carry
// index + 1, so no vertex is a null pointer. Callbacks never throw: a failed
// allocation or a tessellator error only records the failure.
struct TessState {
  std::vector<Vec2f> vertices;
  std::vector<uint32_t> indices;
  std::string error;
};

void* encode(size_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1)); }
uint32_t decode(void* data) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) - 1); }

void fail(TessState& state, std::string message) {
  if (state.error.empty()) state.error = std::move(message);
}

extern "C" {
// GL_TRIANGLES is the only primitive once an edge-flag callback is set.
void GLAPIENTRY tess_begin(GLenum, void*) {}
void GLAPIENTRY tess_edge_flag(GLboolean, void*) {}
void GLAPIENTRY tess_end(void*) {}

void GLAPIENTRY tess_vertex(void* vertex, void* state_ptr) {
  auto* state = static_cast<TessState*>(state_ptr);
  try {
    state->indices.push_back(decode(vertex));
  } catch (...) {
    fail(*state, "out of memory");
  }
}

// A new vertex where edges cross or points coincide.
void GLAPIENTRY tess_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* state_ptr) {
  auto* state = static_cast<TessState*>(state_ptr);
  try {
    state->vertices.push_back({static_cast<float>(coords[0]), static_cast<float>(coords[1])});
    *out = encode(state->vertices.size() - 1);
  } catch (...) {
    fail(*state, "out of memory");
    *out = encode(0);
  }
}

void GLAPIENTRY tess_error(GLenum code, void* state_ptr) {
  const GLubyte* text = gluErrorString(code);
  fail(*static_cast<TessState*>(state_ptr),
       text ? reinterpret_cast<const char*>(text) : "tessellator error " + std::to_string(code));
}
}

struct TessDeleter {
  void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

bool run_glu(std::span<const std::span<const Vec2f>> contours, TessState& state) {
  std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
  if (!tess) {
    fail(state, "out of memory");
    return false;
  }
  GLUtesselator* t = tess.get();
  gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessProperty(t, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
  gluTessNormal(t, 0.0, 0.0, 1.0);
  gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(tess_begin));
  gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(tess_edge_flag));
  gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(tess_vertex));
  gluTessCallback(t, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(tess_end));
  gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(tess_combine));
  gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(tess_error));

  std::vector<std::array<GLdouble, 3>> coords(state.vertices.size());
  gluTessBeginPolygon(t, &state);
  size_t next = 0;
  for (std::span<const Vec2f> contour : contours) {
    gluTessBeginContour(t);
    for (const Vec2f& p : contour) {
      coords[next] = {p.x, p.y, 0.0};
      gluTessVertex(t, coords[next].data(), encode(next));
      ++next;
    }
    gluTessEndContour(t);
  }
  gluTessEndPolygon(t);
  if (state.error.empty() && state.indices.size() % 3 != 0) fail(state, "incomplete triangle");
  return state.error.empty();
}

// Twice the signed area of (a, b, c); positive counter-clockwise. Exact zero
// for the collinear points a caller would see in its own float data.
double orient(Vec2f a, Vec2f b, Vec2f c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

double distance2(Vec2f a, Vec2f b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  return dx * dx + dy * dy;
}

uint64_t position_key(Vec2f p) {
  const float x = p.x + 0.0f, y = p.y + 0.0f;  // -0 and 0 alike
  uint32_t bx, by;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  return (uint64_t{bx} << 32) | by;
}

uint64_t edge_key(uint32_t a, uint32_t b) { return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a; }

using Tri = std::array<uint32_t, 3>;

// Repairs the raw triangles in place. GLU's triangles all turn one way in
// its double arithmetic, but a point it adds where edges cross is rounded to
// f32, which can leave a triangle flat or turned over. So: points at one
// position become one vertex and triangles that collapse onto an edge go;
// the mesh is turned counter-clockwise as a whole; then each triangle
// (a, m, b) without positive area, ab its longest edge, is flipped with its
// neighbour (a, b, x) into (a, m, x) and (m, b, x), which cover the
// neighbour's area; on the boundary it is dropped (the boundary then runs a,
// m, b, over the same line). False when the repair does not settle.
bool repair(const std::vector<Vec2f>& v, std::vector<Tri>& tris) {
  std::unordered_map<uint64_t, uint32_t> first;
  std::vector<uint32_t> canonical(v.size());
  for (uint32_t i = 0; i < v.size(); ++i) canonical[i] = first.try_emplace(position_key(v[i]), i).first->second;
  const auto area = [&](const Tri& t) { return orient(v[t[0]], v[t[1]], v[t[2]]); };

  std::vector<Tri> live;
  live.reserve(tris.size());
  double total = 0;
  for (Tri t : tris) {
    for (uint32_t& i : t) i = canonical[i];
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    total += area(t);
    live.push_back(t);
  }
  if (total < 0)
    for (Tri& t : live) std::swap(t[1], t[2]);
  std::vector<uint32_t> bad;
  for (uint32_t id = 0; id < live.size(); ++id)
    if (!(area(live[id]) > 0)) bad.push_back(id);
  tris.clear();
  if (bad.empty()) {
    tris = std::move(live);
    return true;
  }

  std::vector<bool> alive(live.size(), true);
  std::unordered_map<uint64_t, std::vector<uint32_t>> by_edge;
  const auto link = [&](uint32_t id) {
    const Tri& t = live[id];
    for (int e = 0; e < 3; ++e) by_edge[edge_key(t[e], t[(e + 1) % 3])].push_back(id);
  };
  const auto unlink = [&](uint32_t id) {
    const Tri& t = live[id];
    for (int e = 0; e < 3; ++e) {
      auto& ids = by_edge[edge_key(t[e], t[(e + 1) % 3])];
      if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end()) ids.erase(it);
    }
  };
  for (uint32_t id = 0; id < live.size(); ++id) link(id);

  std::deque<uint32_t> queue(bad.begin(), bad.end());
  size_t budget = 8 * live.size() + 64;
  while (!queue.empty()) {
    if (budget-- == 0) return false;
    const uint32_t id = queue.front();
    queue.pop_front();
    if (!alive[id] || area(live[id]) > 0) continue;
    const Tri t = live[id];
    int longest = 0;
    double best = -1;
    for (int e = 0; e < 3; ++e)
      if (double d = distance2(v[t[e]], v[t[(e + 1) % 3]]); d > best) best = d, longest = e;
    const uint32_t a = t[longest], b = t[(longest + 1) % 3], m = t[(longest + 2) % 3];

    uint32_t other = UINT32_MAX;
    for (uint32_t n : by_edge[edge_key(a, b)])
      if (n != id && (other == UINT32_MAX || !(area(live[other]) > 0))) other = n;
    unlink(id);
    if (other == UINT32_MAX) {
      alive[id] = false;
      continue;
    }
    // The neighbour as (u, w, x), with {u, w} = {a, b}, keeps its turn.
    Tri n = live[other];
    while (n[2] == a || n[2] == b) std::rotate(n.begin(), n.begin() + 1, n.end());
    unlink(other);
    live[id] = {n[0], m, n[2]};
    live[other] = {m, n[1], n[2]};
    link(id);
    link(other);
    for (uint32_t k : {id, other})
      if (!(area(live[k]) > 0)) queue.push_back(k);
  }
  for (uint32_t id = 0; id < live.size(); ++id)
    if (alive[id]) tris.push_back(live[id]);
  return true;
}

}  // namespace

Result<Tessellation, std::string> tessellate_even_odd(std::span<const std::span<const Vec2f>> contours) {
  TessState state;
  for (size_t c = 0; c < contours.size(); ++c)
    for (size_t i = 0; i < contours[c].size(); ++i) {
      const Vec2f p = contours[c][i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return "contour " + std::to_string(c) + " point " + std::to_string(i) + " is not finite: (" +
               fmt::plain_f32(p.x) + ", " + fmt::plain_f32(p.y) + ")";
      state.vertices.push_back(p);
    }
  if (state.vertices.size() >= UINT32_MAX / 2) return std::string("too many points");
  if (!run_glu(contours, state)) return state.error;

  std::vector<Tri> tris(state.indices.size() / 3);
  for (size_t i = 0; i < tris.size(); ++i)
    tris[i] = {state.indices[3 * i], state.indices[3 * i + 1], state.indices[3 * i + 2]};
  for (const Tri& t : tris)
    for (uint32_t i : t)
      if (i >= state.vertices.size()) return std::string("index out of range");
  if (!repair(state.vertices, tris)) return std::string("degenerate triangles could not be removed");

  // Keep used vertices only, in their order.
  std::vector<uint32_t> remap(state.vertices.size(), UINT32_MAX);
  for (const Tri& t : tris)
    for (uint32_t i : t) remap[i] = 0;
  Tessellation out;
  for (size_t i = 0; i < remap.size(); ++i)
    if (remap[i] == 0) {
      remap[i] = static_cast<uint32_t>(out.vertices.size());
      out.vertices.push_back(state.vertices[i]);
    }
  out.indices.reserve(tris.size() * 3);
  for (const Tri& t : tris)
    for (uint32_t i : t) out.indices.push_back(remap[i]);
  return out;
}

}  // namespace mervane::vector
