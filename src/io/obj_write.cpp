/*
 * Writes a mesh as OBJ text, with an MTL library beside it. write_obj first checks everything:
 * group triangle numbers, vertex indices and names. assign builds a table for each triangle giving
 * its material, group and object name, and these drive the "usemtl", "g" and "o" lines. Text is
 * gathered in LineWriter and written to AtomicFile temporaries. The MTL is written in full before
 * the OBJ, and it is committed first.
 */
#include "io/obj_write.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "util/atomic_file.hpp"
#include "util/format.hpp"

namespace mervane::io {
namespace {

// Used as the AtomicFile buffer size, and eight times it (65536 bytes) is the LineWriter buffer.
constexpr size_t kBufferSize = 8192;

// Triangle -> name of its group of one kind (null when none); the first
// assignment stands.
using Assignment = std::vector<const std::string*>;

// Fills table, which must hold one entry per triangle. A triangle listed in two groups of the same
// kind takes the group met first, and that depends on the map's iteration order. The stored
// pointers refer to the keys of groups, so groups must outlive table.
std::optional<RenderError> assign(const TriangleGroups& groups, const char* kind, size_t triangles, Assignment& table) {
  for (const auto& [name, list] : groups) {
    for (uint32_t t : list) {
      if (t >= triangles)
        return RenderError::render("export: " + std::string(kind) + " group '" + name + "' references triangle " +
                                   std::to_string(t) + " (out of " + std::to_string(triangles) + ")");
      if (!table[t]) table[t] = &name;
    }
  }
  return std::nullopt;
}

// The same path, or two names of one existing file (a symbolic link).
bool same_file(const std::string& a, const std::string& b) {
  // Identical strings count as the same file even when it does not exist yet. Otherwise both paths
  // must stat and share a device and inode, so a missing file gives false.
  if (a == b) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A line break in a name would split its statement across two lines of the output.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Checks material names, texture paths and all group names, but reports a single error with no
// detail.
std::optional<RenderError> check_names(std::span<const ObjMaterial> materials,
                                       std::initializer_list<const TriangleGroups*> groups) {
  bool bad = false;
  for (const ObjMaterial& m : materials)
    bad = bad || has_line_break(m.name) || (m.diffuse_texture && has_line_break(*m.diffuse_texture));
  for (const TriangleGroups* g : groups)
    for (const auto& entry : *g) bad = bad || has_line_break(entry.first);
  if (bad) return RenderError::render("export: name contains a line break");
  return std::nullopt;
}

// Text lines collected in memory and handed to the stream in large pieces.
class LineWriter {
 public:
  explicit LineWriter(FILE* f) : f_(f) { buf_.reserve(kBufferSize * 8); }
  void keyword(const char* k) { buf_ += k; }
  void text(std::string_view s) {
    buf_ += ' ';
    buf_ += s;
  }
  // plain_f32 writes after the leading space and returns the end pointer, so the space and the
  // digits are appended together.
  void number(float v) {
    char tmp[fmt::kPlainF32Max + 1];
    tmp[0] = ' ';
    buf_.append(tmp, fmt::plain_f32(v, tmp + 1));
  }
  void numbers(const float* v, int n) {
    for (int i = 0; i < n; ++i) number(v[i]);
  }
  void end_line() {
    buf_ += '\n';
    // Flushes only at a line end, 256 bytes short of the reserved size, so each write holds whole
    // lines.
    if (buf_.size() >= kBufferSize * 8 - 256) flush();
  }
  void flush() {
    // A short write is remembered in failed_. The buffer is cleared either way.
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
    buf_.clear();
  }
  bool failed() const { return failed_ || std::ferror(f_); }
  // Lets corner() append straight to the buffer. The size check waits for the next end_line.
  std::string& raw() { return buf_; }

 private:
  FILE* f_;
  std::string buf_;
  bool failed_ = false;
};

RenderError write_failure(const char* format, const std::string& path) {
  // An errno of 0 becomes EIO, so the error always carries a code.
  return output_file_error(format, path, IoError::from_errno(errno ? errno : EIO));
}

// Each material is written as "newmtl", "Kd", "Ka", "Ks", an optional "map_Kd" and a blank line,
// and one flush follows at the end.
void write_library(LineWriter& w, std::span<const ObjMaterial> materials) {
  for (const ObjMaterial& m : materials) {
    w.keyword("newmtl");
    w.text(m.name);
    w.end_line();
    w.keyword("Kd");
    w.numbers(m.diffuse_color.data(), 3);
    w.end_line();
    w.keyword("Ka");
    w.numbers(m.ambient_color.data(), 3);
    w.end_line();
    w.keyword("Ks");
    w.numbers(m.specular_color.data(), 3);
    w.end_line();
    if (m.diffuse_texture) {
      w.keyword("map_Kd");
      w.text(*m.diffuse_texture);
      w.end_line();
    }
    w.end_line();
  }
  w.flush();
}

// " k", " k/k", " k//k" or " k/k/k" for the 1-based vertex number k.
void corner(std::string& out, uint32_t index, bool uvs, bool normals) {
  // 12 bytes hold the 10 digits of any uint32_t.
  char num[12];
  const uint32_t k = index + 1;  // wraps in 32 bits, as the file format's numbers do
  char* end = std::to_chars(num, num + sizeof num, k).ptr;
  const std::string_view n(num, end - num);
  out += ' ';
  out += n;
  if (uvs || normals) {
    out += '/';
    if (uvs) out += n;
    if (normals) {
      out += '/';
      out += n;
    }
  }
}

// A triangle with no name writes nothing and leaves last unchanged. A later triangle with the same
// name as before the gap therefore repeats no line. Names are compared by value.
void change(LineWriter& w, const char* keyword, const std::string* name, const std::string*& last) {
  if (!name || (last && *last == *name)) return;
  w.keyword(keyword);
  w.text(*name);
  w.end_line();
  last = name;
}

}  // namespace

// Takes the last path component after stripping trailing slashes, and drops its extension unless
// the only dot starts the name. "a/b.tar.gz" gives "b.tar.mtl", and "/" leaves an empty name,
// which gives "materials.mtl".
std::string mtl_file_name(const std::string& obj_path) {
  std::string_view p = obj_path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "/") return "materials.mtl";
  const size_t dot = name.find_last_of('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0 || name == "..") ? name : name.substr(0, dot);
  return std::string(stem) + ".mtl";
}

VoidResult write_obj(const std::string& path, const MeshBuffers& mesh, std::span<const ObjMaterial> materials,
                     const TriangleGroups& material_groups, const TriangleGroups& g_groups,
                     const TriangleGroups& o_groups) {
  const size_t triangles = mesh.triangle_count();
  Assignment material_of(triangles), group_of(triangles), object_of(triangles);
  if (auto e = assign(material_groups, "material", triangles, material_of)) return std::move(*e);
  if (auto e = assign(g_groups, "g", triangles, group_of)) return std::move(*e);
  if (auto e = assign(o_groups, "o", triangles, object_of)) return std::move(*e);
  const size_t positions = mesh.positions.size();
  for (size_t i = 0; i < triangles * 3; ++i)
    if (mesh.indices[i] >= positions)
      return RenderError::render("export: index " + std::to_string(mesh.indices[i]) + " out of range (" +
                                 std::to_string(positions) + " positions)");
  if (auto e = check_names(materials, {&material_groups, &g_groups, &o_groups})) return std::move(*e);

  const bool with_library = !materials.empty();
  const std::string library_name = with_library ? mtl_file_name(path) : std::string();
  if (has_line_break(library_name)) return RenderError::render("export: name contains a line break");
  std::string library_path;
  if (with_library) {
    const size_t slash = path.find_last_of('/');
    // The library goes in the OBJ's directory: "out/model.obj" gives "out/model.mtl".
    library_path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + library_name;
    // "model.mtl" would name itself as its library: the OBJ would replace it.
    if (same_file(path, library_path))
      return RenderError::render("export: the OBJ file '" + path + "' would replace its own material library");
  }

  // The OBJ temporary is created first. A failure after this point returns before any commit.
  auto obj = AtomicFile::create(path, kBufferSize);
  if (!obj) return output_file_error("OBJ", path, std::move(obj).error());
  std::optional<AtomicFile> mtl;
  if (with_library) {
    auto created = AtomicFile::create(library_path, kBufferSize);
    if (!created) return output_file_error("MTL", library_path, std::move(created).error());
    mtl.emplace(std::move(created).value());
    LineWriter lw(mtl->stream());
    // The whole library is written and checked before any OBJ text is produced.
    write_library(lw, materials);
    if (lw.failed()) return write_failure("MTL", library_path);
  }

  LineWriter w(obj->stream());
  if (with_library) {
    w.keyword("mtllib");
    w.text(library_name);
    w.end_line();
  }
  // Vertex positions, then texcoords, then normals, so the shared 1-based number in each corner
  // refers to all three.
  for (const Vec3f& p : mesh.positions) {
    w.keyword("v");
    w.numbers(&p.x, 3);
    w.end_line();
  }
  for (const Vec2f& t : mesh.uvs) {
    w.keyword("vt");
    w.numbers(&t.x, 2);
    w.end_line();
  }
  for (const Vec3f& n : mesh.normals) {
    w.keyword("vn");
    w.numbers(&n.x, 3);
    w.end_line();
  }
  const bool uvs = !mesh.uvs.empty(), normals = !mesh.normals.empty();
  const std::string *last_group = nullptr, *last_object = nullptr, *last_material = nullptr;
  // For each triangle the "g", "o" and "usemtl" changes come before its "f" line, in that order.
  for (size_t t = 0; t < triangles; ++t) {
    change(w, "g", group_of[t], last_group);
    change(w, "o", object_of[t], last_object);
    change(w, "usemtl", material_of[t], last_material);
    w.keyword("f");
    for (int k = 0; k < 3; ++k) corner(w.raw(), mesh.indices[3 * t + k], uvs, normals);
    w.end_line();
  }
  w.flush();
  // fflush pushes out the stream's own buffer so that write errors show up before the commit.
  if (w.failed() || std::fflush(obj->stream()) != 0) return write_failure("OBJ", path);
  // Both files are complete; the library goes first so the OBJ never names
  // a library that is not there.
  if (mtl) {
    if (auto done = mtl->commit(); !done) return output_file_error("MTL", library_path, std::move(done).error());
  }
  if (auto done = obj->commit(); !done) return output_file_error("OBJ", path, std::move(done).error());
  return {};
}

}  // namespace mervane::io
