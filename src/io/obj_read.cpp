/*
 * Parses an OBJ file line by line into one indexed triangle mesh. ObjParser keeps the raw "v",
 * "vt" and "vn" lists. Each face corner is resolved against those lists as they stand at that
 * line, so a face can only use vertices that come before it. CornerCache then turns each distinct
 * (position, texcoord, normal) triple into exactly one output vertex. Faces are split into a fan
 * of triangles. Each triangle number is added to the current material, group and object lists, and
 * "mtllib" merges the materials of a library read with parse_mtl.
 */
#include "io/obj_read.hpp"

#include <optional>

#include "io/text_lines.hpp"

namespace mervane::io {
namespace {

// Marks a missing texcoord or normal in a key, and an empty slot in the cache.
constexpr uint32_t kAbsent = UINT32_MAX;

// A face corner with its indices resolved (zero-based; kAbsent for a
// missing texcoord or normal).
struct CornerKey {
  uint32_t position, texcoord, normal;
  bool operator==(const CornerKey&) const = default;
};

// Corner -> output vertex, open addressing with linear probing.
class CornerCache {
 public:
  // The vertex of `key`, or `fresh` after storing it.
  uint32_t find_or_insert(const CornerKey& key, uint32_t fresh, bool& inserted) {
    // The table is kept at most half full, so a probe always reaches an empty slot and stops. On
    // the first call slots_ is empty, and the check (0+1)*2 > 0 makes it grow to 1024.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    // The slot count is always a power of two, so this mask works as a modulo.
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      // Reaching an empty slot means the key is not stored, so it is inserted here.
      if (slot.vertex == kAbsent) {
        slot = {key, fresh};
        ++count_;
        inserted = true;
        return fresh;
      }
      if (slot.key == key) {
        inserted = false;
        return slot.vertex;
      }
    }
  }

 private:
  struct Slot {
    CornerKey key;
    uint32_t vertex = kAbsent;
  };
  // Each index is multiplied by its own constant and the results are XORed. A shift-multiply-shift
  // step then mixes the high bits into the low bits that the mask keeps.
  static size_t hash(const CornerKey& k) {
    uint64_t h = (uint64_t{k.position} * 0x9e3779b97f4a7c15ULL) ^ (uint64_t{k.texcoord} * 0xc2b2ae3d27d4eb4fULL) ^
                 (uint64_t{k.normal} * 0x165667b19e3779f9ULL);
    h ^= h >> 32;
    h *= 0xff51afd7ed558ccdULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    // Starts at 1024 slots and then doubles, so the size stays a power of two.
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& o : old) {
      if (o.vertex == kAbsent) continue;
      size_t s = hash(o.key) & mask;
      while (slots_[s].vertex != kAbsent) s = (s + 1) & mask;
      slots_[s] = o;
    }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct FaceCorner {
  int32_t position, texcoord, normal;  // as written; 0 is absent
};

// Splits on slashes: "7" gives {7,0,0}, "7/2" gives {7,2,0}, and "7//3" gives {7,0,3} because the
// empty middle part reads as 0. Anything after a third slash is ignored.
FaceCorner parse_corner(std::string_view token) {
  int32_t parts[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const size_t slash = token.find('/');
    parts[k] = parse_i32_or_zero(token.substr(0, slash));
    if (slash == std::string_view::npos) break;
    token.remove_prefix(slash + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

// Three numbers; a missing or unreadable one is 0.
Vec3f read_vec3(std::string_view& rest) {
  // The reads are separate statements, so x, y and z take their tokens in the order they are
  // written.
  const float x = next_f32(rest, 0);
  const float y = next_f32(rest, 0);
  return {x, y, next_f32(rest, 0)};
}

std::string at_line(uint64_t line) { return "OBJ parse error at line " + std::to_string(line) + ": "; }

class ObjParser {
 public:
  explicit ObjParser(std::string path) : path_(std::move(path)) {}

  // Unlike a missing library, a missing OBJ file is an Io error.
  Result<ObjData> run() {
    auto file = InputFile::open(path_);
    if (!file) return RenderError::io(std::move(file).error());
    LineReader lines(std::move(file).value());
    std::string_view line;
    for (;;) {
      auto more = lines.next(line);
      if (!more) return RenderError::io(std::move(more).error());
      if (!*more) break;
      // Every line is counted, blank lines and comments included, so error messages give the real
      // line number of the file.
      ++line_;
      // The first bad statement ends the read, and no partial data is returned.
      if (auto failed = statement(line)) return std::move(*failed);
    }
    return std::move(out_);
  }

 private:
  std::optional<RenderError> statement(std::string_view rest) {
    std::string_view keyword, name;
    if (!next_token(rest, keyword) || keyword[0] == '#') return std::nullopt;
    if (keyword == "v") {
      positions_.push_back(read_vec3(rest));
    } else if (keyword == "vt") {
      const float u = next_f32(rest, 0);
      // Only u and v are read, and any third texcoord component is ignored.
      texcoords_.push_back({u, next_f32(rest, 0)});
    } else if (keyword == "vn") {
      normals_.push_back(read_vec3(rest));
    } else if (keyword == "f") {
      return face(rest);
    } else if (keyword == "usemtl") {
      // The pointers into the ObjData maps stay valid because unordered_map insertions never move
      // existing elements. A "usemtl" with no name keeps the current material, while "g" or "o"
      // with no name clears the current group or object.
      if (next_token(rest, name)) material_ = &out_.material_groups[std::string(name)];
    } else if (keyword == "g") {
      group_ = next_token(rest, name) ? &out_.g_groups[std::string(name)] : nullptr;
    } else if (keyword == "o") {
      object_ = next_token(rest, name) ? &out_.o_groups[std::string(name)] : nullptr;
    } else if (keyword == "mtllib") {
      // Only the first library named on the line is loaded.
      if (next_token(rest, name)) load_library(name);
    }
    return std::nullopt;
  }

  std::optional<RenderError> face(std::string_view rest) {
    // corners_ is reused so that each face does not allocate a new vector.
    corners_.clear();
    std::string_view token;
    while (next_token(rest, token)) corners_.push_back(parse_corner(token));
    if (corners_.size() < 3) return RenderError::render(at_line(line_) + "face has fewer than 3 vertices");
    for (const FaceCorner& c : corners_)
      if (c.position == 0) return RenderError::render(at_line(line_) + "face vertex missing position index");
    // Fan triangulation: "f 1 2 3 4" gives the triangles (1,2,3) and (1,3,4). triangle_ numbers
    // triangles across the whole file, so each group list stays in ascending order.
    for (size_t k = 2; k < corners_.size(); ++k) {
      for (const FaceCorner* c : {&corners_[0], &corners_[k - 1], &corners_[k]}) {
        auto vertex = emit(*c);
        if (!vertex) return std::move(vertex).error();
        out_.mesh.indices.push_back(*vertex);
      }
      for (std::vector<uint32_t>* list : {material_, group_, object_})
        if (list) list->push_back(triangle_);
      ++triangle_;
    }
    return std::nullopt;
  }

  // Resolves a written index against a list of `count` entries.
  std::optional<uint32_t> resolve(int32_t written, size_t count) {
    // A positive index counts from 1, and a negative one counts back from the end. With count 5,
    // -1 gives 4, 5 gives 4 and 6 is out of range. The 64-bit arithmetic avoids overflow for
    // extreme int32 values.
    const int64_t r = written > 0 ? int64_t{written} - 1 : static_cast<int64_t>(count) + written;
    if (r < 0 || r >= static_cast<int64_t>(count)) return std::nullopt;
    return static_cast<uint32_t>(r);
  }

  RenderError out_of_bounds(const char* what, int32_t written, size_t count) {
    return RenderError::render(at_line(line_) + what + " index " + std::to_string(written) + " out of bounds (1..=" +
                               std::to_string(count) + ")");
  }

  // Resolves every index of the corner first, so an out-of-range one fails before any vertex is
  // added.
  Result<uint32_t> emit(const FaceCorner& c) {
    CornerKey key{kAbsent, kAbsent, kAbsent};
    auto p = resolve(c.position, positions_.size());
    if (!p) return out_of_bounds("position", c.position, positions_.size());
    key.position = *p;
    if (c.texcoord != 0) {
      auto t = resolve(c.texcoord, texcoords_.size());
      if (!t) return out_of_bounds("texcoord", c.texcoord, texcoords_.size());
      key.texcoord = *t;
    }
    if (c.normal != 0) {
      auto n = resolve(c.normal, normals_.size());
      if (!n) return out_of_bounds("normal", c.normal, normals_.size());
      key.normal = *n;
    }
    MeshBuffers& m = out_.mesh;
    const auto next = static_cast<uint32_t>(m.positions.size());
    bool inserted = false;
    const uint32_t vertex = cache_.find_or_insert(key, next, inserted);
    // A corner seen before reuses its vertex, and nothing is appended.
    if (!inserted) return vertex;
    m.positions.push_back(positions_[key.position]);
    if (key.texcoord != kAbsent) {
      // uvs start empty and are filled only once some corner has a texcoord. The earlier vertices
      // are then padded with (0,0) to keep uvs parallel to positions. For example, with next = 3
      // the list is resized to 3 and the push makes 4.
      if (m.uvs.size() < next) m.uvs.resize(next, Vec2f{0, 0});
      m.uvs.push_back(texcoords_[key.texcoord]);
    } else if (!m.uvs.empty()) {
      m.uvs.push_back(Vec2f{0, 0});
    }
    if (key.normal != kAbsent) {
      if (m.normals.size() < next) m.normals.resize(next, Vec3f{0, 0, 0});
      m.normals.push_back(normals_[key.normal]);
    } else if (!m.normals.empty()) {
      // Once normals exist, a later vertex without a normal gets (0,0,1), while earlier vertices
      // were padded with zeros.
      m.normals.push_back(Vec3f{0, 0, 1});
    }
    return vertex;
  }

  // The library is found beside the OBJ file; a path without a parent (a
  // root or an empty path) loads none. Failures add nothing.
  void load_library(std::string_view name) {
    // Trailing slashes are stripped before the directory is taken. A relative name is joined to
    // the OBJ's directory, so "models/a.obj" with "a.mtl" gives "models/a.mtl". An absolute name
    // is used as it is.
    std::string_view path = path_;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return;
    std::string library;
    if (name.front() != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string_view::npos) {
        library = std::string(path.substr(0, slash + 1));
      }
    }
    library += name;
    auto materials = parse_mtl(library);
    if (!materials) return;
    // Materials are appended in the map's iteration order, not the order of the file. Libraries
    // loaded one after another can add materials with the same name twice.
    for (auto& [key, material] : *materials) out_.materials.push_back(std::move(material));
  }

  std::string path_;
  ObjData out_;
  std::vector<Vec3f> positions_;
  std::vector<Vec2f> texcoords_;
  std::vector<Vec3f> normals_;
  std::vector<FaceCorner> corners_;
  CornerCache cache_;
  // Counts from 1, since it is incremented before each statement is handled.
  uint64_t line_ = 0;
  uint32_t triangle_ = 0;
  // These point into out_'s group maps and are null when no name is current.
  std::vector<uint32_t>* material_ = nullptr;
  std::vector<uint32_t>* group_ = nullptr;
  std::vector<uint32_t>* object_ = nullptr;
};

}  // namespace

Result<ObjData> read_obj(const std::string& path) { return ObjParser(path).run(); }

}  // namespace mervane::io
