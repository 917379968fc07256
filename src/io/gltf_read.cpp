/*
 * Loads the first mesh primitive of a glTF or GLB file into MeshBuffers. The file is read whole
 * and handed to tinygltf, whose file callbacks allow reads only under the document's folder,
 * refuse writes and skip image decoding. Each attribute and the index list are read through
 * read_accessor. That function bounds-checks buffer views with locate, converts components with a
 * load function picked per component type, and applies sparse substitutions. Failures to read or
 * parse the file become I/O errors, while problems with the mesh content become render errors.
 */
#include "io/gltf_read.hpp"

#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>

#include "io/tinygltf.hpp"
#include "util/input_file.hpp"

namespace mervane::io {
namespace {

// ---- file callbacks --------------------------------------------------------

// Files named by the document are read only from the document's folder
// (the parser also tries the working directory), and only regular files.
struct FsContext {
  // When the prefix is empty, the prefix comparison compares zero characters and succeeds, so any
  // path is accepted.
  std::string prefix;  // the folder with its trailing '/', or empty
};

bool file_exists(const std::string& path, void* user) {
  const auto* ctx = static_cast<const FsContext*>(user);
  // A path outside the prefix is refused before anything is opened, which covers the parser's
  // tries in other directories.
  if (path.compare(0, ctx->prefix.size(), ctx->prefix) != 0) return false;
  return InputFile::open(path).ok();
}

// The path is returned unchanged, so the prefix check sees exactly what the parser asked for.
std::string expand_path(const std::string& path, void*) { return path; }

bool read_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  // The test is repeated here, so a path the parser reads without asking file_exists first still
  // has to pass it.
  if (!file_exists(path, user)) {
    if (err) *err = "not a regular file beside the document";
    return false;
  }
  auto bytes = read_whole_file(path);
  if (!bytes) {
    if (err) *err = bytes.error().display();
    return false;
  }
  *out = std::move(bytes).value();
  return true;
}

bool write_file(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "writing is not supported";
  return false;
}

// Reports success without decoding, so referenced images are never decoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// ---- accessors -------------------------------------------------------------

constexpr int kByte = TINYGLTF_COMPONENT_TYPE_BYTE;
constexpr int kUByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kShort = TINYGLTF_COMPONENT_TYPE_SHORT;
constexpr int kUShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;

// A function that turns the bytes at a pointer into one output component.
template <class Out>
using Load = Out (*)(const uint8_t*);

float load_f32(const uint8_t* p) {
  float v;
  // memcpy reads the four bytes without an alignment requirement, in host byte order.
  std::memcpy(&v, p, 4);
  return v;
}
// Maps 0..255 onto 0..1: 255 gives 1.0 and 128 gives about 0.502.
float load_unorm8(const uint8_t* p) { return static_cast<float>(p[0]) * (1.0f / 255.0f); }
float load_unorm16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  // 65535 gives 1.0 and 32768 gives about 0.5.
  return static_cast<float>(v) * (1.0f / 65535.0f);
}
uint32_t load_u8(const uint8_t* p) { return p[0]; }
uint32_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// An unknown type gives 0. Both callers use it only after a non-null load function has accepted
// the type.
size_t component_size(int type) {
  switch (type) {
    case kByte:
    case kUByte: return 1;
    case kShort:
    case kUShort: return 2;
    case kUInt:
    case kFloat: return 4;
    default: return 0;
  }
}

// Elements of one accessor, stride apart from `data`.
struct Elements {
  const uint8_t* data = nullptr;
  size_t stride = 0;
};

// The bytes of `count` elements of `elem` bytes at `offset` in buffer view
// `view`, `stride` apart (0: the view's stride, else tightly packed).
std::optional<std::string> locate(const tinygltf::Model& m, int view, size_t offset, size_t count, size_t elem,
                                  bool packed, Elements& out) {
  // The checks run in order: the view index, then its buffer, then the view's range inside that
  // buffer. The range test subtracts only after confirming that byteOffset fits.
  if (view < 0 || static_cast<size_t>(view) >= m.bufferViews.size()) return "buffer view out of range";
  const tinygltf::BufferView& bv = m.bufferViews[view];
  if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= m.buffers.size()) return "buffer out of range";
  const std::vector<unsigned char>& data = m.buffers[bv.buffer].data;
  if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
    return "buffer view reaches beyond its buffer";
  // packed ignores the view's byteStride, and so does a byteStride of 0; elements are then elem
  // bytes apart.
  const size_t stride = (packed || bv.byteStride == 0) ? elem : bv.byteStride;
  out = {data.data() + bv.byteOffset + offset, stride};
  // With no elements, only the offset has to lie within the view.
  if (count == 0) return offset <= bv.byteLength ? std::nullopt : std::optional<std::string>("offset beyond the view");
  // offset + (count - 1) * stride + elem <= byteLength, without overflow.
  if (offset > bv.byteLength || elem > bv.byteLength - offset) return "accessor reaches beyond its buffer view";
  const size_t room = bv.byteLength - offset - elem;
  // Example: byteLength 100, offset 4, elem 12 and stride 16 give a room of 84. A count of 6
  // passes because 5 is not greater than 84/16 = 5, and the last element ends at byte 96. A count
  // of 7 is refused.
  if (stride != 0 && count - 1 > room / stride) return "accessor reaches beyond its buffer view";
  return std::nullopt;
}

// Reads accessor `index` into `out`, elements of V made of components of
// type Out, each loaded with the function `load_for(component type)` picks
// (null: a component type this use does not allow; `bad_type` is then
// set). Sparse substitutions applied.
template <class V, class Out, class Pick>
std::optional<std::string> read_accessor(const tinygltf::Model& m, int index, int type, uint64_t limit,
                                         Pick load_for, std::vector<V>& out, bool& bad_type) {
  // For example, a 12-byte V read as floats has 3 components; a uint32_t read as uint32_t has 1.
  constexpr int comps = sizeof(V) / sizeof(Out);
  constexpr int native = std::is_same_v<Out, float> ? kFloat : kUInt;
  // Cleared first, so every other failure leaves bad_type false.
  bad_type = false;
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) return "accessor out of range";
  const tinygltf::Accessor& a = m.accessors[index];
  if (a.type != type) return "accessor has the wrong element type";
  const Load<Out> load = load_for(a.componentType);
  if (!load) {
    bad_type = true;
    return "unsupported component type " + std::to_string(a.componentType);
  }
  // The element limit is checked before out is allocated.
  if (a.count > limit) return "accessor has too many elements (" + std::to_string(a.count) + ")";
  const size_t csize = component_size(a.componentType);
  const size_t elem = csize * static_cast<size_t>(comps);
  Elements src;
  // An accessor with no buffer view skips locate. Its elements stay zero from assign, and sparse
  // entries may then fill some of them.
  if (a.bufferView >= 0) {
    if (auto e = locate(m, a.bufferView, a.byteOffset, a.count, elem, false, src)) return e;
  }
  out.assign(a.count, V{});
  Out* dst = reinterpret_cast<Out*>(out.data());
  // Example: float VEC3 with byteStride 0 gives a stride of 12, which equals elem, so one memcpy
  // suffices. An interleaved stride of 32 goes through the per-component loop instead.
  if (a.bufferView >= 0 && a.componentType == native && src.stride == elem) {
    // Stored as wanted and tightly packed: one copy.
    if (a.count) std::memcpy(static_cast<void*>(dst), src.data, a.count * elem);
  } else if (a.bufferView >= 0) {
    for (size_t i = 0; i < a.count; ++i)
      for (int c = 0; c < comps; ++c) dst[i * comps + c] = load(src.data + i * src.stride + c * csize);
  }
  if (a.sparse.isSparse) {
    const auto& sp = a.sparse;
    // The sparse count must be between 0 and the accessor's count.
    if (sp.count < 0 || static_cast<size_t>(sp.count) > a.count) return "sparse count out of range";
    // Negative offsets are refused before the casts to size_t.
    if (sp.indices.byteOffset < 0 || sp.values.byteOffset < 0) return "sparse offset out of range";
    const size_t n = static_cast<size_t>(sp.count);
    Load<uint32_t> load_index = sp.indices.componentType == kUByte    ? load_u8
                                : sp.indices.componentType == kUShort ? load_u16
                                : sp.indices.componentType == kUInt   ? load_u32
                                                                      : nullptr;
    if (!load_index) return "unsupported sparse index type " + std::to_string(sp.indices.componentType);
    Elements idx, val;
    // packed is true for both locate calls, so sparse indices and values are read tightly packed
    // whatever the view's byteStride.
    if (auto e = locate(m, sp.indices.bufferView, static_cast<size_t>(sp.indices.byteOffset), n,
                        component_size(sp.indices.componentType), true, idx))
      return e;
    if (auto e = locate(m, sp.values.bufferView, static_cast<size_t>(sp.values.byteOffset), n, elem, true, val))
      return e;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t i = load_index(idx.data + k * idx.stride);
      // Each index is checked before it is written. An index that repeats is overwritten by its
      // later entry, and values written before a failure stay in out.
      if (i >= a.count) return "sparse index out of range";
      for (int c = 0; c < comps; ++c) dst[size_t{i} * comps + c] = load(val.data + k * val.stride + c * csize);
    }
  }
  return std::nullopt;
}

// Positions and normals accept only floats. Texture coordinates also accept unsigned bytes and
// shorts, normalized to 0..1. Indices accept unsigned 8, 16 or 32 bit.
Load<float> float_only(int type) { return type == kFloat ? load_f32 : nullptr; }
Load<float> texcoord_load(int type) {
  return type == kFloat ? load_f32 : type == kUByte ? load_unorm8 : type == kUShort ? load_unorm16 : nullptr;
}
Load<uint32_t> index_load(int type) {
  return type == kUByte ? load_u8 : type == kUShort ? load_u16 : type == kUInt ? load_u32 : nullptr;
}

RenderError no_primitives() { return RenderError::render("glTF contains no mesh primitives"); }

// A vertex attribute as vectors of V; absent when the primitive has none or
// its data cannot be read. A component type the attribute does not allow
// is an error.
template <class V, class Pick>
std::optional<RenderError> read_attribute(const tinygltf::Model& m, const tinygltf::Primitive& prim,
                                          const char* name, int type, Pick load_for, std::vector<V>& out) {
  auto it = prim.attributes.find(name);
  if (it == prim.attributes.end()) return std::nullopt;
  bool bad_type = false;
  auto why = read_accessor<V, float>(m, it->second, type, kMaxMeshVertices, load_for, out, bad_type);
  // Only a disallowed component type fails the import. Any other read failure clears the
  // attribute, leaving it empty.
  if (bad_type)
    return RenderError::render("glTF accessor " + std::to_string(it->second) + " (" + name + ") has " + *why);
  if (why) out.clear();
  return std::nullopt;
}

// "/a/b.gltf" gives "/a", "/b.gltf" gives "/", and "b.gltf" gives an empty string.
std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

RenderError reader_error(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "invalid glTF file";
  return RenderError::io(IoError{IoError::Kind::Other, std::move(text)});
}

}  // namespace

Result<MeshBuffers> import_gltf_mesh(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return reader_error(bytes.error().display());
  // The size is later narrowed to unsigned int, so larger files are refused before that narrowing.
  if (bytes->size() > std::numeric_limits<uint32_t>::max()) return reader_error("glTF file exceeds 4 GiB");

  const std::string base = parent_folder(path);
  // "/a" becomes "/a/", "/" stays "/", and an empty base stays empty.
  FsContext ctx{base.empty() ? std::string() : (base.back() == '/' ? base : base + "/")};
  tinygltf::TinyGLTF loader;
  // The callbacks receive &ctx, which lives in this frame for as long as the loader does.
  loader.SetFsCallbacks({file_exists, expand_path, read_file, write_file, &ctx});
  loader.SetImageLoader(skip_image, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  bool loaded = false;
  const auto& data = bytes.value();
  const auto size = static_cast<unsigned int>(data.size());
  try {
    // Data starting with the GLB magic is parsed as binary and anything else as JSON text. base is
    // passed as the folder that relative URIs resolve from.
    if (size >= 4 && std::memcmp(data.data(), "glTF", 4) == 0)
      loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, data.data(), size, base);
    else
      loaded = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(data.data()), size,
                                          base);
  } catch (const std::exception& e) {
    // A parser exception is turned into an ordinary failure carrying its message.
    loaded = false;
    err = e.what();
  }
  if (!loaded) return reader_error(err);

  // Only the first primitive of the first mesh that has any primitives is used.
  const tinygltf::Primitive* prim = nullptr;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    if (!mesh.primitives.empty()) {
      prim = &mesh.primitives.front();
      break;
    }
  }
  if (!prim) return no_primitives();
  // A mode of -1 is accepted along with triangles.
  if (prim->mode != -1 && prim->mode != TINYGLTF_MODE_TRIANGLES)
    return RenderError::render("glTF primitive mode " + std::to_string(prim->mode) + " is not a triangle list");

  MeshBuffers mesh;
  if (auto e = read_attribute(model, *prim, "POSITION", TINYGLTF_TYPE_VEC3, float_only, mesh.positions)) return *e;
  if (auto e = read_attribute(model, *prim, "NORMAL", TINYGLTF_TYPE_VEC3, float_only, mesh.normals)) return *e;
  // A missing NORMAL or TEXCOORD_0 leaves that vector empty without any error.
  if (auto e = read_attribute(model, *prim, "TEXCOORD_0", TINYGLTF_TYPE_VEC2, texcoord_load, mesh.uvs)) return *e;

  // Unlike attributes, any failure to read the indices is fatal.
  if (prim->indices >= 0) {
    bool bad_type = false;
    auto why = read_accessor<uint32_t, uint32_t>(model, prim->indices, TINYGLTF_TYPE_SCALAR, kMaxMeshIndices,
                                                 index_load, mesh.indices, bad_type);
    if (why) return RenderError::render("glTF index accessor " + std::to_string(prim->indices) + ": " + *why);
  } else if (mesh.positions.size() % 3 == 0) {
    mesh.indices.resize(mesh.positions.size());
    for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
  }
  // A primitive with no usable positions or indices is reported the same way as having no
  // primitives.
  if (mesh.positions.empty() || mesh.indices.empty()) return no_primitives();
  return mesh;
}

}  // namespace mervane::io
